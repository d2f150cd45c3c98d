#include "run/pending_copies.h"

#include <unistd.h>

#include <cerrno>

#include "core/messages.h"
#include "core/normalize_path.h"
#include "core/report.h"
#include "platform/signal_cleanup.h"
#include "run/own_file_names.h"

namespace welpor {
namespace {

constexpr unsigned kSetIdBits = 06000;
constexpr int kNameAttempts = 100;

std::string folderPart(const std::string& name) {
  std::string::size_type slash = name.find_last_of('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}


}  // namespace

std::string newTemporaryName(const std::string& name) {
  static int made = 0;
  return folderPart(name) + std::string(kTemporaryPrefix) + std::to_string(::getpid()) + "-" +
         std::to_string(++made) + std::string(kTemporarySuffix);
}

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

SysResult<Handle> createPendingCopy(PatchJob& job, const std::string& name, unsigned permissions,
                                    const std::string& planned) {
  // Whether the copy replaces a file decides how it is put in place; when
  // that cannot be known, the copy is not begun.
  SysResult<bool> taken = nameTaken(name);
  if (taken.failed()) return {kNoHandle, taken.error};
  bool replaces = taken.value;
  SysResult<Handle> created{kNoHandle, EEXIST};
  // A copy the journals name is made under the name they give it, so that a
  // recovery finds it; there is no second try.
  std::string temporary = planned;
  if (!temporary.empty()) {
    created = fileSystem().open(temporary, OpenMode::kCreateNew, permissions & ~kSetIdBits);
  }
  for (int attempt = 0; temporary.empty() && attempt < kNameAttempts && created.error == EEXIST;
       ++attempt) {
    std::string candidate = newTemporaryName(name);
    created = fileSystem().open(candidate, OpenMode::kCreateNew, permissions & ~kSetIdBits);
    if (created.error != EEXIST) temporary = candidate;
  }
  if (created.failed()) return created;
  rememberTemporary(temporary);
  job.run.pendingCopies.push_back({name, temporary, replaces});
  return created;
}

std::string currentName(const PatchJob& job, const std::string& name) {
  std::string plain = plainPath(name);
  for (auto it = job.run.pendingCopies.rbegin(); it != job.run.pendingCopies.rend(); ++it) {
    if (plainPath(it->name) == plain) return it->temporary;
  }
  return name;
}

ResultCode commitPendingCopies(PatchJob& job, bool committed, bool* allPlaced) {
  std::vector<PendingCopy>& copies = job.run.pendingCopies;
  FileSystem& files = fileSystem();
  ResultCode code = kSuccess;
  std::size_t placed = 0;
  std::string unsynced;  // a copy in place whose folder did not reach the disk
  ErrorNumber syncError = 0;
  for (; placed < copies.size(); ++placed) {
    const PendingCopy& copy = copies[placed];
    // A copy that was new must not replace a file that appeared meanwhile.
    ErrorNumber error = files.rename(copy.temporary, copy.name, !copy.replaces);
    if (error == 0 && job.options.sync) {
      ErrorNumber synced = files.syncFolderOf(copy.name);
      if (synced != 0 && unsynced.empty()) {
        unsynced = copy.name;
        syncError = synced;
      }
    }
    if (error != 0) {
      reportSystemError("welpor", error);
      code = report(kUnableToPlaceCopy, {copy.name});
      if (committed) code = report(kCopyLeftPending, {copy.name, copy.name});
      break;
    }
    forgetTemporary(copy.temporary);
  }
  if (allPlaced != nullptr) *allPlaced = placed == copies.size();
  copies.erase(copies.begin(), copies.begin() + static_cast<long>(placed));
  if (!unsynced.empty() && !code) {
    reportSystemError("welpor", syncError);
    code = report(kCopyFolderNotSynced, {unsynced});
  }
  if (committed) {
    // The journals of a committed run name the rest: a recovery places them.
    for (const PendingCopy& copy : copies) forgetTemporary(copy.temporary);
    copies.clear();
  }
  discardPendingCopies(job);
  return code;
}

void discardPendingCopies(PatchJob& job) {
  for (const PendingCopy& copy : job.run.pendingCopies) {
    fileSystem().remove(copy.temporary);
    forgetTemporary(copy.temporary);
  }
  job.run.pendingCopies.clear();
}

}  // namespace welpor
