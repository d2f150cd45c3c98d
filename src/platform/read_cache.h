// One block of one file's bytes, as a positioned read returned them, so that
// small reads at nearby offsets cost no system call. It answers only from
// bytes it holds, all of them, and learns of every write to its file, so a
// read it answers gets exactly the bytes that a direct read would.
#pragma once

#include <algorithm>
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

  // Where the block that holds `offset` starts.
  static std::int64_t blockStart(std::int64_t offset) {
    return offset - offset % static_cast<std::int64_t>(kBlockSize);
  }

  // Copies [offset, offset + count) of `file` into `buffer` when the block
  // holds all of it; false (and nothing copied) otherwise.
  bool lookup(const FileIdentity& file, std::int64_t offset, void* buffer,
              std::size_t count) const {
    if (!holds_ || !(file == file_) || offset < start_) return false;
    std::int64_t end = offset + static_cast<std::int64_t>(count);
    if (end > start_ + static_cast<std::int64_t>(length_)) return false;
    std::memcpy(buffer, bytes_ + (offset - start_), count);
    return true;
  }

  // The place a block read goes to; `filled` then says what arrived.
  std::uint8_t* block() {
    holds_ = false;
    return bytes_;
  }
  void filled(const FileIdentity& file, std::int64_t start, std::size_t length) {
    file_ = file;
    start_ = start;
    length_ = length;
    holds_ = true;
  }

  // `count` bytes were written to `file` at `offset`: the held ones change.
  void wrote(const FileIdentity& file, std::int64_t offset, const void* bytes, std::size_t count) {
    if (!holds_ || !(file == file_)) return;
    std::int64_t from = std::max(offset, start_);
    std::int64_t to = std::min(offset + static_cast<std::int64_t>(count),
                               start_ + static_cast<std::int64_t>(length_));
    if (from >= to) return;
    std::memcpy(bytes_ + (from - start_), static_cast<const std::uint8_t*>(bytes) + (from - offset),
                static_cast<std::size_t>(to - from));
  }

  // `file` changed in a way not known (or may have): its block is dropped.
  void forget(const FileIdentity& file) {
    if (file == file_) holds_ = false;
  }
  void forgetAll() { holds_ = false; }

 private:
  FileIdentity file_;
  std::int64_t start_ = 0;
  std::size_t length_ = 0;
  bool holds_ = false;
  std::uint8_t bytes_[kBlockSize] = {};
};

}  // namespace welpor
