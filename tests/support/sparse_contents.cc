/*
 * Builds the same text from two sides, a real file and a list of expected pieces, so that
 * comparing two strings compares the contents. Both sides cut at multiples of kBlock, go in
 * ascending order and emit through appendBlock.
 */
#include "support/sparse_contents.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string_view>

namespace welpor {
namespace {

constexpr std::uint64_t kBlock = 4096;

void appendBlock(std::string& blocks, std::uint64_t start, std::string_view bytes) {
  // Allocated blocks may hold only zeros; leaving them out makes the text independent of how the
  // file is allocated. Empty bytes are dropped here too.
  if (bytes.find_first_not_of('\0') == std::string_view::npos) return;
  blocks += std::to_string(start) + ":";
  blocks += bytes;
}

}  // namespace

bool nonZeroBlocksOfFile(int fd, std::uint64_t size, std::string& blocks, std::string& error) {
  char block[kBlock];
  for (off_t at = 0; static_cast<std::uint64_t>(at) < size;) {
    off_t data = ::lseek(fd, at, SEEK_DATA);
    if (data < 0) break;  // ENXIO: no data after `at`
    off_t hole = ::lseek(fd, data, SEEK_HOLE);
    if (hole < 0) {
      error = std::strerror(errno);
      return false;
    }
    off_t blockSize = static_cast<off_t>(kBlock);
    // Rounds down to a block boundary: data at 5000 starts the reads at 4096.
    for (off_t start = data / blockSize * blockSize; start < hole; start += blockSize) {
      ssize_t count = ::pread(fd, block, kBlock, start);
      if (count < 0) {
        error = std::strerror(errno);
        return false;
      }
      appendBlock(blocks, static_cast<std::uint64_t>(start),
                  std::string_view(block, static_cast<std::size_t>(count)));
    }
    at = hole;
  }
  return true;
}

std::string nonZeroBlocksOfPieces(std::uint64_t size, const FilePieces& pieces) {
  std::map<std::uint64_t, std::string> blocks;
  for (const auto& [offset, bytes] : pieces) {
    for (std::uint64_t at = offset; at < offset + bytes.size();) {
      std::uint64_t start = at / kBlock * kBlock;
      std::string& held = blocks[start];
      // The last block is cut at size, matching the short count pread gives at the end of the
      // file.
      if (held.empty()) held.assign(std::min(kBlock, size - start), '\0');
      // Stops at the block's end or the piece's: 10 bytes at 4090 give 6 here, then 4 at 4096.
      std::uint64_t count = std::min(start + kBlock, offset + bytes.size()) - at;
      held.replace(at - start, count, bytes, at - offset, count);
      at += count;
    }
  }
  std::string text;
  for (const auto& [start, bytes] : blocks) appendBlock(text, start, bytes);
  return text;
}

}  // namespace welpor
