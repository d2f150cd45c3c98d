#include "platform/copy_block.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>

namespace welpor {
namespace {

// The block the plain copy moves: the others keep its boundaries, so that
// a copy that stops short leaves what the plain copy would have.
constexpr std::int64_t kPlainBlock = 8192;
// What one large-block read and write moves. On a 1 GiB copy, blocks of
// 64 KiB to 1 MiB took about alike (0.8 to 1.1 s), blocks of 8192 about 1.2 s,
// and blocks of 4 MiB longer again (1.0 to 1.6 s): the buffer no longer stays
// in the processor's cache between the read and the write.
constexpr std::int64_t kLargeBlock = 1 << 20;
// What one call of the kernel's copy moves: small enough that a signal is
// seen between calls, large enough that the calls cost nothing.
constexpr std::int64_t kKernelChunk = std::int64_t{16} << 20;
// The kernel copies whole pages of the cache only where the two positions
// lie alike within a page; elsewhere each page it moves lands across two.
// On a 1 GiB copy shifted by 3 bytes it took 0.70 to 0.79 s against 0.55 to
// 0.60 s for the large blocks (0.46 to 0.54 s unshifted).
constexpr std::int64_t kPage = 4096;

// The errors of a kernel copy that the host does not offer for these handles.
bool notOffered(ErrorNumber error) {
  return error == ENOSYS || error == EXDEV || error == EINVAL || error == EOPNOTSUPP;
}

// How much of `count` the source holds from `position`, where it stands,
// cut to whole plain blocks when it holds less: the block where it ends is
// left to a read, so that the copy stops short as the plain copy does. 0
// when the source is no regular file; the error of a size that cannot be
// had, which fails the copy as a read would.
std::int64_t heldOf(std::int64_t size, std::int64_t position, std::int64_t count) {
  std::int64_t held = size - position;
  if (held >= count) return count;
  return held > 0 ? held - held % kPlainBlock : 0;
}

SysResult<std::int64_t> heldBySource(Handle source, std::int64_t position, std::int64_t count) {
  SysResult<FileStatus> status = fileSystem().statusOf(source);
  if (status.failed()) return {0, status.error};
  if (!status.value.regular) return {0, 0};
  return {heldOf(status.value.size, position, count), 0};
}

// Within one file the copy may overlap its source: what each read sees then
// depends on the block, so the plain blocks decide it.
SysResult<bool> withinOneFile(Handle source, Handle destination) {
  FileSystem& files = fileSystem();
  SysResult<FileStatus> from = files.statusOf(source);
  if (from.failed()) return {false, from.error};
  SysResult<FileStatus> to = files.statusOf(destination);
  if (to.failed()) return {false, to.error};
  return {from.value.sameFileAs(to.value), 0};
}

struct KernelCopy {
  std::int64_t left = 0;   // bytes still to copy
  bool faulted = false;    // a call came up short or failed: the plain copy meets the fault
  // A handle's size or position could not be had: the copy fails on that side.
  CopyFailure unknown;
};

// The kernel's copy is the fastest only where the two handles stand alike
// within a page; a position that cannot be had fails the copy on its side.
KernelCopy copyByKernel(Handle source, Handle destination, std::int64_t count,
                        const CopyEnds* ends) {
  FileSystem& files = fileSystem();
  KernelCopy copy{count, false, {}};
  SysResult<std::int64_t> from = files.seek(source, 0, Whence::kCurrent);
  if (from.failed()) {
    copy.unknown = {CopyFailure::Side::kRead, from.error};
    return copy;
  }
  SysResult<std::int64_t> to = files.seek(destination, 0, Whence::kCurrent);
  if (to.failed()) {
    copy.unknown = {CopyFailure::Side::kWrite, to.error};
    return copy;
  }
  if ((from.value - to.value) % kPage != 0) return copy;
  SysResult<std::int64_t> held =
      ends ? SysResult<std::int64_t>{ends->regularSource ? heldOf(ends->sourceSize, from.value, count) : 0, 0}
           : heldBySource(source, from.value, count);
  if (held.failed()) copy.unknown = {CopyFailure::Side::kRead, held.error};
  std::int64_t share = held.value;
  while (share > 0) {
    std::int64_t n = std::min(share, kKernelChunk);
    SysResult<long> moved = files.copyRange(source, destination, static_cast<std::size_t>(n));
    share -= moved.value;
    copy.left -= moved.value;
    if (moved.value == n) continue;
    // One error cannot say which side failed; the reads and writes that
    // follow meet the fault themselves and say it as the plain copy does.
    copy.faulted = !notOffered(moved.error);
    return copy;
  }
  return copy;
}

// Moves `count` bytes in reads and writes of `blockSize` (a multiple of the
// plain block) through `buffer`. A read that comes up short leaves written
// the whole plain blocks it did read.
CopyFailure copyInBlocks(Handle source, Handle destination, std::int64_t count, char* buffer,
                         std::int64_t blockSize) {
  FileSystem& files = fileSystem();
  while (count > 0) {
    std::size_t n = static_cast<std::size_t>(std::min(count, blockSize));
    SysResult<long> read = files.read(source, buffer, n);
    std::size_t got = static_cast<std::size_t>(read.value);
    std::size_t whole = got == n ? n : got - got % kPlainBlock;
    if (whole > 0) {
      SysResult<long> written = files.write(destination, buffer, whole);
      if (written.value != static_cast<long>(whole)) {
        return {CopyFailure::Side::kWrite, written.error};
      }
    }
    if (got != n) return {CopyFailure::Side::kRead, read.error};
    count -= static_cast<std::int64_t>(n);
  }
  return {};
}

CopyFailure copyInPlainBlocks(Handle source, Handle destination, std::int64_t count) {
  char buffer[kPlainBlock];
  return copyInBlocks(source, destination, count, buffer, kPlainBlock);
}

}  // namespace

namespace {

CopyFailure copyBetween(Handle source, Handle destination, std::int64_t count, CopyMethod first,
                        bool oneFile, const CopyEnds* ends) {
  if (oneFile) return copyInPlainBlocks(source, destination, count);
  if (first == CopyMethod::kKernel) {
    KernelCopy copy = copyByKernel(source, destination, count, ends);
    if (copy.unknown.failed()) return copy.unknown;
    if (copy.left == 0) return {};
    if (copy.faulted) return copyInPlainBlocks(source, destination, copy.left);
    count = copy.left;
  }
  if (first != CopyMethod::kPlainBlocks) {
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kLargeBlock]);
    if (buffer) return copyInBlocks(source, destination, count, buffer.get(), kLargeBlock);
  }
  return copyInPlainBlocks(source, destination, count);
}

}  // namespace

CopyFailure copyBlock(Handle source, Handle destination, std::int64_t count, CopyMethod first) {
  if (count <= 0) return {};
  SysResult<bool> oneFile = withinOneFile(source, destination);
  if (oneFile.failed()) return {CopyFailure::Side::kRead, oneFile.error};
  return copyBetween(source, destination, count, first, oneFile.value, nullptr);
}

CopyFailure copyBlock(Handle source, Handle destination, std::int64_t count, CopyEnds& ends) {
  if (count <= 0) return {};
  if (ends.source != source || ends.destination != destination) {
    FileSystem& files = fileSystem();
    SysResult<FileStatus> from = files.statusOf(source);
    if (from.failed()) return {CopyFailure::Side::kRead, from.error};
    SysResult<FileStatus> to = files.statusOf(destination);
    if (to.failed()) return {CopyFailure::Side::kRead, to.error};
    ends = {source, destination, from.value.sameFileAs(to.value), from.value.regular, from.value.size};
  }
  return copyBetween(source, destination, count, CopyMethod::kKernel, ends.oneFile, &ends);
}

}  // namespace welpor
