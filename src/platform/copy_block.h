// Copies a run of bytes from one handle's current position to another's:
// inside the kernel where the host offers it and the two positions lie alike
// within a page, else in large blocks, else in blocks of 8192 bytes, leaving
// the same bytes and reports as the last.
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
CopyFailure copyBlock(Handle source, Handle destination, std::int64_t count,
                      CopyMethod first = CopyMethod::kKernel);

// What a copy asks of its two handles before it moves a byte: whether they
// are one file, and the source's kind and size. A caller that copies between
// the same two handles many times (a section's catch-ups) keeps it, so that
// each copy does not ask again; the sizes of the run's files do not shrink
// while it holds them, and a copy that finds fewer bytes than the size says
// reads the rest.
struct CopyEnds {
  Handle source = kNoHandle;
  Handle destination = kNoHandle;
  bool oneFile = false;
  bool regularSource = false;
  std::int64_t sourceSize = 0;
};

// The same copy, with `ends` kept for these two handles (asked for, and
// kept, where it is for other handles).
CopyFailure copyBlock(Handle source, Handle destination, std::int64_t count, CopyEnds& ends);

}  // namespace welpor
