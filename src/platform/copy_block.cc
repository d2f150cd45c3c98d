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
// when it holds nothing from there.
std::int64_t heldOf(std::int64_t size, std::int64_t position, std::int64_t count) {
  std::int64_t held = size - position;
  if (held >= count) return count;
  return held > 0 ? held - held % kPlainBlock : 0;
}

// What a copy asks of its two handles before it moves a byte; a status that
// cannot be had fails the copy as a read would.
CopyFailure askEnds(Handle source, Handle destination, CopyEnds& ends) {
  FileSystem& files = fileSystem();
  SysResult<FileStatus> from = files.statusOf(source);
  if (from.failed()) return {CopyFailure::Side::kRead, from.error};
  SysResult<FileStatus> to = files.statusOf(destination);
  if (to.failed()) return {CopyFailure::Side::kRead, to.error};
  ends = {source,          destination,      from.value.sameFileAs(to.value),
          from.value.regular, from.value.size, to.value.regular};
  return {};
}

// Where the two handles stand while one copy goes on: asked once, when
// first needed, then moved on with the bytes (-1: not asked yet). A
// position that cannot be had fails the copy on its side.
struct Standing {
  std::int64_t source = -1;
  std::int64_t destination = -1;

  void advance(std::int64_t count) {
    source += count;
    if (destination >= 0) destination += count;
  }
};

CopyFailure askSourcePosition(Handle source, Standing& at) {
  if (at.source >= 0) return {};
  SysResult<std::int64_t> from = fileSystem().seek(source, 0, Whence::kCurrent);
  if (from.failed()) return {CopyFailure::Side::kRead, from.error};
  at.source = from.value;
  return {};
}

CopyFailure askDestinationPosition(Handle destination, Standing& at) {
  if (at.destination >= 0) return {};
  SysResult<std::int64_t> to = fileSystem().seek(destination, 0, Whence::kCurrent);
  if (to.failed()) return {CopyFailure::Side::kWrite, to.error};
  at.destination = to.value;
  return {};
}

struct KernelCopy {
  std::int64_t left = 0;   // bytes still to copy
  bool faulted = false;    // a call came up short or failed: the plain copy meets the fault
  // A handle's position could not be had: the copy fails on that side.
  CopyFailure unknown;
};

// The kernel's copy is the fastest only where the two handles stand alike
// within a page.
KernelCopy copyByKernel(Handle source, Handle destination, std::int64_t count,
                        const CopyEnds& ends, Standing& at) {
  FileSystem& files = fileSystem();
  KernelCopy copy{count, false, askSourcePosition(source, at)};
  if (!copy.unknown.failed()) copy.unknown = askDestinationPosition(destination, at);
  if (copy.unknown.failed()) return copy;
  if ((at.source - at.destination) % kPage != 0) return copy;
  std::int64_t share = ends.regularSource ? heldOf(ends.sourceSize, at.source, count) : 0;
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

// The large blocks need no more room than the run they copy: a copy over
// holes moves many short runs of data.
CopyFailure copyInLargeBlocks(Handle source, Handle destination, std::int64_t count,
                              bool& noRoom) {
  std::int64_t wholeBlocks = (count + kPlainBlock - 1) / kPlainBlock * kPlainBlock;
  std::int64_t blockSize = std::min(kLargeBlock, wholeBlocks);
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<std::size_t>(blockSize)]);
  noRoom = !buffer;
  if (noRoom) return {};
  return copyInBlocks(source, destination, count, buffer.get(), blockSize);
}

// Every byte of the run, by the fastest method from `first` on.
CopyFailure copyRun(Handle source, Handle destination, std::int64_t count, CopyMethod first,
                    const CopyEnds& ends, Standing& at) {
  if (first == CopyMethod::kKernel) {
    KernelCopy copy = copyByKernel(source, destination, count, ends, at);
    if (copy.unknown.failed()) return copy.unknown;
    if (copy.left == 0) return {};
    if (copy.faulted) return copyInPlainBlocks(source, destination, copy.left);
    count = copy.left;
  }
  if (first != CopyMethod::kPlainBlocks) {
    bool noRoom = false;
    CopyFailure failure = copyInLargeBlocks(source, destination, count, noRoom);
    if (!noRoom) return failure;
  }
  return copyInPlainBlocks(source, destination, count);
}

// A copy from a regular file that passes over the holes of its source:
// where the destination is a regular file that ends at or before the place
// a hole would go, moving its position on leaves the same bytes as writing
// the hole's zeros, once the destination is made as long at the end.
struct HoleWalk {
  Handle source;
  Handle destination;
  CopyMethod first;
  const CopyEnds& ends;
  Standing at;
  // The destination's size, asked at the first hole and kept up with the
  // writes; -1 until then.
  std::int64_t destinationSize = -1;
};

// Copies every byte of the next `count`, holes or not.
CopyFailure copyAll(HoleWalk& walk, std::int64_t count) {
  CopyFailure failure =
      copyRun(walk.source, walk.destination, count, walk.first, walk.ends, walk.at);
  if (failure.failed()) return failure;
  walk.at.advance(count);
  if (walk.destinationSize >= 0) {
    walk.destinationSize = std::max(walk.destinationSize, walk.at.destination);
  }
  return {};
}

CopyFailure askDestinationSize(HoleWalk& walk) {
  if (walk.destinationSize >= 0) return {};
  SysResult<FileStatus> status = fileSystem().statusOf(walk.destination);
  if (status.failed()) return {CopyFailure::Side::kWrite, status.error};
  walk.destinationSize = status.value.size;
  return {};
}

