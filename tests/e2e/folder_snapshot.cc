/*
 * Turns a folder on disk into a map of comparable entries, and builds the same kind of entry from
 * expected pieces, so that the two can be compared with ==. takeSnapshot walks the tree and gives
 * each item to readEntry, which reads a file whole or, above kLargeFile, by its blocks with data.
 * entryOfFile has to apply that same limit, or equal files would get unequal entries. The first
 * failure ends a snapshot, and no partial one is returned.
 */
#include "folder_snapshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <map>
#include <string_view>

#include "difference_report.h"
#include "support/sparse_contents.h"

namespace welpor::e2e {
namespace {

namespace fs = std::filesystem;

// Sockets and devices become `other`; their contents are not read, so two such entries compare
// equal.
EntryType typeOf(fs::file_type type) {
  switch (type) {
    case fs::file_type::regular: return EntryType::file;
    case fs::file_type::directory: return EntryType::directory;
    case fs::file_type::fifo: return EntryType::fifo;
    case fs::file_type::symlink: return EntryType::symlink;
    default: return EntryType::other;
  }
}

// Files above this are described by their blocks that hold data: a sparse
// image of many gigabytes is then as cheap to compare as its data.
constexpr std::uintmax_t kLargeFile = std::uintmax_t{64} << 20;

ErrorOr<FolderEntry> readLargeFile(const std::string& path, std::uintmax_t size) {
  // O_NOFOLLOW makes the open fail if the path has become a link since its type was read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return failure<FolderEntry>("cannot read " + path + ": " + std::strerror(errno));
  std::string blocks, error;
  bool read = nonZeroBlocksOfFile(fd, size, blocks, error);
  ::close(fd);
  if (!read) return failure<FolderEntry>("cannot read " + path + ": " + error);
  FolderEntry entry{EntryType::file, std::move(blocks)};
  entry.largeSize = static_cast<std::int64_t>(size);
  return success(std::move(entry));
}

ErrorOr<FolderEntry> readEntry(const fs::directory_entry& item) {
  std::error_code error;
  // symlink_status describes the link itself; status would report the type of its target.
  FolderEntry entry{typeOf(item.symlink_status(error).type()), {}};
  if (error) return failure<FolderEntry>(item.path().string() + ": " + error.message());
  if (entry.type == EntryType::file) {
    std::uintmax_t size = item.file_size(error);
    // A file of exactly 64 MiB is still read whole, matching the `<=` in entryOfFile. If the size
    // cannot be had, the whole read below is tried and reports its own failure.
    if (!error && size > kLargeFile) return readLargeFile(item.path().string(), size);
    auto bytes = readWholeFile(item.path().string());
    if (!bytes.ok()) return failure<FolderEntry>(bytes.error);
    entry.bytes = std::move(bytes.value);
  } else if (entry.type == EntryType::symlink) {
    entry.bytes = fs::read_symlink(item.path(), error).string();
    if (error) return failure<FolderEntry>(item.path().string() + ": " + error.message());
  }
  return success(std::move(entry));
}

}  // namespace

ErrorOr<std::string> readWholeFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return failure<std::string>("cannot read " + path + ": " + std::strerror(errno));
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      // Saved before close, which may overwrite errno. A count of zero is the end of the file and
      // no error.
      int readError = count < 0 ? errno : 0;
      ::close(fd);
      if (readError != 0) {
        return failure<std::string>("cannot read " + path + ": " + std::strerror(readError));
      }
      return success(std::move(bytes));
    }
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
}

ErrorOr<FolderSnapshot> takeSnapshot(const std::string& root) {
  FolderSnapshot snapshot;
  std::error_code error;
  fs::recursive_directory_iterator items(root, fs::directory_options::none, error);
  // A failed increment also ends the loop, so the error has to be tested after it to tell a full
  // listing from a broken one.
  for (; !error && items != fs::recursive_directory_iterator(); items.increment(error)) {
    auto entry = readEntry(*items);
    if (!entry.ok()) return failure<FolderSnapshot>(entry.error);
    // Drops the root from the path, so "ROOT/sub/x" is stored as "sub/x", the form in which a case
    // names its entries.
    std::string name = items->path().lexically_relative(root).generic_string();
    snapshot.emplace(std::move(name), std::move(entry.value));
  }
  if (error) return failure<FolderSnapshot>("cannot list " + root + ": " + error.message());
  return success(std::move(snapshot));
}

FolderEntry entryOfFile(std::uint64_t size, const FilePieces& pieces) {
  FolderEntry entry{EntryType::file, {}};
  if (size <= kLargeFile) {
    entry.bytes.assign(size, '\0');
    // Overwrites zeros in place: size 5 with "ab" at offset 2 gives two zeros, "ab" and one zero.
    // A piece must lie within `size`, since one running past the end would lengthen the contents.
    for (const auto& [offset, bytes] : pieces) entry.bytes.replace(offset, bytes.size(), bytes);
    return entry;
  }
  entry.bytes = nonZeroBlocksOfPieces(size, pieces);
  entry.largeSize = static_cast<std::int64_t>(size);
  return entry;
}

std::string describeEntry(const FolderEntry& entry) {
  switch (entry.type) {
    case EntryType::file:
      // Tested first because `bytes` of a large file holds offsets and blocks, so its length is
      // not the file's size.
      if (entry.largeSize >= 0) {
        return "a large file of " + std::to_string(entry.largeSize) + " bytes";
      }
      return "a file of " + countOfBytes(entry.bytes.size());
    case EntryType::directory: return "a folder";
    case EntryType::fifo: return "a FIFO";
    case EntryType::symlink: return "a symbolic link to '" + entry.bytes + "'";
    case EntryType::other: break;
  }
  return "an entry of an unusual type";
}

}  // namespace welpor::e2e
