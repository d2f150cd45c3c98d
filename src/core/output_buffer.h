// The unit writes of the writing pass into a separate output (a copy, built
// front to back): held in one buffer while each lands where the last one
// ended, and written with one call when the buffer is full, before any other
// write to the file, and at the section's end. A write that fails names the
// unit it hit, from the runs of units held: its line, where that line was
// written, its target offset and its first byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/held_unit.h"
#include "platform/file_system.h"

namespace welpor {

// Units of one command held one after another: the first at target offset
// `offset`, each next one `offsetStep` further (its width for a write, 0 for
// an insert, whose units all stand before one offset).
struct HeldRun {
  std::size_t bufferStart = 0;
  int width = 1;
  std::int64_t offset = 0;
  std::int64_t offsetStep = 0;
  std::int64_t command = 0;  // the pass's count of lines when it was held
  std::string line;
  std::string location;
  // The target's bytes that bring the output up to a command's first unit
  // (whose first byte `firstByte` is): a catch-up, reported as one.
  bool catchUp = false;
  std::uint8_t firstByte = 0;
};

class OutputBuffer {
 public:
  static constexpr std::size_t kCapacity = std::size_t{1} << 20;

  explicit OutputBuffer(Handle handle) : handle_(handle) {}

  bool empty() const { return bytes_.empty(); }
  // True when `count` bytes for output offset `at` can be held after the
  // others: the buffer is empty or they land where its bytes end.
  bool takes(std::int64_t at) const {
    return bytes_.empty() || at == start_ + static_cast<std::int64_t>(bytes_.size());
  }
  // Holds the unit (see takes()); `run` describes it, and joins the last
  // run where it goes on from it.
  void hold(std::int64_t at, const std::uint8_t* bytes, std::size_t count, HeldRun run);
  // Whether the unit of `command` at target offset `offset` goes on from
  // the last run held; a new run needs its line and location.
  bool continuesLastRun(std::int64_t command, std::int64_t offset, int width,
                        std::int64_t offsetStep) const;
  bool full(std::size_t count) const { return bytes_.size() + count > kCapacity; }

  // Writes what is held at its offset, and lets it go. False when a call
  // failed or came up short: `error` is its error (0 where it told none),
  // failedUnit() the unit it hit; the bytes before it stay written.
  bool flush(ErrorNumber& error);
  const HeldUnit& failedUnit() const { return failed_; }
  // The failed write was of a catch-up's bytes.
  bool failedInCatchUp() const { return failedInCatchUp_; }

 private:
  Handle handle_;
  std::int64_t start_ = 0;  // the output offset of the first byte held
  std::vector<std::uint8_t> bytes_;
  std::vector<HeldRun> runs_;
  HeldUnit failed_;
  bool failedInCatchUp_ = false;
};

}  // namespace welpor
