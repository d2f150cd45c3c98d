// A temporary file that owns its life: made exclusively beside the name it is
// to take, removed on a signal and whenever it is dropped uncommitted, and put
// in place by commit(), durably where asked. Every call goes through fileSystem().
//
// Its names and moves are relative to a handle on the final name's folder,
// which it holds, so that a folder renamed or swapped for a link meanwhile
// sends nothing elsewhere. Its own name is a fresh ".welpor-PID-N.tmp" of that
// folder (the form the tool refuses as a user's file), or one the caller
// gives exactly.
//
// A copy of the run (pending copies): made under a fresh name, or under the
// name its journal planned, with the permissions of its file; written through
// handle(), closed when the writing pass is done, and committed at the end:
//
//   SysResult<TemporaryFile> copy = TemporaryFile::create(
//       name, {.permissions = bits & ~06000, .exactName = baseOf(planned)});
//   ... fileSystem().write(copy.value.handle(), ...), copy.value.close() ...
//   SysResult<bool> placed = copy.value.commit(
//       replaces ? Existing::kReplace : Existing::kKeep,
//       sync ? Durability::kSynced : Durability::kAsIs);
//   // !placed.value: not in place, the old file as it was; a committed run
//   // whose journals name the copy calls leave() for a recovery to place it.
//   // placed.value && placed.failed(): in place, its folder not synced.
//
// A journal: written as "NAME.new" beside its final name "NAME", locked
// before it takes that name (so that no run sees it there unlocked), sealed,
// and committed without replacing a journal that appeared meanwhile:
//
//   SysResult<TemporaryFile> journal = TemporaryFile::create(
//       name, {.permissions = 0600, .exactName = baseOf(name) + ".new", .lockedFirst = true});
//   ... write it ...
//   SysResult<bool> placed = journal.value.commit(Existing::kKeep);
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "platform/file_system.h"

namespace welpor {

// What a commit does with a file that already has the final name.
enum class Existing {
  kReplace,
  kKeep,  // the commit fails with EEXIST and changes nothing
};

// Whether a commit makes the file and its new name durable.
enum class Durability {
  kSynced,  // the file's bytes (while its handle is open), then its folder
  kAsIs,
};

struct TemporaryOptions {
  // The permission bits of the new file, before the umask.
  unsigned permissions = 0600;
  // The temporary's own name in the final name's folder (no slash); empty:
  // a fresh ".welpor-PID-N.tmp", tried anew while the name is taken.
  std::string exactName;
  // The file is locked (exclusively) before it takes its name, where the
  // file system can make a file without a name first; otherwise right after.
  bool lockedFirst = false;
};

// The form of a fresh temporary's name, ".welpor-PID-N.tmp": the tool keeps it
// for its own files, and refuses it as a user's (run/own_file_names.h).
inline constexpr std::string_view kTemporaryPrefix = ".welpor-";
inline constexpr std::string_view kTemporarySuffix = ".tmp";

// A fresh name of the form ".welpor-PID-N.tmp" in the folder of `finalName`,
// spelled as `finalName` spells its folder; no two calls in a process give
// the same one.
std::string freshTemporaryName(const std::string& finalName);

class TemporaryFile {
 public:
  // Makes the file (read and write, never through a link, failing where the
  // name exists) and has a signal remove it from then on. EISDIR when
  // `finalName` names no file (it ends in a slash); EINVAL for an exact name
  // that is not a plain name of the folder.
  static SysResult<TemporaryFile> create(const std::string& finalName,
                                         const TemporaryOptions& options = {});

  TemporaryFile() = default;
  TemporaryFile(TemporaryFile&& other) noexcept;
  TemporaryFile& operator=(TemporaryFile&& other) noexcept;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  // Removes the file when it is neither committed nor left.
  ~TemporaryFile();

  // kNoHandle once closed.
  Handle handle() const { return handle_; }
  // The temporary's name: the final name's folder as it spells it, then its own.
  const std::string& name() const { return name_; }
  const std::string& finalName() const { return finalName_; }
  // Still the temporary: neither committed, nor removed, nor left.
  bool pending() const { return pending_; }

  // Closes the handle and gives the error of the close; the file stays
  // until it is committed or dropped.
  ErrorNumber close();
  // Hands the open handle over to the caller, who writes, syncs and closes
  // the file itself (a run's copy is closed where its section ends, a
  // journal's handle holds its lock to the run's end); commit() then only
  // renames it and syncs the folder.
  Handle takeHandle() { return std::exchange(handle_, kNoHandle); }
  // Puts the file in place under its final name: syncs it (as `durability`
  // asks), closes its handle, renames it (replacing or not as `existing`
  // says) and syncs the folder. The value is true once the file has its
  // final name; the error is the first failure. A failure before the rename
  // leaves the final name as it was and the file pending, removed when
  // dropped; a failed sync of the folder comes with the value true.
  SysResult<bool> commit(Existing existing, Durability durability = Durability::kSynced);
  // Removes the file now; the error of the removal (the file is forgotten
  // either way).
  ErrorNumber discard();
  // Keeps the file under its temporary name and forgets it, for a recovery
  // that knows the name to put it in place.
  void leave();

 private:
  TemporaryFile(std::string finalName, std::string base, Handle folder)
      : finalName_(std::move(finalName)), base_(std::move(base)), folder_(folder) {}
  // Makes the file under `base_`; the error when it cannot.
  ErrorNumber make(unsigned permissions, bool lockedFirst);
  // Makes it without a name, locks it, then names it. False when that
  // cannot be done here (no file without a name, no way to give it one), so
  // that it is made under its name instead; else `error` is the outcome.
  bool madeLockedFirst(unsigned permissions, ErrorNumber& error);
  // The file is open at `opened` under `base_`: it is the temporary now.
  void named(Handle opened);
  void forget();
  void release();

  std::string finalName_;
  std::string base_;  // the temporary's name in the folder
  std::string name_;
  Handle folder_ = kNoHandle;
  Handle handle_ = kNoHandle;
  bool pending_ = false;
};

}  // namespace welpor
