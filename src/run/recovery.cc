#include "run/recovery.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "core/diagnostic_stream.h"
#include "core/messages.h"
#include "core/report.h"
#include "platform/file_handle.h"
#include "platform/file_system.h"
#include "platform/path_parts.h"
#include "run/journal_record.h"
#include "run/journal_trust.h"
#include "run/own_file_names.h"
#include "run/run_journal.h"

namespace welpor {
namespace {

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A journal of the run, trusted, with the handles through which everything
// the recovery does to its file goes: its file's folder, and the file
// itself (or the copy's temporary) as it was checked.
struct RunMember {
  FoundJournal journal;
  FileHandle fileFolder;
  FileHandle target;  // in place and rolled back: the file, open for writing
  bool temporaryThere = false;  // a copy: its temporary is the run's, and there
};

bool atMark(const RunMember& member) {
  return member.journal.path == member.journal.record.commitMark;
}

// A journal names files by whole names; a report names them as the user
// does: beside the name given to --recover, or from the current folder
// where they lie beneath it, else whole.
std::string shownName(const std::string& whole, const std::string& name) {
  std::string beside = shownBeside(whole, name);
  if (beside != whole) return beside;
  SysResult<std::string> here = fileSystem().canonicalPath(".");
  if (here.failed()) return whole;
  std::string prefix = here.value == "/" ? here.value : here.value + "/";
  return whole.starts_with(prefix) && whole.size() > prefix.size() ? whole.substr(prefix.size()) : whole;
}

// Opens, locks, reads and judges the journal at `path`, one of `file`'s
// journal names (`file` empty: of whichever file it names).
Distrust openTrusted(const std::string& path, const std::string& file, FoundJournal& journal,
                     bool& missing) {
  Distrust distrust = openJournalFile(path, true, journal, missing);
  if (distrust.trusted()) distrust = readJournalRecord(journal);
  if (!distrust.trusted()) return distrust;
  return file.empty() ? judgeJournalName(journal) : judgeJournalOf(journal, file);
}

// A journal that is still being written belongs to a run that wrote
// nothing yet: it goes, once it is known to be nobody else's.
ResultCode removeUnsealed(const std::string& name, const std::string& path) {
  std::string shown = shownBeside(path, name);
  FoundJournal found;
  bool missing = false;
  Distrust distrust = openJournalFile(path, false, found, missing);
  if (distrust.trusted()) distrust = judgeUnsealedJournal(found);
  if (!distrust.trusted()) return reportCannotRecover(shown, distrust);
  fileSystem().removeIn(found.folder.get(), baseOf(path));
  diagnostics() << "-- Removed the unfinished journal of '" << Printable{name}
                << "': its run had changed nothing yet.\n";
  return kSuccess;
}

// The run's journals agree on what the run is, and they all are one user's.
bool sameRun(const FoundJournal& journal, const FoundJournal& first) {
  const JournalRecord& a = journal.record;
  const JournalRecord& b = first.record;
  return a.runId == b.runId && a.commitMark == b.commitMark && a.journals == b.journals &&
         journal.status.owner == first.status.owner;
}

// What the first journal says of its run names only the tool's own names:
// journals, and a commit mark named after the first of them.
Distrust judgeRunNames(const FoundJournal& first) {
  const JournalRecord& record = first.record;
  for (const std::string& path : record.journals) {
    if (!hasJournalNameForm(path)) {
      return {std::string("it lists '") += path + "', which is no name of a journal", true, true,
              first.status.owner};
    }
  }
  if (record.journals.empty() || record.commitMark != record.journals.front() + kCommitSuffix) {
    return {"its commit mark is not named after its run's first journal", true, true,
            first.status.owner};
  }
  // Under the mark, the journal it was is listed (judgeJournalName saw to it).
  bool listed = first.path == record.commitMark ||
                std::find(record.journals.begin(), record.journals.end(), first.path) !=
                    record.journals.end();
  if (!listed) return {"it is not one of its own run's journals", true, true, first.status.owner};
  return {};
}

// Every journal of the run that is still there, each trusted for its own
// file, in the order the run wrote them.
ResultCode loadRun(FoundJournal first, const std::string& name, std::vector<RunMember>& run) {
  if (Distrust distrust = judgeRunNames(first); !distrust.trusted()) {
    return reportCannotRecover(shownBeside(first.path, name), distrust);
  }
  const std::vector<std::string> paths = first.record.journals;
  const std::string firstPath = first.path;
  const std::string mark = first.record.commitMark;
  FoundJournal firstJournal = std::move(first);
  for (const std::string& path : paths) {
    bool isFirst = path == firstPath || (firstPath == mark && path == paths.front());
    if (isFirst) {
      if (firstJournal.file.isOpen()) run.push_back(RunMember{std::move(firstJournal), {}, {}, false});
      continue;
    }
    FoundJournal journal;
    bool missing = false;
    Distrust distrust = openTrusted(path, {}, journal, missing);
    if (missing && path == paths.front()) {
      journal = {};
      distrust = openTrusted(mark, {}, journal, missing);
    }
    if (missing) continue;  // its file was finished before the run stopped
    // Only the journal found for the file named is reported as one to
    // remove: a forged one may list any file of the user's.
    if (!distrust.trusted()) {
      std::string reason = std::string("its run's journal '") += journal.path;
      reason += "' cannot be trusted: ";
      reason += distrust.reason;
      return report(kCannotRecover, {shownBeside(firstPath, name), reason});
    }
    const FoundJournal& reference = run.empty() ? firstJournal : run.front().journal;
    if (!sameRun(journal, reference)) {
      return report(kCannotRecover,
                    {shownBeside(journal.path, name), "it is the journal of another run"});
    }
    run.push_back(RunMember{std::move(journal), {}, {}, false});
  }
  return kSuccess;
}

// A copy's temporary is one the tool names, beside the copy.
bool temporaryBesideCopy(const JournalRecord& record) {
  std::string base = baseOf(record.temporary);
  return base.starts_with(kTemporaryPrefix) && base.ends_with(kTemporarySuffix) &&
         base.size() > kTemporaryPrefix.size() + kTemporarySuffix.size() &&
         record.temporary == folderOf(record.file) + "/" + base;
}

Distrust fileGone(const RunMember& member) {
  return {"another file is there now under its name", true, true, member.journal.status.owner};
}

// A copy's file and temporary: the temporary is the run's own, and the
// file is the one the copy replaces while the copy is not in place.
Distrust checkCopy(RunMember& member) {
  const JournalRecord& record = member.journal.record;
  if (!temporaryBesideCopy(record)) {
    return {std::string("its temporary file '") += record.temporary +
                "' is no name welpor makes beside the copy",
            true, true, member.journal.status.owner};
  }
  FileSystem& files = fileSystem();
  SysResult<Handle> opened =
      files.openIn(member.fileFolder.get(), baseOf(record.temporary), OpenMode::kReadOnlyNoLink, 0);
  if (opened.failed() && opened.error == ENOENT) return {};
  Distrust notTheRuns{std::string("its temporary file '") += record.temporary + "' is not its run's",
                      true, true, member.journal.status.owner};
  if (opened.error == ELOOP) return notTheRuns;
  if (opened.failed()) return {"its temporary file cannot be opened"};
  FileHandle temporary(opened.value, false);
  SysResult<FileStatus> status = files.statusOf(temporary.get());
  if (status.failed() || !status.value.regular || status.value.owner != member.journal.status.owner) {
    return notTheRuns;
  }
  member.temporaryThere = true;
  // Before it is put in place, a copy that replaces leaves the old file.
  if (!record.replaces) return {};
  SysResult<FileStatus> file = files.status(record.file);
  bool same = !file.failed() && file.value.device == record.device && file.value.inode == record.inode;
  return same ? Distrust{} : fileGone(member);
}

// A file patched in place is the one the journal names, as far as the run
// could have left it; rolled back, it stays open for writing.
Distrust checkInPlace(RunMember& member, bool forward) {
  const JournalRecord& record = member.journal.record;
  bool writing = !forward && !record.created;
  SysResult<Handle> opened =
      fileSystem().openIn(member.fileFolder.get(), baseOf(record.file),
                          writing ? OpenMode::kReadWriteNoLink : OpenMode::kReadOnlyNoLink, 0);
  if (opened.failed() && opened.error == ENOENT && record.created) return {};
  if (opened.failed() && opened.error != ENOENT && opened.error != ELOOP) {
    reportSystemError("welpor", opened.error);
    return {"its file cannot be opened"};
  }
  if (opened.failed()) return fileGone(member);
  member.target = FileHandle(opened.value, writing);
  SysResult<FileStatus> status = fileSystem().statusOf(opened.value);
  bool same = !status.failed() && status.value.device == record.device &&
              status.value.inode == record.inode && status.value.size >= record.originalSize;
  if (!same) {
    member.target.discard();
    return fileGone(member);
  }
  if (!writing) member.target.close();
  return {};
}

Distrust checkMember(RunMember& member, bool forward) {
  const JournalRecord& record = member.journal.record;
  SysResult<Handle> folder = fileSystem().openFolder(folderOf(record.file));
  // A copy whose folder the run had still to make has nothing there yet.
  bool folderToMake = record.kind == JournalKind::kCopy && !record.madeFolders.empty();
  if (folder.failed() && folder.error == ENOENT && folderToMake) return {};
  if (folder.failed() && folder.error == ENOENT) return fileGone(member);
  if (folder.failed()) return {"the folder of its file cannot be opened"};
  member.fileFolder = FileHandle(folder.value, false);
  return record.kind == JournalKind::kCopy ? checkCopy(member) : checkInPlace(member, forward);
}

ErrorNumber rollBack(RunMember& member, const std::string& name) {
  FileSystem& files = fileSystem();
  DiagnosticStream& out = diagnostics();
  const JournalRecord& record = member.journal.record;
  if (record.kind == JournalKind::kCopy) {
    if (!member.temporaryThere) return 0;
    ErrorNumber error = files.removeIn(member.fileFolder.get(), baseOf(record.temporary));
    if (error != 0 && error != ENOENT) return error;
    if (error == 0) {
      out << "-- Removed '" << Printable{shownName(record.temporary, name)}
          << "', the temporary file of the unfinished copy '" << Printable{shownName(record.file, name)}
          << "'.\n";
    }
    return 0;
  }
  if (record.created) {
    ErrorNumber error = files.removeIn(member.fileFolder.get(), baseOf(record.file));
    if (error != 0 && error != ENOENT) return error;
    if (error == 0) {
      out << "-- Removed '" << Printable{shownName(record.file, name)} << "', which the run had created.\n";
    }
    return 0;
  }
  bool changed = false;
  ErrorNumber error = putBackThrough(member.target.get(), record, changed);
  if (error != 0) {
    member.target.discard();
    return error;
  }
  if (ErrorNumber closed = member.target.close()) return closed;
  out << "-- Restored '" << Printable{shownName(record.file, name)} << "' as it was.\n";
  return 0;
}

ErrorNumber rollForward(RunMember& member, const std::string& name) {
  const JournalRecord& record = member.journal.record;
  if (record.kind != JournalKind::kCopy || !member.temporaryThere) return 0;
  FileSystem& files = fileSystem();
  Handle folder = member.fileFolder.get();
  if (ErrorNumber error =
          files.renameIn(folder, baseOf(record.temporary), baseOf(record.file), !record.replaces)) {
    return error;
  }
  if (ErrorNumber error = files.syncFolder(folder)) return error;
  diagnostics() << "-- Put the copy '" << Printable{shownName(record.file, name)} << "' in place.\n";
  return 0;
}

// The ".new" twin of the journal name `path`, in the folder `folder`: a run
// stopped while writing it leaves it, and it goes when it is the run's.
void removeUnsealedTwin(Handle folder, const std::string& path, std::uint32_t owner) {
  FoundJournal twin;
  SysResult<Handle> opened =
      fileSystem().openIn(folder, baseOf(path) + kNewSuffix, OpenMode::kReadOnlyNoLink, 0);
  if (opened.failed()) return;
  twin.file = FileHandle(opened.value, false);
  SysResult<FileStatus> status = fileSystem().statusOf(opened.value);
  if (status.failed() || !status.value.regular || status.value.owner != owner) return;
  twin.status = status.value;
  if (judgeUnsealedJournal(twin).trusted()) fileSystem().removeIn(folder, baseOf(path) + kNewSuffix);
}

// Removes the run's journals, each through its folder, and the unfinished
// twins of the run's journals in those folders.
void removeRunFiles(std::vector<RunMember>& run) {
  FileSystem& files = fileSystem();
  const JournalRecord& record = run.front().journal.record;
  std::uint32_t owner = run.front().journal.status.owner;
  const RunMember* marked = nullptr;
  for (RunMember& member : run) {
    if (atMark(member)) {
      marked = &member;
      continue;
    }
    files.removeIn(member.journal.folder.get(), baseOf(member.journal.path));
  }
  for (const std::string& path : record.journals) {
    for (const RunMember& member : run) {
      if (folderOf(member.journal.path) != folderOf(path)) continue;
      removeUnsealedTwin(member.journal.folder.get(), path, owner);
      break;
    }
  }
  // Last: while the mark is there, a recovery stopped half-way goes forward.
  if (marked != nullptr) {
    files.removeIn(marked->journal.folder.get(), baseOf(marked->journal.path));
    files.syncFolder(marked->journal.folder.get());
  } else {
    files.syncFolder(run.front().journal.folder.get());
  }
}

// A run rolled back leaves no folder it made: those still empty once its
// files and journals are gone go too, the innermost first.
void removeFoldersMade(const std::vector<RunMember>& run, const std::string& name) {
  std::vector<std::string> folders;
  for (const RunMember& member : run) {
    for (const std::string& folder : member.journal.record.madeFolders) folders.push_back(folder);
  }
  std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
    return a.size() > b.size() || (a.size() == b.size() && a < b);
  });
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  FileSystem& files = fileSystem();
  for (const std::string& folder : folders) {
    SysResult<Handle> parent = files.openFolder(folderOf(folder));
    if (parent.failed()) continue;
    FileHandle held(parent.value, false);
    if (files.removeFolderIn(held.get(), baseOf(folder)) != 0) continue;
    diagnostics() << "-- Removed the folder '" << Printable{shownName(folder, name)}
                  << "', which the run had made.\n";
  }
}

}  // namespace

