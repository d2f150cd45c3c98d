#include "run/pending_copies.h"

#include <cerrno>

#include "core/messages.h"
#include "core/report.h"
#include "platform/path_parts.h"

namespace welpor {
namespace {

constexpr unsigned kSetIdBits = 06000;

}  // namespace

SysResult<bool> nameTaken(const std::string& name) {
  SysResult<FileStatus> existing = fileSystem().status(name);
  if (!existing.failed()) return {true, 0};
  if (existing.error != ENOENT) return {false, existing.error};
  // A link that leads nowhere is still a name the copy replaces.
  SysResult<Handle> link = fileSystem().open(name, OpenMode::kReadOnlyNoLink, 0);
  if (!link.failed()) fileSystem().close(link.value);
  if (link.error == ELOOP || !link.failed()) return {true, 0};
  return {false, link.error == ENOENT ? 0 : link.error};
}

SysResult<Handle> createPendingCopy(std::vector<PendingCopy>& copies, const std::string& name,
                                    unsigned permissions, const std::string& planned) {
  // Whether the copy replaces a file decides how it is put in place; when
  // that cannot be known, the copy is not begun.
  SysResult<bool> taken = nameTaken(name);
  if (taken.failed()) return {kNoHandle, taken.error};
  // A copy the journals name is made under the name they give it, so that a
  // recovery finds it; there is no second try.
  TemporaryOptions options{permissions & ~kSetIdBits, planned.empty() ? "" : baseOf(planned)};
  SysResult<TemporaryFile> made = TemporaryFile::create(name, options);
  if (made.failed()) return {kNoHandle, made.error};
  // The section writes and closes the copy; the run puts it in place.
  Handle handle = made.value.takeHandle();
  copies.push_back({name, std::move(made.value), taken.value});
  return {handle, 0};
}

std::string currentName(std::span<const PendingCopy> copies, const std::string& name) {
  std::string plain = plainPath(name);
  for (auto it = copies.rbegin(); it != copies.rend(); ++it) {
    if (plainPath(it->name) == plain) return it->file.name();
  }
  return name;
}

ResultCode commitPendingCopies(std::vector<PendingCopy>& copies, Durability durability,
                               bool committed, bool* allPlaced) {
  ResultCode code = kSuccess;
  std::size_t placed = 0;
  std::string unsynced;  // a copy in place whose folder did not reach the disk
  ErrorNumber syncError = 0;
  for (; placed < copies.size(); ++placed) {
    PendingCopy& copy = copies[placed];
    // A copy that was new must not replace a file that appeared meanwhile.
    SysResult<bool> put =
        copy.file.commit(copy.replaces ? Existing::kReplace : Existing::kKeep, durability);
    if (put.value && put.failed() && unsynced.empty()) {
      unsynced = copy.name;
      syncError = put.error;
    }
    if (!put.value) {
      reportSystemError("welpor", put.error);
      code = report(kUnableToPlaceCopy, {copy.name});
      if (committed) code = report(kCopyLeftPending, {copy.name, copy.name});
      break;
    }
  }
  if (allPlaced != nullptr) *allPlaced = placed == copies.size();
  copies.erase(copies.begin(), copies.begin() + static_cast<long>(placed));
  if (!unsynced.empty() && !code) {
    reportSystemError("welpor", syncError);
    code = report(kCopyFolderNotSynced, {unsynced});
  }
  if (committed) {
    // The journals of a committed run name the rest: a recovery places them.
    for (PendingCopy& copy : copies) copy.file.leave();
    copies.clear();
  }
  discardPendingCopies(copies);
  return code;
}

void discardPendingCopies(std::vector<PendingCopy>& copies) {
  for (PendingCopy& copy : copies) copy.file.discard();
  copies.clear();
}

}  // namespace welpor
