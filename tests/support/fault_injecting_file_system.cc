/*
 * Counts file-system calls, pauses or kills the process at the planned ones, and makes closes of
 * written handles fail. The calls here pass through counted, which acts before the host sees them.
 * The two open methods note in writing_ the handles that may write, and close looks there to know
 * whether the planned error applies.
 */
#include "support/fault_injecting_file_system.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

namespace welpor {
namespace {

bool mayWrite(OpenMode mode) {
  switch (mode) {
    case OpenMode::kReadOnly:
    case OpenMode::kReadOnlyNoLink:
    case OpenMode::kReadCreateIfMissing: return false;
    case OpenMode::kReadWrite:
    case OpenMode::kReadWriteNoLink:
    case OpenMode::kCreateIfMissing:
    case OpenMode::kCreateOrEmpty:
    case OpenMode::kCreateNew: return true;
  }
  return true;
}

}  // namespace

FileSystem& FaultInjectingFileSystem::counted() {
  ++calls_;
  // Stopped, not ended: SIGCONT lets the call go on as if nothing happened.
  if (calls_ == plan_.pauseAt) ::raise(SIGSTOP);
  // calls_ is at least 1 here, so a planned 0 never matches. With pause-at and stop-after both 3,
  // call 3 first stops the process, and SIGCONT then leads to the kill.
  if (calls_ == plan_.stopAfter) {
    // As a crash would end it: no handler runs, nothing is cleaned up.
    ::kill(::getpid(), SIGKILL);
    std::_Exit(137);
  }
  return hostFileSystem();
}

SysResult<Handle> FaultInjectingFileSystem::open(const std::string& name, OpenMode mode,
                                                 unsigned permissions) {
  SysResult<Handle> opened = counted().open(name, mode, permissions);
  if (!opened.failed() && mayWrite(mode)) writing_.insert(opened.value);
  return opened;
}

SysResult<Handle> FaultInjectingFileSystem::openIn(Handle folder, const std::string& base,
                                                   OpenMode mode, unsigned permissions) {
  SysResult<Handle> opened = counted().openIn(folder, base, mode, permissions);
  if (!opened.failed() && mayWrite(mode)) writing_.insert(opened.value);
  return opened;
}

ErrorNumber FaultInjectingFileSystem::close(Handle handle) {
  // The entry goes whatever the close returns, so that a later read-only open given the same
  // handle does not inherit it.
  bool written = writing_.erase(handle) != 0;
  ErrorNumber error = counted().close(handle);
  return written && plan_.close != 0 ? plan_.close : error;
}

}  // namespace welpor