ResultCode recoverRun(const std::string& name) {
  SysResult<LeftJournal> found = journalLeftFor(name);
  if (found.failed()) {
    reportSystemError("welpor", found.error);
    return report(kUnknownFile, {name});
  }
  const std::string& left = found.value.path;
  const std::string& file = found.value.file;
  if (left.empty()) {
    diagnostics() << "-- No unfinished run on '" << Printable{name} << "'.\n";
    return kSuccess;
  }
  if (endsWith(left, kNewSuffix)) return removeUnsealed(name, left);
  FoundJournal first;
  bool missing = false;
  if (Distrust distrust = openTrusted(left, file, first, missing); !distrust.trusted()) {
    return reportCannotRecover(shownBeside(left, name), distrust);
  }
  std::vector<RunMember> run;
  if (ResultCode code = loadRun(std::move(first), name, run)) return code;
  if (run.empty()) return kSuccess;
  bool forward = std::any_of(run.begin(), run.end(), atMark);
  for (RunMember& member : run) {
    if (Distrust distrust = checkMember(member, forward); !distrust.trusted()) {
      // A member checked before this one may hold its file open for writing.
      for (RunMember& other : run) other.target.discard();
      return reportCannotRecover(shownBeside(member.journal.path, name), distrust);
    }
  }
  diagnostics() << (forward ? "-- Finishing" : "-- Rolling back") << " the unfinished run on '"
                << Printable{name} << "'.\n";
  for (RunMember& member : run) {
    ErrorNumber error = forward ? rollForward(member, name) : rollBack(member, name);
    if (error != 0) {
      for (RunMember& other : run) other.target.discard();
      reportSystemError("welpor", error);
      return report(kCannotRecover,
                    {shownBeside(member.journal.path, name), "its file cannot be finished"});
    }
  }
  removeRunFiles(run);
  if (!forward) removeFoldersMade(run, name);
  return kSuccess;
}

}  // namespace welpor
