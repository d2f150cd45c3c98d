#include "run/run_journal.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <map>
#include <new>
#include <string_view>

#include "core/diagnostic_stream.h"
#include "core/messages.h"
#include "rehearsal/pass_record.h"
#include "core/report.h"
#include "platform/file_handle.h"
#include "platform/path_parts.h"
#include "platform/signal_cleanup.h"
#include "run/joined_spans.h"
#include "run/original_reader.h"
#include "run/journal_trust.h"
#include "run/lock_wait.h"
#include "run/pending_copies.h"

namespace welpor {
namespace {

constexpr unsigned kJournalPermissions = 0600;
constexpr unsigned kNewFilePermissions = 0666;  // before the umask, as a '!' target is made

}  // namespace

RunJournal& runJournal(PatchJob& job) {
  if (!job.run.journal) job.run.journal = std::make_shared<RunJournal>();
  return *job.run.journal;
}

const RunJournal& runJournal(const PatchJob& job) {
  static const RunJournal kNone;
  return job.run.journal ? *job.run.journal : kNone;
}

bool fileExists(const std::string& name) {
  SysResult<FileStatus> status = fileSystem().status(name);
  return !status.failed() || status.error != ENOENT;
}

namespace {

// The bytes of a file the writing pass writes in place, before it does.
struct PlannedFile {
  std::string name;
  JournalKind kind = JournalKind::kInPlace;
  bool createIfMissing = false;
  // The first pass's sections that write it, whose writes the journal
  // guards: referred to, not copied, as they may be many.
  std::vector<const PassRecord::Section*> sections;
};

// The files the first pass found that the writing pass writes, each once,
// in the order first met.
// A file whose identity cannot be learnt cannot be told from the others: it
// is noted in `unknown` and ends the planning.
std::vector<PlannedFile> plannedFiles(PatchJob& job, std::string& unknown, ErrorNumber& error) {
  std::vector<PlannedFile> files;
  std::map<std::string, std::size_t> byKey;
  auto entry = [&](const std::string& key, const std::string& name, JournalKind kind) -> PlannedFile& {
    auto [found, added] = byKey.emplace(key, files.size());
    if (added) files.push_back({name, kind, false, {}});
    return files[found->second];
  };
  for (const PassRecord::Section& section : firstPassOf(job.run).sections) {
    if (section.target.empty()) continue;
    if (!section.copy.empty()) {
      // A copy replaces its name, a link there included: keyed as its
      // journal is named, never by where a link leads.
      SysResult<std::string> copy = journaledName(section.copy, JournalKind::kCopy);
      if (copy.failed()) {
        unknown = section.copy;
        error = copy.error;
        return files;
      }
      entry("copy " + copy.value, section.copy, JournalKind::kCopy);
      continue;
    }
    if (section.onEarlierCopy || (section.writes.empty() && !section.createIfMissing)) continue;
    SysResult<FileStatus> status = fileSystem().status(section.target);
    if (status.failed() && status.error != ENOENT) {
      unknown = section.target;
      error = status.error;
      return files;
    }
    // A '!' section that writes nothing only makes its target, if missing.
    if (section.writes.empty() && !status.failed()) continue;
    SysResult<std::string> whole = fileSystem().canonicalPath(section.target);
    if (status.failed() && whole.failed()) {
      unknown = section.target;
      error = whole.error;
      return files;
    }
    std::string key = status.failed() ? "name " + whole.value
                                      : "file " + std::to_string(status.value.device) + ":" +
                                            std::to_string(status.value.inode);
    PlannedFile& file = entry(key, section.target, JournalKind::kInPlace);
    file.createIfMissing = file.createIfMissing || section.createIfMissing;
    if (!section.writes.empty()) file.sections.push_back(&section);
  }
  return files;
}

// Room for exactly the ranges of `spans`: the journal of many writes is
// kept to the end of the run, and with it any spare room.
void reserveRanges(OriginalRanges& ranges, const JoinedSpans& spans, std::int64_t size) {
  std::size_t count = 0;
  std::size_t bytes = 0;
  spans.forEach(size, [&](std::int64_t, std::int64_t length) {
    ++count;
    bytes += static_cast<std::size_t>(length);
  });
  ranges.reserve(count, bytes);
}

// The file the first pass read under some name, as it stood then: a file
// renamed over the name since is not it, nor one written since.
bool readByTheFirstPass(const std::vector<PassRecord::FileRead>& reads, const FileStatus& now) {
  return std::any_of(reads.begin(), reads.end(), [&](const PassRecord::FileRead& read) {
    return read.existed && read.status.sameFileAs(now) && now.unchangedFrom(read.status);
  });
}

// Opens the file for writing, once for the whole writing pass, and reads
// the original bytes of every range the run changes. `replaced` tells of a
// file that is not the one the first pass read.
ErrorNumber readOriginalBytes(JournalMember& member, const PlannedFile& planned,
                              const std::vector<PassRecord::FileRead>& reads, bool& replaced) {
  JournalRecord& record = member.record;
  FileSystem& files = fileSystem();
  SysResult<Handle> opened = files.open(planned.name, OpenMode::kReadWrite, 0);
  if (opened.failed()) return opened.error;
  auto kept = std::make_shared<FileHandle>(opened.value, true);
  FileHandle& file = *kept;
  SysResult<FileStatus> status = files.statusOf(file.get());
  SysResult<std::int64_t> size = files.seek(file.get(), 0, Whence::kEnd);
  if (status.failed() || size.failed()) {
    file.discard();
    return status.failed() ? status.error : size.error;
  }
  if (!readByTheFirstPass(reads, status.value)) {
    file.discard();
    replaced = true;
    return 0;
  }
  record.device = status.value.device;
  record.inode = status.value.inode;
  record.originalSize = size.value;
  JoinedSpans spans(planned.sections);
  reserveRanges(record.ranges, spans, size.value);
  OriginalReader reader(file.get(), record.ranges);
  spans.forEach(size.value, [&](std::int64_t at, std::int64_t length) { reader.take(at, length); });
  ErrorNumber error = reader.finish();
  if (error != 0) {
    file.discard();
    return error;
  }
  member.file = std::move(kept);
  return 0;
}

// Has a signal remove `name`, a file the run made, from the folder the run
// holds for it, whatever the name leads to by then.
ErrorNumber rememberMadeName(const std::string& name, bool (*remember)(const std::string&, int)) {
  SysResult<Handle> folder = fileSystem().openFolder(folderOf(name));
  if (folder.failed()) return folder.error;
  bool remembered = remember(name, folder.value);
  fileSystem().close(folder.value);
  return remembered ? 0 : EMFILE;
}

// A missing '!' target is made now, empty, so that its journal can name
// the file; a failed run removes it again.
ErrorNumber createTarget(JournalMember& member, const PlannedFile& planned) {
  JournalRecord& record = member.record;
  SysResult<Handle> folder = fileSystem().openFolder(folderOf(planned.name));
  if (folder.failed()) return folder.error;
  FileHandle heldFolder(folder.value, false);
  std::shared_ptr<FileHandle> file;
  {
    // Made and remembered at once: a signal in between would leave it.
    SignalsHeld held;
    SysResult<Handle> made = fileSystem().open(planned.name, OpenMode::kCreateNew, kNewFilePermissions);
    if (made.failed()) return made.error;
    file = std::make_shared<FileHandle>(made.value, true);
    if (!rememberTemporary(planned.name, folder.value)) {
      file->discard();
      fileSystem().remove(planned.name);
      return EMFILE;
    }
  }
  record.created = true;
  member.file = file;
  SysResult<FileStatus> status = fileSystem().statusOf(file->get());
  if (status.failed()) return status.error;  // the failed run removes it
  record.device = status.value.device;
  record.inode = status.value.inode;
  return 0;
}

ErrorNumber describeCopy(JournalRecord& record, JournalMember& member) {
  member.temporary = freshTemporaryName(member.name);
  record.temporary = folderOf(record.file) + "/" + baseOf(member.temporary);
  SysResult<bool> taken = nameTaken(member.name);
  if (taken.failed()) return taken.error;
  record.replaces = taken.value;
  if (!record.replaces) return 0;
  // The file it replaces, by which a recovery knows it is still there; a
  // link that leads nowhere has none.
  SysResult<FileStatus> existing = fileSystem().status(member.name);
  if (existing.failed() && existing.error != ENOENT) return existing.error;
  if (!existing.failed()) {
    record.device = existing.value.device;
    record.inode = existing.value.inode;
  }
  return 0;
}

// Makes the folders of `folder` that are missing, each for its owner alone.
ErrorNumber makeFolders(const std::string& folder) {
  if (folder.empty() || folder == "/" || fileExists(folder)) return 0;
  if (ErrorNumber error = makeFolders(folderOf(folder))) return error;
  ErrorNumber error = fileSystem().makeFolder(folder);
  return error == EEXIST ? 0 : error;
}

// Opens the ".new" journal of `member`, beside its file where it can be,
// and locks it. EEXIST means another run's journal is at `taken`.
ErrorNumber openJournal(JournalMember& member, std::string& taken) {
  JournalPlaces places = journalPlaces(member.record.file, member.record.kind);
  ErrorNumber error = ENAMETOOLONG;
  for (const std::string& place : {places.beside, places.perUser}) {
    if (place.empty()) continue;
    if (place == places.perUser && makeFolders(perUserFolder()) != 0) continue;
    // Locked before it takes its name: another run that finds it finds it
    // locked, and waits for this run.
    SysResult<TemporaryFile> made = TemporaryFile::create(
        place, {kJournalPermissions, baseOf(place) + std::string(kNewSuffix), true});
    error = made.error;
    if (made.failed()) {
      if (error != EEXIST) continue;
      taken = place + kNewSuffix;
      return error;
    }
    member.journal = place;
    // The handle that writes the journal holds its lock to the run's end.
    member.lock = std::make_shared<FileHandle>(made.value.takeHandle(), true);
    member.sealing = std::move(made.value);
    return 0;
  }
  return error;
}

ErrorNumber writeAll(Handle handle, std::string_view bytes) {
  SysResult<long> written = fileSystem().write(handle, bytes.data(), bytes.size());
  if (written.value == static_cast<long>(bytes.size())) return 0;
  return written.error != 0 ? written.error : EIO;
}

// Writes the journal's bytes, makes them durable and gives them their own
// name: a journal under its own name is always whole.
ErrorNumber sealJournal(const Options& options, JournalMember& member) {
  ErrorNumber error = writeAll(member.lock->get(), encodeJournal(member.record));
  if (error == 0 && options.sync) error = fileSystem().sync(member.lock->get());
  if (error != 0) return error;
  // A signal finds the journal under one of its two names, never neither.
  SignalsHeld held;
  SysResult<bool> sealed = member.sealing.commit(
      Existing::kKeep, durabilityOf(options));
  member.sealed = sealed.value;
  if (!sealed.value) return sealed.error;
  ErrorNumber remembered = rememberMadeName(member.journal, rememberJournal);
  return sealed.error != 0 ? sealed.error : remembered;
}

void closeJournalLock(JournalMember& member) {
  if (member.lock) member.lock->discard();
  member.lock.reset();
}

// Removes every journal of the run, finished or not, and forgets them.
// Only a journal this run sealed is removed by its name: a file there
// otherwise is another run's. The locks are let go of unless `keepLocks`:
// the commit mark, the first journal under another name, stays locked
// until it goes, so that no run takes it for a killed run's.
void removeJournals(RunJournal& journal, bool keepLocks = false) {
  for (JournalMember& member : journal.members) {
    if (member.journal.empty()) continue;
    if (member.sealed) fileSystem().remove(member.journal);
    member.sealing.discard();
    forgetJournal(member.journal);
    if (!keepLocks) closeJournalLock(member);
  }
}

// Removes the '!' targets the run made, and forgets them.
void removeCreatedTargets(RunJournal& journal, bool announce) {
  for (JournalMember& member : journal.members) {
    if (!member.record.created) continue;
    fileSystem().remove(member.name);
    forgetTemporary(member.name);
    if (announce && member.touched) {
      diagnostics() << "-- Removed '" << Printable{member.name} << "', which the run had created.\n";
    }
  }
}

// A run that fails has no use for the handles of its files but to put them
// back, which is done by now.
void discardJournaledFiles(RunJournal& journal) {
  for (JournalMember& member : journal.members) {
    if (member.file) member.file->discard();
    member.file.reset();
  }
}

// The member whose journal is the run's first, which becomes the mark.
JournalMember* firstJournal(RunJournal& journal) {
  for (JournalMember& member : journal.members) {
    if (!member.journal.empty()) return &member;
  }
  return nullptr;
}

// A run still going holds its journal's lock, and is waited for as any
// locked file: a journal still held after the wait, or gone meanwhile (its
// run finished, and removed it while this run waited), is a run's still
// going; one still there and free is a killed run's.
bool heldByARunStillGoing(const std::string& path) {
  FileSystem& files = fileSystem();
  SysResult<Handle> opened = files.open(path, OpenMode::kReadOnlyNoLink, 0);
  if (opened.failed()) return opened.error == ENOENT;
  FileHandle file(opened.value, false);
  if (files.lock(file.get(), false, kLockWaitMilliseconds) == EWOULDBLOCK) return true;
  SysResult<FileStatus> held = files.statusOf(file.get());
  SysResult<FileStatus> there = files.status(path);
  return held.failed() || there.failed() || !held.value.sameFileAs(there.value);
}

ResultCode failJournals(PatchJob& job, ResultCode code) {
  discardJournaledFiles(runJournal(job));
  removeJournals(runJournal(job));
  removeCreatedTargets(runJournal(job), false);
  removeMadeFolders(runJournal(job).madeFolders, false);
  forgetRestores();
  runJournal(job) = {};
  return code;
}

std::string newRunId() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::to_string(::getpid()) + "-" +
         std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

ErrorNumber describeMember(JournalMember& member, const PlannedFile& file,
                           const std::vector<PassRecord::FileRead>& reads, bool& replaced) {
  // A journal names its file by its whole name, for a recovery run from
  // anywhere; a name that cannot be made whole cannot be journaled.
  SysResult<std::string> whole = journaledName(file.name, file.kind);
  if (whole.failed()) return whole.error;
  member.record.file = whole.value;
  if (file.kind == JournalKind::kCopy) return describeCopy(member.record, member);
  SysResult<FileStatus> status = fileSystem().status(file.name);
  if (status.failed() && status.error != ENOENT) return status.error;
  if (file.createIfMissing && status.failed()) return createTarget(member, file);
  return readOriginalBytes(member, file, reads, replaced);
}

// Describes each planned file in its journal record: its original bytes, or
// its copy's temporary name.
ResultCode describeMembers(PatchJob& job, const std::vector<PlannedFile>& planned) {
  RunJournal& journal = runJournal(job);
  for (const PlannedFile& file : planned) {
    JournalMember member;
    member.name = file.name;
    member.record.kind = file.kind;
    member.record.runId = journal.runId;
    bool replaced = false;
    ErrorNumber error = describeMember(member, file, firstPassOf(job.run).filesRead, replaced);
    journal.members.push_back(std::move(member));
    if (replaced) return report(kFileChangedBetweenPasses, {file.name});
    if (error != 0) {
      reportSystemError("welpor", error);
      return report(kUnableToOpenTarget, {file.name});
    }
  }
  return kSuccess;
}

void announceNoJournal(const JournalMember& member) {
  diagnostics() << "-- No journal could be written for '" << Printable{member.name}
                << "': a run killed part-way may leave it part-written.\n";
}

// Another run's journal is at a name this run's journal needs: it is left
// as it is, and the file is in use or an unfinished run's.
ResultCode reportAnotherRunsJournal(const std::string& name, const std::string& path) {
  if (heldByARunStillGoing(path)) return report(kFileInUse, {name});
  return report(kUnfinishedRun, {name, name});
}

ResultCode reportFolderNotMade(ErrorNumber error, const std::string& folder) {
  reportSystemError("welpor", error);
  return report(kUnableToMakeFolder, {folder});
}

// The folders of the '!' targets patched in place that the run makes: each
// is made empty before its journal, which records which file it is.
ResultCode makeFoldersOfCreatedTargets(PatchJob& job, const std::vector<PlannedFile>& planned) {
  std::vector<std::string> created;
  for (const PlannedFile& file : planned) {
    if (file.kind == JournalKind::kInPlace && file.createIfMissing) created.push_back(plainPath(file.name));
  }
  std::string failed;
  ErrorNumber error = makeFolders(runJournal(job).madeFolders, &created, job.options.sync, failed);
  return error == 0 ? kSuccess : reportFolderNotMade(error, failed);
}

// The other folders are made once the journals that name them are written,
// in the per-user folder where the file's own folder is not there yet: a
// run killed at any point leaves a journal by which a recovery removes them.
// (Without a per-user folder, a copy's folders are made before its journal,
// which is then written beside it.)
ResultCode makeRemainingFolders(PatchJob& job) {
  std::string failed;
  ErrorNumber error = makeFolders(runJournal(job).madeFolders, nullptr, job.options.sync, failed);
  return error == 0 ? kSuccess : failJournals(job, reportFolderNotMade(error, failed));
}

ResultCode openJournals(PatchJob& job) {
  RunJournal& journal = runJournal(job);
  for (JournalMember& member : journal.members) {
    std::string taken;
    ErrorNumber error = openJournal(member, taken);
    if (error == ENOENT && !foldersAbove(journal.madeFolders, member.record.file).empty()) {
      std::vector<std::string> file{plainPath(member.name)};
      std::string failed;
      if (ErrorNumber notMade = makeFolders(journal.madeFolders, &file, job.options.sync, failed)) {
        return reportFolderNotMade(notMade, failed);
      }
      error = openJournal(member, taken);
    }
    if (error == EEXIST) return reportAnotherRunsJournal(member.name, taken);
    if (error != 0 && member.lock) {
      reportSystemError("welpor", error);
      return report(kUnableToWriteJournal, {member.journal});
    }
    if (error != 0) announceNoJournal(member);
  }
  return kSuccess;
}

}  // namespace

namespace {

// A per-user folder that is not there, or that the user may not look into,
// or that is no folder, holds no journal of the user's runs: they could not
// have written one there either.
bool closedToUs(ErrorNumber error) { return error == ENOENT || error == EACCES || error == ENOTDIR; }

// Whether the per-user folder may hold journals: one look at the folder
// spares six at the names a journal may have there.
SysResult<bool> perUserFolderIsOpen() {
  std::string folder = perUserFolder();
  if (folder.empty()) return {false, 0};
  SysResult<FileStatus> status = fileSystem().status(folder);
  if (!status.failed()) return {true, 0};
  return {false, closedToUs(status.error) ? 0 : status.error};
}

}  // namespace

SysResult<std::string> journaledName(const std::string& name, JournalKind kind) {
  if (kind == JournalKind::kInPlace) return fileSystem().canonicalPath(name);
  SysResult<std::string> folder = fileSystem().canonicalPath(folderOf(name));
  if (folder.failed()) return folder;
  std::string whole = folder.value;
  if (whole.empty() || whole.back() != '/') whole += '/';
  return {whole + baseOf(name), 0};
}

namespace {

// The folders journals may lie in, each opened once for every look at the
// names in it.
class JournalFolders {
 public:
  // What is at a journal's name, a link there included: a run never makes
  // one there, so one found is no journal, and not nothing either.
  SysResult<FileStatus> whatIsAt(const std::string& path) {
    std::string folder = folderOf(path);
    auto held = open_.find(folder);
    if (held == open_.end()) {
      SysResult<Handle> opened = fileSystem().openFolder(folder);
      if (opened.failed()) return {{}, opened.error};
      held = open_.emplace(folder, std::make_unique<FileHandle>(opened.value, false)).first;
    }
    return fileSystem().statusIn(held->second->get(), baseOf(path), false);
  }

