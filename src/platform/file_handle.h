// A handle that closes itself. A handle the run may have written is closed
// with close(), whose error must be reported (a failed close of a written
// file can lose its data), or discarded on a path that has already failed;
// the destructor closes quietly only a handle that was opened read only.
#pragma once

#include <cassert>
#include <utility>

#include "platform/file_system.h"

namespace welpor {

class FileHandle {
 public:
  FileHandle() = default;
  // Takes `handle`; `writable` when it was opened for writing.
  FileHandle(Handle handle, bool writable) : handle_(handle), writable_(writable) {}
  FileHandle(FileHandle&& other) noexcept
      : handle_(std::exchange(other.handle_, kNoHandle)), writable_(other.writable_) {}
  FileHandle& operator=(FileHandle&& other) noexcept {
    if (this != &other) {
      discard();
      handle_ = std::exchange(other.handle_, kNoHandle);
      writable_ = other.writable_;
    }
    return *this;
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    assert(!writable_ || handle_ == kNoHandle);
    discard();
  }

  Handle get() const { return handle_; }
  bool isOpen() const { return handle_ != kNoHandle; }
  // Opened for writing: its close must be checked.
  bool writable() const { return writable_; }

  // Closes the handle; returns the error the close reported (0 when none,
  // or when nothing was open).
  ErrorNumber close() {
    if (handle_ == kNoHandle) return 0;
    return fileSystem().close(std::exchange(handle_, kNoHandle));
  }
  // Closes the handle and ignores the outcome: for a run that has failed.
  void discard() { close(); }

 private:
  Handle handle_ = kNoHandle;
  bool writable_ = false;
};

}  // namespace welpor
