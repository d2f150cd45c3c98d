// The file system of welpor-faulted: every call goes to the host's, counted,
// and the calls a FaultPlan names fail with its error instead (a close of a
// written file fails after it has really closed). A plain method is
// `return counted().same(...)`, so a method the interface gains is one line.
#pragma once

#include <set>

#include "platform/file_system.h"
#include "support/fault_plan.h"

namespace welpor {

class FaultInjectingFileSystem final : public FileSystem {
 public:
  explicit FaultInjectingFileSystem(const FaultPlan& plan) : plan_(plan) {}

  // How many calls it has had.
  long calls() const { return calls_; }

  SysResult<Handle> open(const std::string& name, OpenMode mode, unsigned permissions) override;
  SysResult<Handle> openEmpty() override { return counted().openEmpty(); }
  SysResult<long> read(Handle handle, void* buffer, std::size_t count) override {
    return counted().read(handle, buffer, count);
  }
  SysResult<long> write(Handle handle, const void* buffer, std::size_t count) override {
    return counted().write(handle, buffer, count);
  }
  SysResult<long> copyRange(Handle source, Handle destination, std::size_t count) override {
    return counted().copyRange(source, destination, count);
  }
  SysResult<long> readAt(Handle handle, void* buffer, std::size_t count,
                         std::int64_t offset) override {
    return counted().readAt(handle, buffer, count, offset);
  }
  SysResult<std::int64_t> seek(Handle handle, std::int64_t offset, Whence whence) override {
    return counted().seek(handle, offset, whence);
  }
  SysResult<int> permissions(Handle handle) override { return counted().permissions(handle); }
  ErrorNumber close(Handle handle) override;
  ErrorNumber canCreate(const std::string& name) override { return counted().canCreate(name); }
  bool sameFile(const std::string& a, const std::string& b) override {
    return counted().sameFile(a, b);
  }
  ErrorNumber lock(Handle handle, bool exclusive, int waitMilliseconds) override {
    FileSystem& host = counted();
    return plan_.lock != 0 ? plan_.lock : host.lock(handle, exclusive, waitMilliseconds);
  }
  ErrorNumber sync(Handle handle) override {
    FileSystem& host = counted();
    return plan_.sync != 0 ? plan_.sync : host.sync(handle);
  }
  ErrorNumber rename(const std::string& from, const std::string& to, bool noReplace) override {
    FileSystem& host = counted();
    return plan_.rename != 0 ? plan_.rename : host.rename(from, to, noReplace);
  }
  ErrorNumber remove(const std::string& name) override { return counted().remove(name); }
  SysResult<std::int64_t> nextHole(Handle handle, std::int64_t offset) override {
    return counted().nextHole(handle, offset);
  }
  ErrorNumber truncate(Handle handle, std::int64_t size) override {
    return counted().truncate(handle, size);
  }
  ErrorNumber makeFolder(const std::string& name) override { return counted().makeFolder(name); }
  ErrorNumber syncFolderOf(const std::string& name) override {
    FileSystem& host = counted();
    return plan_.syncFolder != 0 ? plan_.syncFolder : host.syncFolderOf(name);
  }
  SysResult<std::string> canonicalPath(const std::string& name) override {
    return counted().canonicalPath(name);
  }
  SysResult<FileStatus> status(const std::string& name) override {
    return counted().status(name);
  }
  SysResult<FileStatus> statusOf(Handle handle) override { return counted().statusOf(handle); }

 private:
  // Counts the call, ends the process before the call the plan stops at,
  // and gives the host's file system to carry the call out. A call that is
  // made to fail is counted too, but never reaches the host.
  FileSystem& counted();

  FaultPlan plan_;
  long calls_ = 0;
  std::set<Handle> writing_;  // open handles that may write
};

}  // namespace welpor
