// A few blocks of files' bytes, as positioned reads returned them, so that
// small reads at nearby offsets cost no system call: one block a file, filled
// once a file's reads come near each other, for up to four files at once (a script's lines may take bytes by turns from a
// target, a data file and a copy). It answers only from bytes it holds, all
// of them, and learns of every write to its files, so a read it answers gets
// exactly the bytes that a direct read would.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace welpor {

// A file as the host knows it, whichever handle or name leads to it.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  bool operator==(const FileIdentity&) const = default;
};

class ReadCache {
 public:
  static constexpr std::size_t kBlockSize = 65536;
  static constexpr std::size_t kBlocks = 4;

  // Where the block that holds `offset` starts.
  static std::int64_t blockStart(std::int64_t offset) {
    return offset - offset % static_cast<std::int64_t>(kBlockSize);
  }

  // Copies [offset, offset + count) of `file` into `buffer` when the file's
  // block holds all of it; false (and nothing copied) otherwise.
  bool lookup(const FileIdentity& file, std::int64_t offset, void* buffer, std::size_t count) {
    Slot* slot = slotOf(file);
    if (slot == nullptr || offset < slot->start) return false;
    std::int64_t end = offset + static_cast<std::int64_t>(count);
    if (end > slot->start + static_cast<std::int64_t>(slot->length)) return false;
    std::memcpy(buffer, slot->bytes + (offset - slot->start), count);
    slot->used = ++clock_;
    return true;
  }

  // Whether a read of `file` at `offset` that the cache missed should fill a
  // block: only when the file's last miss lay near it. A miss far from the
  // last (reads scattered over an image) is read alone, since a block for
  // each would read 64 KiB of the file for every few bytes asked.
  bool fillsFor(const FileIdentity& file, std::int64_t offset) {
    Miss* miss = nullptr;
    for (Miss& held : misses_) {
      if (held.known && held.file == file) miss = &held;
    }
    bool near = miss != nullptr && offset - miss->offset < 2 * static_cast<std::int64_t>(kBlockSize) &&
                miss->offset - offset < 2 * static_cast<std::int64_t>(kBlockSize);
    if (miss == nullptr) {
      miss = &*std::min_element(misses_.begin(), misses_.end(),
                                [](const Miss& a, const Miss& b) { return a.used < b.used; });
    }
    *miss = {file, offset, true, ++clock_};
    return near;
  }

  // The place a block read of `file` goes to: its own block, else the one
  // used longest ago; `filled` then says what arrived.
  std::uint8_t* block(const FileIdentity& file) {
    Slot* slot = slotOf(file);
    if (slot == nullptr) {
      slot = &*std::min_element(slots_.begin(), slots_.end(),
                                [](const Slot& a, const Slot& b) { return a.used < b.used; });
    }
    slot->holds = false;
    filling_ = slot;
    return slot->bytes;
  }
  void filled(const FileIdentity& file, std::int64_t start, std::size_t length) {
    if (filling_ == nullptr) return;
    filling_->file = file;
    filling_->start = start;
    filling_->length = length;
    filling_->holds = true;
    filling_->used = ++clock_;
    filling_ = nullptr;
  }

  // `count` bytes were written to `file` at `offset`: the held ones change.
  void wrote(const FileIdentity& file, std::int64_t offset, const void* bytes, std::size_t count) {
    Slot* slot = slotOf(file);
    if (slot == nullptr) return;
    std::int64_t from = std::max(offset, slot->start);
    std::int64_t to = std::min(offset + static_cast<std::int64_t>(count),
                               slot->start + static_cast<std::int64_t>(slot->length));
    if (from >= to) return;
    std::memcpy(slot->bytes + (from - slot->start),
                static_cast<const std::uint8_t*>(bytes) + (from - offset),
                static_cast<std::size_t>(to - from));
  }

  // `file` changed in a way not known (or may have): its block is dropped.
  void forget(const FileIdentity& file) {
    if (Slot* slot = slotOf(file)) slot->holds = false;
  }
  void forgetAll() {
    for (Slot& slot : slots_) slot.holds = false;
  }

 private:
  struct Slot {
    FileIdentity file;
    std::int64_t start = 0;
    std::size_t length = 0;
    bool holds = false;
    std::uint64_t used = 0;  // when it last answered or was filled
    std::uint8_t bytes[kBlockSize] = {};
  };

  Slot* slotOf(const FileIdentity& file) {
    for (Slot& slot : slots_) {
      if (slot.holds && slot.file == file) return &slot;
    }
    return nullptr;
  }

  struct Miss {
    FileIdentity file;
    std::int64_t offset = 0;
    bool known = false;
    std::uint64_t used = 0;
  };

  std::array<Slot, kBlocks> slots_{};
  std::array<Miss, kBlocks> misses_{};
  Slot* filling_ = nullptr;
  std::uint64_t clock_ = 0;
};

}  // namespace welpor
