// The file system of welpor-faulted: every call goes to the host's, counted,
// and the calls a FaultPlan names fail with its error instead (a close of a
// written file fails after it has really closed). Every call the plan does
// not name is counted on its way to the host (see ForwardingFileSystem).
#pragma once

#include <set>

#include "platform/file_system.h"
#include "support/fault_plan.h"
#include "support/forwarding_file_system.h"

namespace welpor {

class FaultInjectingFileSystem final : public ForwardingFileSystem {
 public:
  explicit FaultInjectingFileSystem(const FaultPlan& plan) : plan_(plan) {}

  // How many calls it has had.
  long calls() const { return calls_; }

  SysResult<Handle> open(const std::string& name, OpenMode mode, unsigned permissions) override;
  ErrorNumber close(Handle handle) override;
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
  ErrorNumber syncFolderOf(const std::string& name) override {
    FileSystem& host = counted();
    return plan_.syncFolder != 0 ? plan_.syncFolder : host.syncFolderOf(name);
  }
  SysResult<Handle> openIn(Handle folder, const std::string& base, OpenMode mode,
                           unsigned permissions) override;
  SysResult<Handle> openUnnamedIn(Handle folder, unsigned permissions) override {
    SysResult<Handle> opened = counted().openUnnamedIn(folder, permissions);
    if (!opened.failed()) writing_.insert(opened.value);
    return opened;
  }
  ErrorNumber renameIn(Handle folder, const std::string& from, const std::string& to,
                       bool noReplace) override {
    FileSystem& host = counted();
    return plan_.rename != 0 ? plan_.rename : host.renameIn(folder, from, to, noReplace);
  }
  ErrorNumber makeFolderIn(Handle folder, const std::string& base, unsigned permissions) override {
    FileSystem& host = counted();
    return plan_.makeFolder != 0 ? plan_.makeFolder : host.makeFolderIn(folder, base, permissions);
  }
  ErrorNumber syncFolder(Handle folder) override {
    FileSystem& host = counted();
    return plan_.syncFolder != 0 ? plan_.syncFolder : host.syncFolder(folder);
  }

 protected:
  // Every other call is counted and goes on to the host.
  FileSystem& next() override { return counted(); }

 private:
  // Counts the call, pauses or ends the process before the call the plan
  // pauses or stops at,
  // and gives the host's file system to carry the call out. A call that is
  // made to fail is counted too, but never reaches the host.
  FileSystem& counted();

  FaultPlan plan_;
  long calls_ = 0;
  std::set<Handle> writing_;  // open handles that may write
};

}  // namespace welpor
