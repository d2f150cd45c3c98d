#include "run/recovery.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "core/diagnostic_stream.h"
#include "run/journal_record.h"
#include "core/messages.h"
#include "core/report.h"
#include "platform/file_handle.h"
#include "platform/file_system.h"
#include "run/run_journal.h"

namespace welpor {
namespace {

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A journal read and trusted, with the lock that keeps another recovery
// from working on it at the same time.
struct TrustedJournal {
  std::string path;
  JournalRecord record;
  std::unique_ptr<FileHandle> lock;
};

// Why a journal is not trusted; empty when it is.
using Distrust = std::string;

Distrust readWhole(Handle handle, std::string& bytes) {
  char block[65536];
  for (;;) {
    SysResult<long> read = fileSystem().read(handle, block, sizeof block);
    if (read.failed()) return "it cannot be read";
    if (read.value == 0) return {};
    bytes.append(block, static_cast<std::size_t>(read.value));
  }
}

// The journal's owner is the user, or the owner of the file it names.
bool trustedOwner(const FileStatus& journal, const JournalRecord& record) {
  if (journal.owner == currentUserId()) return true;
  SysResult<FileStatus> file = fileSystem().status(record.file);
  return !file.failed() && file.value.owner == journal.owner;
}

// The file the journal names is the one there now, as far as the run could
// have left it.
bool namesFileThere(const JournalRecord& record) {
  SysResult<FileStatus> file = fileSystem().status(record.file);
  bool same = !file.failed() && file.value.device == record.device &&
              file.value.inode == record.inode;
  if (record.kind == JournalKind::kCopy) {
    // Before it is put in place, a copy that replaces leaves the old file.
    if (!record.replaces || !fileExists(record.temporary)) return true;
    return same;
  }
  if (record.created && file.failed() && file.error == ENOENT) return true;
  return same && file.value.size >= record.originalSize;
}

// Opens, locks, reads and checks the journal `path`. `missing` is set when
// there is none.
Distrust openTrusted(const std::string& path, TrustedJournal& journal, bool& missing) {
  FileSystem& files = fileSystem();
  SysResult<Handle> opened = files.open(path, OpenMode::kReadOnlyNoLink, 0);
  missing = opened.failed() && opened.error == ENOENT;
  if (opened.error == ELOOP) return "it is a symbolic link";
  if (opened.failed()) return "it cannot be opened";
  journal.path = path;
  journal.lock = std::make_unique<FileHandle>(opened.value, false);
  SysResult<FileStatus> status = files.statusOf(opened.value);
  if (status.failed() || !status.value.regular) return "it is not a regular file";
  ErrorNumber locked = files.lock(opened.value, true, 0);
  if (locked == EWOULDBLOCK) return "a run that is still going holds it";
  if (locked != 0) return "it cannot be locked";
  std::string bytes;
  if (Distrust reason = readWhole(opened.value, bytes); !reason.empty()) return reason;
  std::string reason;
  std::optional<JournalRecord> record = decodeJournal(bytes, reason);
  if (!record) return reason;
  journal.record = std::move(*record);
  if (!trustedOwner(status.value, journal.record)) {
    return "it belongs to neither you nor the owner of the file it names";
  }
  if (!namesFileThere(journal.record)) return "another file is there now under its name";
  return {};
}

// Why the file `path`, named as a journal still being written, is not one
// that a run of the user's began; empty when it is. It stays locked in
// `handle` while it is removed.
Distrust unsealedJournalOfOurs(const std::string& path, std::unique_ptr<FileHandle>& handle) {
  FileSystem& files = fileSystem();
  SysResult<Handle> opened = files.open(path, OpenMode::kReadOnlyNoLink, 0);
  if (opened.failed()) return "it cannot be opened";
  handle = std::make_unique<FileHandle>(opened.value, false);
  SysResult<FileStatus> status = files.statusOf(handle->get());
  if (status.failed() || !status.value.regular) return "it is not a regular file";
  if (status.value.owner != currentUserId()) return "it belongs to another user";
  if (files.lock(handle->get(), true, 0) != 0) return "a run that is still going holds it";
  // Only a journal's beginning may go: a file of the user's that bears the
  // name is no run's.
  std::string bytes;
  if (Distrust reason = readWhole(handle->get(), bytes); !reason.empty()) return reason;
  if (!mayBeJournalBegun(bytes)) return "it is no journal of welpor's";
  return {};
}

// A journal that is still being written belongs to a run that wrote
// nothing yet: it goes, once it is known to be nobody else's.
ResultCode removeUnsealed(const std::string& name, const std::string& path) {
  std::unique_ptr<FileHandle> handle;
  if (Distrust reason = unsealedJournalOfOurs(path, handle); !reason.empty()) {
    return report(kCannotRecover, {path, reason});
  }
  fileSystem().remove(path);
  diagnostics() << "-- Removed the unfinished journal of '" << Printable{name}
                << "': its run had changed nothing yet.\n";
  return kSuccess;
}

ErrorNumber rollBack(const JournalRecord& record) {
  FileSystem& files = fileSystem();
  DiagnosticStream& out = diagnostics();
  if (record.kind == JournalKind::kCopy) {
    ErrorNumber error = files.remove(record.temporary);
    if (error != 0 && error != ENOENT) return error;
    if (error == 0) out << "-- Removed the unfinished copy '" << Printable{record.file} << "'.\n";
    return 0;
  }
  if (record.created) {
    ErrorNumber error = files.remove(record.file);
    if (error != 0 && error != ENOENT) return error;
    if (error == 0) {
      out << "-- Removed '" << Printable{record.file} << "', which the run had created.\n";
    }
    return 0;
  }
  bool changed = false;
  if (ErrorNumber error = putBackInPlace(record.file, record, changed)) return error;
  out << "-- Restored '" << Printable{record.file} << "' as it was.\n";
  return 0;
}

ErrorNumber rollForward(const JournalRecord& record) {
  if (record.kind != JournalKind::kCopy || !fileExists(record.temporary)) return 0;
  FileSystem& files = fileSystem();
  if (ErrorNumber error = files.rename(record.temporary, record.file, !record.replaces)) return error;
  if (ErrorNumber error = files.syncFolderOf(record.file)) return error;
  diagnostics() << "-- Put the copy '" << Printable{record.file} << "' in place.\n";
  return 0;
}

// Every journal of the run that is still there, each trusted, in the order
// the run wrote them.
ResultCode loadRun(TrustedJournal first, std::vector<TrustedJournal>& run) {
  const std::vector<std::string> paths = first.record.journals;
  const std::string firstPath = first.path;
  if (std::find(paths.begin(), paths.end(), firstPath) == paths.end()) {
    return report(kCannotRecover, {firstPath, "it is not one of its own run's journals"});
  }
  for (const std::string& path : paths) {
    if (path == firstPath) {
      run.push_back(std::move(first));
      continue;
    }
    TrustedJournal journal;
    bool missing = false;
    Distrust reason = openTrusted(path, journal, missing);
    if (missing) reason = openTrusted(path + kCommitSuffix, journal, missing);
    if (missing) continue;  // its file was finished before the run stopped
    if (!reason.empty()) return report(kCannotRecover, {path, reason});
    run.push_back(std::move(journal));
  }
  return kSuccess;
}

void removeRunFiles(const std::vector<TrustedJournal>& run) {
  FileSystem& files = fileSystem();
  for (const std::string& path : run.front().record.journals) {
    files.remove(path);
    std::unique_ptr<FileHandle> unsealed;
    std::string begun = path + kNewSuffix;
    if (unsealedJournalOfOurs(begun, unsealed).empty()) files.remove(begun);
  }
  // Last: while the mark is there, a recovery stopped half-way goes forward.
  files.remove(run.front().record.commitMark);
  files.syncFolderOf(run.front().record.commitMark);
}

}  // namespace

ResultCode recoverRun(const std::string& name) {
  SysResult<std::string> found = journalLeftFor(absoluteName(name));
  if (found.failed()) {
    reportSystemError("welpor", found.error);
    return report(kUnknownFile, {name});
  }
  const std::string& left = found.value;
  if (left.empty()) {
    diagnostics() << "-- No unfinished run on '" << Printable{name} << "'.\n";
    return kSuccess;
  }
  if (endsWith(left, kNewSuffix)) return removeUnsealed(name, left);
  TrustedJournal first;
  bool missing = false;
  if (Distrust reason = openTrusted(left, first, missing); !reason.empty()) {
    return report(kCannotRecover, {left, reason});
  }
  // The commit mark is the first journal under another name.
  if (endsWith(left, kCommitSuffix)) first.path.resize(left.size() - std::string(kCommitSuffix).size());
  std::vector<TrustedJournal> run;
  if (ResultCode code = loadRun(std::move(first), run)) return code;
  bool forward = fileExists(run.front().record.commitMark);
  diagnostics() << (forward ? "-- Finishing" : "-- Rolling back") << " the unfinished run on '"
                << Printable{name} << "'.\n";
  for (const TrustedJournal& journal : run) {
    ErrorNumber error = forward ? rollForward(journal.record) : rollBack(journal.record);
    if (error != 0) {
      reportSystemError("welpor", error);
      return report(kCannotRecover, {journal.path, "its file cannot be finished"});
    }
  }
  if (!run.empty()) removeRunFiles(run);
  return kSuccess;
}

}  // namespace welpor
