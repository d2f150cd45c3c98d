/*
 * Makes a file under a temporary name beside its final one, then renames it into place, removes it
 * or leaves it. create() opens the folder once, and what follows is done relative to that handle.
 * While pending_ is set, the file is also on the list that a signal removes from; commit(),
 * discard() and leave() end both together, with signals held.
 */
#include "platform/temporary_file.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/path_parts.h"
#include "platform/signal_cleanup.h"

namespace welpor {
namespace {

constexpr int kNameAttempts = 100;

// "a/b" gives "a/", "b" gives "": the folder as the name spells it.
std::string spelledFolderOf(const std::string& name) {
  std::string::size_type slash = name.find_last_of('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// Refuses what would name the folder itself, its parent or something in another folder.
bool plainName(const std::string& base) {
  return !base.empty() && base != "." && base != ".." && base.find('/') == std::string::npos;
}

}  // namespace

std::string freshTemporaryName(const std::string& finalName) {
  static int made = 0;
  // The process number tells processes apart and the counter tells calls apart: in process 42 the
  // first call, for "a/b", gives "a/.welpor-42-1.tmp".
  return spelledFolderOf(finalName) + std::string(kTemporaryPrefix) + std::to_string(::getpid()) +
         "-" + std::to_string(++made) + std::string(kTemporarySuffix);
}

SysResult<TemporaryFile> TemporaryFile::create(const std::string& finalName,
                                               const TemporaryOptions& options) {
  if (!plainName(baseOf(finalName))) return {{}, EISDIR};
  if (!options.exactName.empty() && !plainName(options.exactName)) return {{}, EINVAL};
  SysResult<Handle> folder = fileSystem().openFolder(folderOf(finalName));
  if (folder.failed()) return {{}, folder.error};
  // `file` owns the folder handle from here, so the error returns below close it, and remove the
  // file if it was already named.
  TemporaryFile file(finalName, options.exactName, folder.value);
  ErrorNumber error = 0;
  if (!options.exactName.empty()) {
    error = file.make(options.permissions, options.lockedFirst);
  } else {
    // EEXIST only starts the loop. A taken name gets another number, up to 100 tries; any other
    // error ends the tries at once. An exact name, above, is tried once.
    error = EEXIST;
    for (int attempt = 0; attempt < kNameAttempts && error == EEXIST; ++attempt) {
      file.base_ = baseOf(freshTemporaryName(finalName));
      error = file.make(options.permissions, options.lockedFirst);
    }
  }
  if (error != 0) return {{}, error};
  return {std::move(file), 0};
}

ErrorNumber TemporaryFile::make(unsigned permissions, bool lockedFirst) {
  // Made and remembered with signals held: a signal between the two would
  // leave the file, or remove a name another process has just taken.
  SignalsHeld held;
  ErrorNumber error = 0;
  if (lockedFirst && madeLockedFirst(permissions, error)) return error;
  SysResult<Handle> opened = fileSystem().openIn(folder_, base_, OpenMode::kCreateNew, permissions);
  if (opened.failed()) return opened.error;
  named(opened.value);
  // If this lock fails, the file already has its name and is pending: create() drops it, which
  // removes it.
  return lockedFirst ? fileSystem().lock(handle_, true, 0) : 0;
}

bool TemporaryFile::madeLockedFirst(unsigned permissions, ErrorNumber& error) {
  FileSystem& files = fileSystem();
  SysResult<Handle> unnamed = files.openUnnamedIn(folder_, permissions);
  if (unnamed.failed()) {
    error = unnamed.error;
    // These three errors give false, and make() then creates the file under its name; any other
    // error is the outcome.
    return error != EOPNOTSUPP && error != EISDIR && error != EINVAL;
  }
  error = files.lock(unnamed.value, true, 0);
  if (error == 0) error = files.linkIn(unnamed.value, folder_, base_);
  if (error == 0) {
    named(unnamed.value);
    return true;
  }
  // An EEXIST from the link is an outcome too, returned as true: create() then goes on to its next
  // fresh name.
  files.close(unnamed.value);
  // A name that cannot be given this way (no view of the process's handles
  // and no privilege to do without) is given as to any file.
  return error != ENOENT && error != EPERM;
}

// Runs inside the SignalsHeld of make(), so the handler cannot come between the file's creation
// and its entry in the list.
void TemporaryFile::named(Handle opened) {
  handle_ = opened;
  name_ = spelledFolderOf(finalName_) + base_;
  pending_ = true;
  rememberTemporaryIn(folder_, base_);
}

// The entry in the signal list is keyed by the folder descriptor and the base name. Both move over
// unchanged, so it needs no update.
TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : finalName_(std::move(other.finalName_)),
      base_(std::move(other.base_)),
      name_(std::move(other.name_)),
      folder_(std::exchange(other.folder_, kNoHandle)),
      handle_(std::exchange(other.handle_, kNoHandle)),
      pending_(std::exchange(other.pending_, false)) {}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept {
  // Without this test a move onto itself would remove the file.
  if (this != &other) {
    release();
    finalName_ = std::move(other.finalName_);
    base_ = std::move(other.base_);
    name_ = std::move(other.name_);
    folder_ = std::exchange(other.folder_, kNoHandle);
    handle_ = std::exchange(other.handle_, kNoHandle);
    pending_ = std::exchange(other.pending_, false);
  }
  return *this;
}

TemporaryFile::~TemporaryFile() { release(); }

void TemporaryFile::release() {
  // Comes before the folder is closed, since the removal is relative to its handle.
  discard();
  if (folder_ != kNoHandle) fileSystem().close(std::exchange(folder_, kNoHandle));
}

ErrorNumber TemporaryFile::close() {
  if (handle_ == kNoHandle) return 0;
  // The handle is cleared before the close reports, so a second call gives 0 and cannot close a
  // number since reused.
  return fileSystem().close(std::exchange(handle_, kNoHandle));
}

void TemporaryFile::forget() {
  forgetTemporaryIn(folder_, base_);
  pending_ = false;
}

SysResult<bool> TemporaryFile::commit(Existing existing, Durability durability) {
  if (!pending_) return {false, ENOENT};
  FileSystem& files = fileSystem();
  bool synced = durability == Durability::kSynced;
  // After close() or takeHandle() there is no handle here, and syncing the bytes is left to
  // whoever wrote them.
  ErrorNumber error = synced && handle_ != kNoHandle ? files.sync(handle_) : 0;
  // A close that fails may have lost what was written: the file is not put in place.
  ErrorNumber closed = close();
  if (error == 0) error = closed;
  if (error != 0) return {false, error};
  {
    // A signal between the rename and forget() would have the handler remove a temporary name that
    // is no longer this file's.
    SignalsHeld held;
    error = files.renameIn(folder_, base_, baseOf(finalName_), existing == Existing::kKeep);
    if (error == 0) forget();
  }
  if (error != 0) return {false, error};
  // The file has its final name by now, so a failure here is reported beside true, not as a commit
  // that did not happen.
  ErrorNumber folderSynced = synced ? files.syncFolder(folder_) : 0;
  files.close(std::exchange(folder_, kNoHandle));
  return {true, folderSynced};
}

ErrorNumber TemporaryFile::discard() {
  // The error of this close is dropped, as the bytes are being thrown away.
  if (handle_ != kNoHandle) fileSystem().close(std::exchange(handle_, kNoHandle));
  if (!pending_) return 0;
  SignalsHeld held;
  ErrorNumber error = fileSystem().removeIn(folder_, base_);
  forget();
  return error;
}

void TemporaryFile::leave() {
  if (handle_ != kNoHandle) fileSystem().close(std::exchange(handle_, kNoHandle));
  if (!pending_) return;
  SignalsHeld held;
  // With pending_ cleared, the destructor only closes the folder and the file stays on disk.
  forget();
}

}  // namespace welpor