 private:
  std::map<std::string, std::unique_ptr<FileHandle>> open_;
};

}  // namespace

SysResult<LeftJournal> journalLeftFor(const std::string& name) {
  SysResult<bool> perUserOpen = perUserFolderIsOpen();
  if (perUserOpen.failed()) return {{}, perUserOpen.error};
  JournalFolders folders;
  for (JournalKind kind : {JournalKind::kInPlace, JournalKind::kCopy}) {
    SysResult<std::string> file = journaledName(name, kind);
    if (file.failed()) return {{}, file.error};
    JournalPlaces places = journalPlaces(file.value, kind);
    if (!perUserOpen.value) places.perUser.clear();
    for (const std::string& place : {places.beside, places.perUser}) {
      if (place.empty()) continue;
      for (const char* suffix : {"", kCommitSuffix, kNewSuffix}) {
        SysResult<FileStatus> status = folders.whatIsAt(place + suffix);
        if (!status.failed()) return {{place + suffix, file.value}, 0};
        bool inClosedFolder = place == places.perUser && closedToUs(status.error);
        if (status.error != ENOENT && !inClosedFolder) return {{}, status.error};
      }
    }
  }
  return {};
}

namespace {

// Whether the file at `path`, a journal name of `file`, is one a recovery
// may act on; a run that is still going, or a file that cannot be read
// now, is no reason to remove it.
Distrust judgeLeftJournal(const std::string& path, const std::string& file) {
  FoundJournal found;
  bool missing = false;
  Distrust distrust = openJournalFile(path, false, found, missing);
  if (missing || !distrust.trusted()) return distrust;
  if (path.ends_with(kNewSuffix)) return judgeUnsealedJournal(found);
  distrust = readJournalRecord(found);
  return distrust.trusted() ? judgeJournalOf(found, file) : distrust;
}

}  // namespace

ResultCode refuseUnfinishedRun(PatchJob& job, const std::string& name) {
  if (!job.pass.isFirst()) return kSuccess;
  // Where the journals would be cannot be told: the file is not known to be free.
  SysResult<LeftJournal> left = journalLeftFor(name);
  if (left.failed()) {
    reportSystemError("welpor", left.error);
    return report(kUnknownFile, {name});
  }
  if (left.value.path.empty()) return kSuccess;
  // A copy not made yet has no lock of its own: its journal's tells.
  if (heldByARunStillGoing(left.value.path)) return report(kFileInUse, {name});
  Distrust distrust = judgeLeftJournal(left.value.path, left.value.file);
  if (distrust.removable) return reportUntrustedJournal(name, left.value.path, distrust);
  return report(kUnfinishedRun, {name, name});
}

namespace {

// A run without syncs whose one write is a single call of at most a page,
// within one page of the one file it patches in place and growing nothing,
// cannot be left half-written by a kill: the call makes the whole change or
// none. Its original bytes are kept in memory only, to be written back if
// anything after the write fails or a signal stops the run.
bool needsNoJournalOnDisk(const Options& options, const std::vector<PlannedFile>& planned,
                          const RunJournal& journal) {
  constexpr std::int64_t kPage = 4096;
  if (options.sync || planned.size() != 1 || journal.members.size() != 1) return false;
  const PlannedFile& file = planned.front();
  const JournalRecord& record = journal.members.front().record;
  if (file.kind != JournalKind::kInPlace || record.created || file.sections.size() != 1 ||
      file.sections.front()->writes.size() != 1) {
    return false;
  }
  const WriteRecord& write = file.sections.front()->writes[0];
  return write.length > 0 && write.length <= kPage && write.at / kPage == (write.at + write.length - 1) / kPage &&
         write.at + write.length <= record.originalSize;
}

// A signal puts back the files patched in place, journaled or not.
void rememberRestores(const RunJournal& journal) {
  for (const JournalMember& member : journal.members) {
    if (member.record.kind == JournalKind::kInPlace && !member.record.created) {
      rememberRestore(member.file->get(), member.record.ranges, member.record.originalSize);
    }
  }
}

ResultCode writeEveryJournal(PatchJob& job) {
  RunJournal& journal = runJournal(job);
  journal = {};
  journal.runId = newRunId();
  SysResult<std::vector<MadeFolder>> folders = foldersToMake(firstPassOf(job.run).foldersToMake);
  if (folders.failed()) return reportFolderNotMade(folders.error, firstPassOf(job.run).foldersToMake.front());
  journal.madeFolders = std::move(folders.value);
  std::string unknown;
  ErrorNumber error = 0;
  std::vector<PlannedFile> planned = plannedFiles(job, unknown, error);
  if (!unknown.empty()) {
    reportSystemError("welpor", error);
    return report(kUnknownFile, {unknown});
  }
  if (planned.empty()) return kSuccess;
  if (ResultCode code = makeFoldersOfCreatedTargets(job, planned)) return failJournals(job, code);
  if (ResultCode code = describeMembers(job, planned)) return failJournals(job, code);
  for (JournalMember& member : journal.members) {
    member.record.madeFolders = foldersAbove(journal.madeFolders, member.record.file);
  }
  if (needsNoJournalOnDisk(job.options, planned, journal)) {
    rememberRestores(journal);
    return kSuccess;
  }
  if (ResultCode code = openJournals(job)) return failJournals(job, code);
  std::vector<std::string> names;
  for (const JournalMember& member : journal.members) {
    if (!member.journal.empty()) names.push_back(member.journal);
  }
  if (names.empty()) {
    rememberRestores(journal);
    return kSuccess;
  }
  journal.commitMark = names.front() + kCommitSuffix;
  for (JournalMember& member : journal.members) {
    if (member.journal.empty()) continue;
    member.record.commitMark = journal.commitMark;
    member.record.journals = names;
    // A journal that cannot be written (a full disk) is done without: the
    // run can still undo itself, only not after a crash.
    ErrorNumber sealError = sealJournal(job.options, member);
    if (sealError == EEXIST && !member.sealed) {
      return failJournals(job, reportAnotherRunsJournal(member.name, member.journal));
    }
    if (sealError != 0) {
      if (member.sealed) fileSystem().remove(member.journal);
      forgetJournal(member.journal);
      member.sealing.discard();
      closeJournalLock(member);
      member.journal.clear();
      announceNoJournal(member);
    }
  }
  // Without a journal there is nothing for a commit mark to commit.
  bool anySealed = std::any_of(journal.members.begin(), journal.members.end(),
                               [](const JournalMember& member) { return !member.journal.empty(); });
  if (!anySealed) journal.commitMark.clear();
  // Another run making the same file may be committing under the same mark
  // (its first journal took the mark's name, so that this run's could take
  // the journal's): this run waits for it, and then does not go on.
  if (anySealed && fileExists(journal.commitMark)) {
    const JournalMember& first = *firstJournal(journal);
    return failJournals(job, reportAnotherRunsJournal(first.name, journal.commitMark));
  }
  rememberRestores(journal);
  return kSuccess;
}

}  // namespace

ResultCode writeJournals(PatchJob& job) {
  // An allocation that fails part-way leaves no journal half made, nor a
  // created target, for the caller that reports it: nothing was written yet.
  try {
    ResultCode code = writeEveryJournal(job);
    return code ? code : makeRemainingFolders(job);
  } catch (const std::bad_alloc&) {
    failJournals(job, kSuccess);
    throw;
  }
}

std::string plannedTemporary(const PatchJob& job, const std::string& name) {
  std::string plain = plainPath(name);
  for (const JournalMember& member : runJournal(job).members) {
    if (member.record.kind == JournalKind::kCopy && plainPath(member.name) == plain) {
      return member.temporary;
    }
  }
  return {};
}

// By the name as the script wrote it: what it tells (whether to say a file
// was put back) is not worth a call that may fail.
void noteWritingInPlace(PatchJob& job, const std::string& name) {
  std::string plain = plainPath(name);
  for (JournalMember& member : runJournal(job).members) {
    if (member.record.kind == JournalKind::kInPlace && plainPath(member.name) == plain) {
      member.touched = true;
    }
  }
}

std::shared_ptr<FileHandle> journaledFile(const PatchJob& job, const std::string& name) {
  std::string plain = plainPath(name);
  for (const JournalMember& member : runJournal(job).members) {
    if (member.record.kind == JournalKind::kInPlace && member.file && plainPath(member.name) == plain) {
      return member.file;
    }
  }
  return nullptr;
}

namespace {

// The run's first journal takes the commit mark's name: one rename commits
// every file of the run, and the mark, which goes last, is found from the
// file whose journal it was.
// Once renamed, the first journal is the mark: its own name is free, and
// may be another run's journal by the time this run removes its journals.
ErrorNumber writeCommitMark(const Options& options, RunJournal& journal) {
  FileSystem& files = fileSystem();
  JournalMember& first = *firstJournal(journal);
  if (ErrorNumber error = files.rename(first.journal, journal.commitMark, true)) return error;
  first.sealed = false;
  journal.markPlaced = true;
  return options.sync ? files.syncFolderOf(journal.commitMark) : 0;
}

}  // namespace

ErrorNumber putBackInPlace(const std::string& name, const JournalRecord& record, bool& changed) {
  SysResult<Handle> opened = fileSystem().open(name, OpenMode::kReadWrite, 0);
  if (opened.failed()) return opened.error;
  FileHandle file(opened.value, true);
  if (ErrorNumber error = putBackThrough(file.get(), record, changed)) {
    file.discard();
    return error;
  }
  return file.close();
}

ErrorNumber putBackThrough(Handle handle, const JournalRecord& record, bool& changed,
                           bool* shrunk) {
  FileSystem& files = fileSystem();
  // Where another program cut the file short, if it did: the file keeps
  // that end, since bytes put back beyond it would regrow it around a hole.
  std::int64_t cutAt = -1;
  if (shrunk != nullptr) {
    SysResult<std::int64_t> measured = files.seek(handle, 0, Whence::kEnd);
    if (measured.failed()) return measured.error;
    *shrunk = measured.value < record.originalSize;
    if (*shrunk) cutAt = measured.value;
  }
  ErrorNumber error = 0;
  std::string now;
  const OriginalRanges& ranges = record.ranges;
  for (std::size_t i = 0; i < ranges.count(); ++i) {
    std::string_view original = ranges.bytes(i);
    std::int64_t offset = ranges.offset(i);
    if (cutAt >= 0 && offset + static_cast<std::int64_t>(original.size()) > cutAt) {
      changed = true;
      original = original.substr(0, static_cast<std::size_t>(std::max<std::int64_t>(cutAt - offset, 0)));
      if (original.empty()) continue;
    }
    now.assign(original.size(), '\0');
    SysResult<long> read = files.readAt(handle, now.data(), now.size(), ranges.offset(i));
    std::size_t valid = read.value > 0 ? static_cast<std::size_t>(read.value) : 0;
    // Only the bytes between the first and the last that differ are written.
    std::size_t first = 0;
    while (first < valid && now[first] == original[first]) ++first;
    if (first == now.size()) continue;
    std::size_t end = now.size();
    while (end > first && end <= valid && now[end - 1] == original[end - 1]) --end;
    changed = true;
    SysResult<std::int64_t> at =
        files.seek(handle, ranges.offset(i) + static_cast<std::int64_t>(first), Whence::kStart);
    error = at.failed() ? at.error : writeAll(handle, original.substr(first, end - first));
    if (error != 0) break;
  }
  SysResult<std::int64_t> size{};
  if (error == 0) size = files.seek(handle, 0, Whence::kEnd);
  if (error == 0) error = size.error;
  if (error == 0 && size.value > record.originalSize) {
    changed = true;
    error = files.truncate(handle, record.originalSize);
  }
  if (error == 0) error = files.sync(handle);
  return error;
}

namespace {

// At the commit, each file patched in place must still be the file under
// its name: one renamed over it meanwhile (as editors save) took the name,
// and the run is undone in the file it patched. A failed look at the name
// cannot tell, and is taken as a replacement.
ResultCode refuseReplacedFiles(const RunJournal& journal) {
  FileSystem& files = fileSystem();
  for (const JournalMember& member : journal.members) {
    if (!member.file || !member.file->isOpen()) continue;
    SysResult<FileStatus> held = files.statusOf(member.file->get());
    SysResult<FileStatus> named = files.status(member.name);
    if (!held.failed() && !named.failed() && held.value.sameFileAs(named.value)) continue;
    return report(kFileReplacedDuringRun, {member.name, member.name});
  }
  return kSuccess;
}

// The handles of the files patched in place close once the run is over; a
// close that fails is a failure of a run that has already committed.
ResultCode closeJournaledFiles(RunJournal& journal, ResultCode code) {
  for (JournalMember& member : journal.members) {
    if (!member.file) continue;
    ErrorNumber error = member.file.use_count() == 1 ? member.file->close() : 0;
    if (error != 0 && !code) {
      reportSystemError("welpor", error);
      code = report(kUnableToFinishTarget, {member.name});
    }
    member.file.reset();
  }
  return code;
}

}  // namespace

ResultCode commitRun(PatchJob& job) {
  RunJournal& journal = runJournal(job);
  if (ResultCode code = refuseReplacedFiles(journal)) return rollBackRun(job, code);
  if (journal.commitMark.empty()) {
    forgetRestores();
    for (JournalMember& member : journal.members) {
      if (member.record.created) forgetTemporary(member.name);
    }
    ResultCode code =
        commitPendingCopies(job.run.pendingCopies, durabilityOf(job.options), false);
    // Copies not placed are gone, and with them what their folders held.
    if (code) {
      removeMadeFolders(journal.madeFolders, true);
    } else {
      keepMadeFolders(journal.madeFolders);
    }
    noteCommitState(CommitState::kCommitted);
    code = closeJournaledFiles(journal, code);
    journal = {};
    return code;
  }
  // From the mark on the run goes forward: a signal waits for the commit's
  // end, so that it neither undoes half of it nor removes a copy not placed.
  SignalsHeld held;
  if (ErrorNumber error = writeCommitMark(job.options, journal)) {
    reportSystemError("welpor", error);
    return rollBackRun(job, report(kUnableToCommit, {journal.commitMark}));
  }
  forgetRestores();
  for (JournalMember& member : journal.members) {
    if (member.record.created) forgetTemporary(member.name);
  }
  keepMadeFolders(journal.madeFolders);
  bool allPlaced = false;
  ResultCode code =
      commitPendingCopies(job.run.pendingCopies, durabilityOf(job.options), true, &allPlaced);
  noteCommitState(allPlaced ? CommitState::kCommitted : CommitState::kCommittedWithCopiesPending);
  if (!allPlaced) {
    // The journals and the mark stay: a recovery puts the rest in place.
    for (JournalMember& member : journal.members) {
      forgetJournal(member.journal);
      closeJournalLock(member);
    }
    code = closeJournaledFiles(journal, code);
    journal = {};
    return code;
  }
  removeJournals(journal, true);
  fileSystem().remove(journal.commitMark);
  for (JournalMember& member : journal.members) closeJournalLock(member);
  code = closeJournaledFiles(journal, code);
  journal = {};
  return code;
}

ResultCode rollBackRun(PatchJob& job, ResultCode code) {
  RunJournal& journal = runJournal(job);
  // Every file a journal covers is back. A file without one that cannot be
  // put back is reported, but no recovery could help it: the rest of the run
  // is still undone and its journals go, so that no later run is stopped by
  // them without this one having said to recover.
  bool restored = true;
  for (JournalMember& member : journal.members) {
    if (member.record.kind != JournalKind::kInPlace || member.record.created) continue;
    bool changed = false;
    bool shrunk = false;
    ErrorNumber error = member.file && member.file->isOpen()
                            ? putBackThrough(member.file->get(), member.record, changed, &shrunk)
                            : putBackInPlace(member.name, member.record, changed);
    if (error != 0) {
      reportSystemError("welpor", error);
      if (member.journal.empty()) {
        ResultCode failed = report(kUnableToRestoreWithoutJournal, {member.name});
        if (restored) code = failed;
      } else {
        code = report(kUnableToRestore, {member.name, member.name});
        restored = false;
      }
    } else if (shrunk) {
      diagnostics() << "-- Put back what the run wrote in '" << Printable{member.name}
                    << "', but another program cut it short meanwhile: it is not as it was.\n";
    } else if (changed) {
      diagnostics() << "-- Restored '" << Printable{member.name} << "' as it was.\n";
    }
  }
  discardJournaledFiles(journal);
  discardPendingCopies(job.run.pendingCopies);
  if (restored) {
    removeCreatedTargets(journal, true);
    removeJournals(journal, true);
    // A mark whose rename was made but whose folder could not be synced
    // means nothing once every file is back.
    if (journal.markPlaced) fileSystem().remove(journal.commitMark);
    for (JournalMember& member : journal.members) closeJournalLock(member);
    removeMadeFolders(journal.madeFolders, true);
  } else {
    for (JournalMember& member : journal.members) {
      forgetJournal(member.journal);
      closeJournalLock(member);
    }
    keepMadeFolders(journal.madeFolders);
  }
  forgetRestores();
  journal = {};
  return code;
}

}  // namespace welpor
