// A file system for tests that forwards to the host's and injects faults:
// writes that stop after a number of bytes, reads that come up short, kernel
// copies that are not offered, and seeks, closes, syncs (of files or of
// folders), renames, status queries, lookups of a file's data and holes
// and folders opened beneath another that report failure.
#pragma once

#include <cerrno>
#include <cstdint>
#include <limits>

#include "platform/file_system.h"
#include "support/forwarding_file_system.h"

namespace welpor {

class FaultyFileSystem final : public ForwardingFileSystem {
 public:
  FaultyFileSystem() = default;

  // After `bytes` more bytes, writes fail with `error`; the write that
  // crosses the limit is short, and fails with it. Bytes a kernel copy moves
  // count as written.
  void failWritesAfter(std::int64_t bytes, int error = ENOSPC) {
    writeBudget_ = bytes;
    writeError_ = error;
  }
  // After `bytes` more bytes, reads fail with `error` (0: they end early
  // as at the end of the file); the read that crosses the limit is short,
  // and fails with it. Bytes a kernel copy moves count as read.
  void failReadsAfter(std::int64_t bytes, int error = EIO) {
    readBudget_ = bytes;
    readError_ = error;
  }
  // Kernel copies move nothing and fail with `error`, one of those that
  // say the host does not offer them.
  void refuseCopyRanges(int error = EXDEV) { copyRangeError_ = error; }
  // The kernel copies asked for so far, refused or not.
  int copyRangeCalls() const { return copyRangeCalls_; }
  void failCloses(int error = EIO) { closeError_ = error; }
  void failSyncs(int error = EIO) { syncError_ = error; }
  void failRenames(int error = EIO) { renameError_ = error; }
  void failFolderSyncs(int error = EIO) { folderSyncError_ = error; }
  void failStatus(int error = EIO) { statusError_ = error; }
  void failTruncates(int error = EIO) { truncateError_ = error; }
  void failFolderOpensBeneath(int error = EIO) { folderBeneathError_ = error; }
  // Lookups of where a file's data, or its holes, next begin fail with `error`.
  void failNextData(int error = EIO) { nextDataError_ = error; }
  void failNextHoles(int error = EIO) { nextHoleError_ = error; }
  // The lookups of where data next begins asked for so far, failed or not.
  int nextDataCalls() const { return nextDataCalls_; }
  // After `seeks` more seeks that succeed, the next one fails with `error`;
  // the ones after it succeed again.
  void failSeekAfter(int seeks, int error = EIO) {
    seeksBeforeFailure_ = seeks;
    seekError_ = error;
  }

  SysResult<long> read(Handle handle, void* buffer, std::size_t count) override;
  SysResult<long> write(Handle handle, const void* buffer, std::size_t count) override;
  SysResult<long> copyRange(Handle source, Handle destination, std::size_t count) override;
  SysResult<long> readAt(Handle handle, void* buffer, std::size_t count,
                         std::int64_t offset) override;
  ErrorNumber close(Handle handle) override;
  SysResult<FileStatus> status(const std::string& name) override {
    if (statusError_ != 0) return {{}, statusError_};
    return host().status(name);
  }
  ErrorNumber sync(Handle handle) override { return syncError_ != 0 ? syncError_ : host().sync(handle); }
  // Tests do not wait for locks.
  ErrorNumber lock(Handle handle, bool exclusive, int) override { return host().lock(handle, exclusive, 0); }
  ErrorNumber rename(const std::string& from, const std::string& to, bool noReplace) override {
    return renameError_ != 0 ? renameError_ : host().rename(from, to, noReplace);
  }
  ErrorNumber renameIn(Handle folder, const std::string& from, const std::string& to,
                       bool noReplace) override {
    return renameError_ != 0 ? renameError_ : host().renameIn(folder, from, to, noReplace);
  }
  ErrorNumber syncFolderOf(const std::string& name) override {
    return folderSyncError_ != 0 ? folderSyncError_ : host().syncFolderOf(name);
  }
  ErrorNumber syncFolder(Handle folder) override {
    return folderSyncError_ != 0 ? folderSyncError_ : host().syncFolder(folder);
  }
  SysResult<std::int64_t> seek(Handle handle, std::int64_t offset, Whence whence) override {
    if (seekError_ != 0 && seeksBeforeFailure_-- == 0) return {-1, seekError_};
    return host().seek(handle, offset, whence);
  }
  SysResult<Handle> openFolderBeneath(Handle root, const std::string& relativeFolder) override {
    if (folderBeneathError_ != 0) return {kNoHandle, folderBeneathError_};
    return host().openFolderBeneath(root, relativeFolder);
  }
  SysResult<std::int64_t> nextData(Handle handle, std::int64_t offset) override {
    ++nextDataCalls_;
    if (nextDataError_ != 0) return {-1, nextDataError_};
    return host().nextData(handle, offset);
  }
  SysResult<std::int64_t> nextHole(Handle handle, std::int64_t offset) override {
    if (nextHoleError_ != 0) return {-1, nextHoleError_};
    return host().nextHole(handle, offset);
  }
  ErrorNumber truncate(Handle handle, std::int64_t size) override {
    return truncateError_ != 0 ? truncateError_ : host().truncate(handle, size);
  }

 private:
  static FileSystem& host() { return hostFileSystem(); }
  static constexpr std::int64_t kUnlimited = std::numeric_limits<std::int64_t>::max();

  std::int64_t writeBudget_ = kUnlimited;
  int writeError_ = 0;
  std::int64_t readBudget_ = kUnlimited;
  int readError_ = 0;
  int copyRangeError_ = 0;
  int copyRangeCalls_ = 0;
  int closeError_ = 0;
  int syncError_ = 0;
  int renameError_ = 0;
  int folderSyncError_ = 0;
  int truncateError_ = 0;
  int statusError_ = 0;
  int folderBeneathError_ = 0;
  int nextDataError_ = 0;
  int nextHoleError_ = 0;
  int nextDataCalls_ = 0;
  int seeksBeforeFailure_ = -1;
  int seekError_ = 0;
};

// Installs a file system for the lifetime of the object.
class ScopedFileSystem {
 public:
  explicit ScopedFileSystem(FileSystem& replacement)
      : previous_(installFileSystem(&replacement)) {}
  ~ScopedFileSystem() { installFileSystem(previous_); }
  ScopedFileSystem(const ScopedFileSystem&) = delete;
  ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

 private:
  FileSystem* previous_;
};

}  // namespace welpor
