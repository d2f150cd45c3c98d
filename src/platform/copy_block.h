// Copies a run of bytes from one handle's current position to another's:
// inside the kernel where the host offers it and the two positions lie alike
// within a page, else in large blocks, else in blocks of 8192 bytes, leaving
// the same bytes and reports as the last. From a regular file it copies
// only the data and passes over the source's holes where the destination is
// a regular file with no bytes there, so that a sparse file stays sparse: a
// copy onto the end of a file allocates no more than the data it meets, and
// a file system block at each edge of each stretch of it (the two positions
// need not lie alike within a block).
#pragma once

#include <cstdint>

#include "platform/file_system.h"

namespace welpor {

// Where a block copy stopped short, and the host error of the call that did
// (0 when a read met the end of its file early).
struct CopyFailure {
  enum class Side { kNone, kRead, kWrite };
  Side side = Side::kNone;
  ErrorNumber error = 0;

  bool failed() const { return side != Side::kNone; }
};

// The ways of moving the bytes, fastest first; each gives way to the next
// when the host cannot do it.
enum class CopyMethod { kKernel, kLargeBlocks, kPlainBlocks };

// Copies `count` bytes (a count of 0 or less copies nothing), trying `first`
// and the methods after it. On a short read or write it stops and says
// which; bytes copied so far stay written: every whole block of 8192 bytes
// before the one whose read failed, and what a failed write moved. (When the
// source ends or fails before the size it had at the start, a copy inside
// the kernel may have moved part of that block too.)
//
// Over the holes of a regular source (SEEK_DATA and SEEK_HOLE, asked by
// each call for each stretch it meets) it moves both positions on without
// writing, where the destination is a regular file whose size is at or
// below the position the hole starts at; elsewhere (a pipe, or bytes
// already there) it writes the hole's zeros. A copy that ends in a hole it
// passed over grows the destination to its position (truncate, which only
// ever grows it here; its failure is a write's). Where the source has
// holes, the blocks a failed read leaves are counted from the start of its
// stretch of data, and a hole passed over just before a failure may lie
// past the destination's end. A host that cannot say where the source's
// data lies has every byte copied; one that says where data begins but not
// where its hole does fails the copy as a read would.
CopyFailure copyBlock(Handle source, Handle destination, std::int64_t count,
                      CopyMethod first = CopyMethod::kKernel);

// What a copy asks of its two handles before it moves a byte: whether they
// are one file, the source's kind and size, and the destination's kind. A
// caller that copies between the same two handles many times (a section's
// catch-ups) keeps it, so that each copy does not ask again; the sizes of
// the run's files do not shrink while it holds them, and a copy that finds
// fewer bytes than the size says reads the rest.
struct CopyEnds {
  Handle source = kNoHandle;
  Handle destination = kNoHandle;
  bool oneFile = false;
  bool regularSource = false;
  std::int64_t sourceSize = 0;
  bool regularDestination = false;
};

// The same copy, with `ends` kept for these two handles (asked for, and
// kept, where it is for other handles).
CopyFailure copyBlock(Handle source, Handle destination, std::int64_t count, CopyEnds& ends);

}  // namespace welpor