CopyFailure passOver(HoleWalk& walk, std::int64_t count) {
  FileSystem& files = fileSystem();
  std::int64_t from = walk.at.source + count;
  std::int64_t to = walk.at.destination + count;
  SysResult<std::int64_t> sourceMoved = files.seek(walk.source, from, Whence::kStart);
  if (sourceMoved.failed()) return {CopyFailure::Side::kRead, sourceMoved.error};
  SysResult<std::int64_t> destinationMoved = files.seek(walk.destination, to, Whence::kStart);
  if (destinationMoved.failed()) return {CopyFailure::Side::kWrite, destinationMoved.error};
  walk.at.advance(count);
  return {};
}

// A hole of `count` bytes: passed over where the destination holds no bytes
// there, else copied as the zeros it reads as.
CopyFailure crossHole(HoleWalk& walk, std::int64_t count) {
  if (count == 0) return {};
  if (!walk.ends.regularDestination) return copyAll(walk, count);
  if (CopyFailure failure = askDestinationPosition(walk.destination, walk.at); failure.failed()) {
    return failure;
  }
  if (CopyFailure failure = askDestinationSize(walk); failure.failed()) return failure;
  if (walk.destinationSize > walk.at.destination) return copyAll(walk, count);
  return passOver(walk, count);
}

// A hole passed over last leaves the destination short of its position:
// it is made that long, never shorter than it is.
CopyFailure growOverPassedHoles(HoleWalk& walk) {
  if (walk.destinationSize < 0 || walk.destinationSize >= walk.at.destination) return {};
  FileSystem& files = fileSystem();
  SysResult<FileStatus> status = files.statusOf(walk.destination);
  if (status.failed()) return {CopyFailure::Side::kWrite, status.error};
  if (status.value.size >= walk.at.destination) return {};
  if (ErrorNumber error = files.truncate(walk.destination, walk.at.destination)) {
    return {CopyFailure::Side::kWrite, error};
  }
  walk.destinationSize = walk.at.destination;
  return {};
}

// The next stretch of the source from `from`: a hole up to `dataAt`, then
// data up to `holeAt`, both within `end`. Where the host cannot say where
// data lies, the rest is taken as data and copied whole; once it has, a
// hole it cannot find fails the copy as a read would.
struct Stretch {
  std::int64_t dataAt = 0;
  std::int64_t holeAt = 0;
};

CopyFailure nextStretch(Handle source, std::int64_t from, std::int64_t end, Stretch& stretch) {
  FileSystem& files = fileSystem();
  SysResult<std::int64_t> data = files.nextData(source, from);
  if (data.failed() && data.error != ENXIO) {
    stretch = {from, end};
    return {};
  }
  std::int64_t dataAt = data.failed() ? end : std::clamp(data.value, from, end);
  if (dataAt == end) {
    stretch = {end, end};
    return {};
  }
  SysResult<std::int64_t> hole = files.nextHole(source, dataAt);
  if (hole.failed()) return {CopyFailure::Side::kRead, hole.error};
  stretch = {dataAt, hole.value > dataAt ? std::min(hole.value, end) : end};
  return {};
}

// The walk covers what the source holds of the copy in whole plain blocks;
// the block where a short source ends is read as the plain copy reads it,
// with the data before it.
CopyFailure copyOverHoles(Handle source, Handle destination, std::int64_t count, CopyMethod first,
                          const CopyEnds& ends) {
  HoleWalk walk{source, destination, first, ends, {}, -1};
  if (CopyFailure failure = askSourcePosition(source, walk.at); failure.failed()) return failure;
  std::int64_t end = walk.at.source + heldOf(ends.sourceSize, walk.at.source, count);
  std::int64_t beyond = walk.at.source + count - end;
  while (walk.at.source < end) {
    Stretch stretch;
    CopyFailure failure = nextStretch(source, walk.at.source, end, stretch);
    if (!failure.failed()) failure = crossHole(walk, stretch.dataAt - walk.at.source);
    if (failure.failed()) return failure;
    if (stretch.dataAt == end) break;
    // Data up to the walk's end goes on into the bytes past it in one run.
    if (stretch.holeAt == end) return copyAll(walk, end + beyond - stretch.dataAt);
    failure = copyAll(walk, stretch.holeAt - stretch.dataAt);
    if (failure.failed()) return failure;
  }
  if (CopyFailure failure = growOverPassedHoles(walk); failure.failed()) return failure;
  return beyond > 0 ? copyAll(walk, beyond) : CopyFailure{};
}

// Within one file the copy may overlap its source: what each read sees then
// depends on the block, so the plain blocks decide it.
CopyFailure copyBetween(Handle source, Handle destination, std::int64_t count, CopyMethod first,
                        const CopyEnds& ends) {
  if (ends.oneFile) return copyInPlainBlocks(source, destination, count);
  if (ends.regularSource) return copyOverHoles(source, destination, count, first, ends);
  Standing at;
  return copyRun(source, destination, count, first, ends, at);
}

}  // namespace

CopyFailure copyBlock(Handle source, Handle destination, std::int64_t count, CopyMethod first) {
  if (count <= 0) return {};
  CopyEnds ends;
  if (CopyFailure failure = askEnds(source, destination, ends); failure.failed()) return failure;
  return copyBetween(source, destination, count, first, ends);
}

CopyFailure copyBlock(Handle source, Handle destination, std::int64_t count, CopyEnds& ends) {
  if (count <= 0) return {};
  if (ends.source != source || ends.destination != destination) {
    if (CopyFailure failure = askEnds(source, destination, ends); failure.failed()) return failure;
  }
  return copyBetween(source, destination, count, CopyMethod::kKernel, ends);
}

}  // namespace welpor
