#include "run/file_locks.h"

#include <cerrno>

#include "core/messages.h"
#include "core/report.h"
#include "run/run_journal.h"

namespace welpor {
namespace {

ResultCode takeLock(FileLocks& locks, const std::string& name, std::shared_ptr<FileHandle> handle,
                    bool exclusive) {
  SysResult<FileStatus> status = fileSystem().statusOf(handle->get());
  if (status.failed()) {
    reportSystemError("welpor", status.error);
    return report(kUnableToLock, {name});
  }
  FileLocks::Held* held = nullptr;
  for (FileLocks::Held& lock : locks.held) {
    if (lock.device == status.value.device && lock.inode == status.value.inode) held = &lock;
  }
  if (held && (held->exclusive || !exclusive)) return kSuccess;
  // A handle opened for writing is closed, and checked, when its section
  // ends: the run's lock is held by a handle of its own.
  if (handle->writable()) {
    SysResult<Handle> opened = fileSystem().open(name, OpenMode::kReadOnly, 0);
    // Nothing there under that name: a copy this run makes, still pending.
    if (opened.failed() && opened.error == ENOENT) return kSuccess;
    if (opened.failed()) {
      reportSystemError("welpor", opened.error);
      return report(kUnableToLock, {name});
    }
    auto own = std::make_shared<FileHandle>(opened.value, false);
    // Another file under that name: the handle is a copy this run makes,
    // pending under its temporary name, which no other run knows of; the
    // file the name leads to is the old one, which the run locked already.
    SysResult<FileStatus> named = fileSystem().statusOf(own->get());
    if (!named.failed() && !named.value.sameFileAs(status.value)) return kSuccess;
    handle = std::move(own);
  }
  Handle locking = held ? held->handle->get() : handle->get();
  ErrorNumber error = fileSystem().lock(locking, exclusive, kLockWaitMilliseconds);
  if (error == EWOULDBLOCK) return report(kFileInUse, {name});
  if (error != 0) {
    reportSystemError("welpor", error);
    return report(kUnableToLock, {name});
  }
  if (held) {
    held->exclusive = true;
  } else {
    locks.held.push_back({status.value.device, status.value.inode, std::move(handle), exclusive});
  }
  return kSuccess;
}

}  // namespace

FileLocks& locksOf(RunState& run) {
  if (!run.locks) run.locks = std::make_shared<FileLocks>();
  return *run.locks;
}


// A journal beside a file the run may write means an unfinished run, but
// only once the run holds the file's lock: a run still going holds it too,
// and the second run is told the file is in use, not that it must recover.
ResultCode lockFile(PatchJob& job, const std::string& name, std::shared_ptr<FileHandle> handle,
                    bool exclusive) {
  bool writes = exclusive;
  if (job.options.trial) exclusive = false;  // a trial writes nothing
  ResultCode code = takeLock(locksOf(job.run), name, std::move(handle), exclusive);
  if (!code && writes) code = refuseUnfinishedRun(job, name);
  return code;
}

ResultCode lockCopyName(PatchJob& job, const std::string& name) {
  SysResult<Handle> opened = fileSystem().open(name, OpenMode::kReadOnlyNoLink, 0);
  // Nothing there to lock (a link is replaced by the copy, and what it leads
  // to is left alone); a copy to be made there must not meet an earlier
  // run's journal.
  if (opened.failed() && (opened.error == ENOENT || opened.error == ELOOP)) {
    return refuseUnfinishedRun(job, name);
  }
  if (opened.failed()) {
    reportSystemError("welpor", opened.error);
    return report(kUnableToLock, {name});
  }
  return lockFile(job, name, std::make_shared<FileHandle>(opened.value, false), true);
}

}  // namespace welpor
