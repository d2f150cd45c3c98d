// The in-place writes of the writing pass, gathered a block at a time: the
// units that fall into one block of the target are laid into a copy of the
// block's bytes and written with one call, their changed span in increasing
// offset order, when a unit falls outside it or the section ends. Only for a
// regular file the run holds locked, and never in a block that holds a hole
// (writing its unchanged bytes back would fill a sparse image). Reads of the
// section's view see the held writes through layOver, so that none waits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/held_unit.h"
#include "platform/file_system.h"

namespace welpor {

class WriteGatherer {
 public:
  // The block size (the README's performance notes give the measurements).
  static constexpr std::int64_t kBlockSize = 64 * 1024;

  // `size`: the file's size, which only the writes it is given make larger.
  WriteGatherer(Handle handle, std::int64_t size) : handle_(handle), size_(size) {}

  enum class Taken {
    kHeld,       // held, to be written with its block
    kHeldFirst,  // held, the first of its block: firstHeld() is to be filled in
    kDirect,     // to be written now, on its own (see beforeDirectWrite)
    kUnreadable, // its block cannot be read (or told free of holes): `error`
  };
  // Takes `count` bytes for offset `at`. They are written directly where the
  // block holds a hole, or they reach past the block or the file's end. A
  // held block they are not in is written first; `error` is then its
  // failure (with kDirect), and failedUnit() its first unit.
  Taken take(std::int64_t at, const std::uint8_t* bytes, std::size_t count, ErrorNumber& error);
  HeldUnit& firstHeld() { return first_; }

  // Lays the held writes that fall into [offset, offset + count) over
  // `buffer`, which holds the file's bytes there.
  void layOver(std::int64_t offset, std::uint8_t* buffer, std::size_t count) const;
  const HeldUnit& failedUnit() const { return failed_; }

  // A write is about to be made directly to the file: a held block, whose
  // bytes it may change, is written and let go first.
  ErrorNumber beforeDirectWrite() { return direct_ ? 0 : flush(); }
  // Writes the held block's changed span and lets go of the block. Its
  // failure keeps the block's first unit in failedUnit().
  ErrorNumber flush();

 private:
  ErrorNumber openBlock(std::int64_t start);
  void learnHole(std::int64_t start);

  Handle handle_;
  std::int64_t size_;               // the file's, with the direct writes past its end
  // A hole the file was found to hold, [holeStart_, holeEnd_): the run's
  // own writes into it leave the rest of it a hole.
  std::int64_t holeStart_ = 0;
  std::int64_t holeEnd_ = 0;
  std::int64_t blockStart_ = -1;  // none held
  std::vector<std::uint8_t> bytes_;   // the block's bytes as they stand, with the held writes
  bool direct_ = false;               // the block holds a hole: its units are written directly
  std::int64_t dirtyStart_ = 0;       // the changed span, from the block's start
  std::int64_t dirtyEnd_ = 0;
  HeldUnit first_;
  HeldUnit failed_;
};

}  // namespace welpor
