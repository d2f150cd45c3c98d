/*
 * Passes the tool's file calls on to hostFileSystem() and watches them on the way. A typical call
 * is noted in the trace, checked against the handles now open and the rules of a trial run,
 * charged to the run's fault budget, checked against the names the scratch folder allows, and only
 * then handed to the host. beginRun resets the shared state (counters, trace, map of open handles)
 * and must come before the calls of a run. A broken promise ends in breach, while an injected
 * fault comes back to the tool as an ordinary error and is counted where it ought to make the run
 * fail.
 */
#include "recording_file_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "fuzz_report.h"
#include "platform/path_parts.h"
#include "platform/temporary_file.h"

namespace welpor::fuzz {
namespace {

// Bounds the trace to its first 400 lines, result and failure lines included. Later lines are
// dropped, so a report on a long run shows how it began, not how it ended.
constexpr std::size_t kTraceLimit = 400;

// Gives the words for a mode that appear in the trace and in breach reports.
const char* modeName(OpenMode mode) {
  switch (mode) {
    case OpenMode::kReadOnly: return "read-only";
    case OpenMode::kReadWrite: return "read-write";
    case OpenMode::kCreateIfMissing: return "create-if-missing";
    case OpenMode::kReadCreateIfMissing: return "read, create-if-missing";
    case OpenMode::kCreateOrEmpty: return "create-or-empty";
    case OpenMode::kCreateNew: return "create-new";
    case OpenMode::kReadOnlyNoLink: return "read-only, no link";
    case OpenMode::kReadWriteNoLink: return "read-write, no link";
  }
  // Reached only by a value that is none of the enumerators. With no default label above, a
  // compiler can warn when a new mode is left out of the switch.
  return "?";
}

// Tells whether a mode may bring a missing file into being. kReadCreateIfMissing counts although
// its caller only reads, because the open itself makes the file.
bool creates(OpenMode mode) {
  return mode == OpenMode::kCreateIfMissing || mode == OpenMode::kReadCreateIfMissing ||
         mode == OpenMode::kCreateOrEmpty || mode == OpenMode::kCreateNew;
}

// True for names that stay inside the working folder (the scratch folder),
// which holds no links, and for /dev/null. Everything else is refused, so
// that no input can reach files outside the folder.
std::string& workingFolder() {
  // One string for the whole process, filled by beginRun. While it is empty no absolute name
  // counts as inside the folder, and allowedName then accepts relative names and /dev/null only.
  static std::string folder;
  return folder;
}

// Judges the name by its text alone, without asking the host. That is enough because the folder
// holds no links that could lead a harmless-looking name elsewhere.
bool allowedName(const std::string& given) {
  if (given == "/dev/null") return true;
  if (given.empty()) return true;  // fails as a missing file
  // The tool names its journals by their whole names.
  const std::string& folder = workingFolder();
  // The character after the prefix must be a slash, or a sibling would pass: with the folder
  // "/tmp/s", "/tmp/s/t.bin" is inside and becomes "t.bin", but "/tmp/s2/t.bin" is not and stays
  // absolute.
  bool inside = !folder.empty() && given.compare(0, folder.size(), folder) == 0 &&
                given.size() > folder.size() && given[folder.size()] == '/';
  std::string name = inside ? given.substr(folder.size() + 1) : given;
  // Refuses absolute names outside the folder. It also refuses the folder's own name with a slash
  // at its end, which leaves nothing after the prefix, and a doubled slash after the prefix, which
  // leaves a name that still starts with one.
  if (name.empty() || name[0] == '/') return false;
  // Counts how many folders below the scratch folder the walk has come. "a/../b" goes 1, 0, 1 and
  // passes; "a/../../b" goes 1, 0, -1 and is refused at the second "..", even if later parts would
  // lead back in.
  int depth = 0;
  std::string_view rest(name);
  while (true) {
    std::size_t slash = rest.find('/');
    // Without a further slash, find gives npos and substr takes the whole rest, so the last part
    // is judged too before the loop returns.
    std::string_view part = rest.substr(0, slash);
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    if (slash == std::string_view::npos) return true;
    rest.remove_prefix(slash + 1);
  }
}

}  // namespace

// Starts a run with fresh counters. The working folder must already be the scratch folder here,
// since getcwd fixes what allowedName takes as inside for the whole run.
void RecordingFileSystem::beginRun(const FuzzRun& run) {
  char folder[4096];
  workingFolder() = ::getcwd(folder, sizeof folder) != nullptr ? folder : "";
  trial_ = run.trial;
  fault_ = run.fault;
  faultBudget_ = run.faultBudget;
  operations_ = 0;
  bytesWritten_ = 0;
  injected_ = 0;
  // Only the records are dropped; no handle is closed here. A handle kept from an earlier run is
  // therefore unknown, and using it is a breach unless its number has been opened anew.
  open_.clear();
  trace_.clear();
}

// Joins the noted lines for a report, two spaces before each. The closing remark appears once the
// trace has reached its limit.
std::string RecordingFileSystem::trace() const {
  std::string text;
  for (const std::string& line : trace_) text += "  " + line + "\n";
  if (trace_.size() >= kTraceLimit) text += "  ... (more calls not shown)\n";
  return text;
}

// Counts one call and tells whether it may go ahead. With a budget of 3, kOperationBudget lets
// calls 1 to 3 pass and fails all later ones, while kOneCall fails call 4 alone. kOperationLimit
// holds whatever the fault is, so a tool that loops on file calls starts to meet errors.
bool RecordingFileSystem::spend() {
  ++operations_;
  bool exhausted = operations_ > kOperationLimit ||
                   (fault_ == FaultKind::kOperationBudget && operations_ > faultBudget_) ||
                   (fault_ == FaultKind::kOneCall && operations_ == faultBudget_ + 1);
  return !exhausted;
}

// Spends a call whose failure has to fail the run, and counts that failure in injected_. Callers
// that have already noted the call pass nothing and get a bare failure line below it; the others
// pass the text that names the call. Calls the tool can do without use spend directly, because
// checkOutput does not accept a success with injected failures, save for a journal that could not
// be written.
bool RecordingFileSystem::spendOrFail(const std::string& unnotedCall) {
  if (spend()) return true;
  ++injected_;
  // A call the trace does not list is named where it fails, so that every
  // injected failure shows where it fell.
  note(unnotedCall.empty() ? "  (fails: injected)" : unnotedCall + " (fails: injected)");
  return false;
}

void RecordingFileSystem::note(const std::string& call) {
  if (trace_.size() < kTraceLimit) trace_.push_back(call);
}

// Reports a broken promise with the trace so far. Callers note their call first where the trace
// lists it, so the offending call stands last in the report if the trace still has room.
void RecordingFileSystem::breach(const std::string& promise, const std::string& what) const {
  invariantFailed(promise, what, "calls of the run:\n" + trace());
}

// Must run before the host opens the file: afterwards a missing file would exist and an emptied
// one would have lost its bytes, and neither could be told from the state before.
void RecordingFileSystem::checkCreation(const std::string& name, OpenMode mode) const {
  struct stat st;
  bool exists = ::stat(name.c_str(), &st) == 0;
  // A trial run may open an existing file with a create-if-missing mode, since nothing changes.
  // kCreateOrEmpty is a breach even then, because it would cut the file to nothing.
  if (trial_ && creates(mode) && (!exists || mode == OpenMode::kCreateOrEmpty)) {
    breach("trial-creates", std::string("a trial run opens '") + name + "' " + modeName(mode));
  }
  if (mode != OpenMode::kCreateOrEmpty || !exists) return;
  for (const auto& [handle, file] : open_) {
    // Device and inode identify the file itself, so a copy that reaches an open file through
    // another name, such as a second hard link, is caught as well.
    if (file.device == st.st_dev && file.inode == st.st_ino) {
      breach("copy-empties-open-file", "the copy '" + name + "' empties '" + file.name +
                                           "', open as handle " + std::to_string(handle));
    }
  }
}

// Records a handle the host has just given out, and sets the guards that checkWritable later
// tests. Every successful open in this class ends here; without a record, checkKnown would take
// the next use of the handle for a breach.
void RecordingFileSystem::remember(Handle handle, const std::string& name, OpenMode mode,
                                   bool unnamed) {
  OpenFile file;
  file.name = name;
  struct stat st;
  if (::fstat(handle, &st) == 0) {
    file.device = st.st_dev;
    file.inode = st.st_ino;
  }
  // A journal, which the run writes before any copy, opens no copy; and its
  // bytes are made durable, and checked, by its fsync when it is sealed: the
  // close at the run's end, once it is removed, loses nothing.
  // A file made without a name is a journal too: a copy always has a name.
  bool journal = unnamed || name.ends_with(".welpor-journal.new") ||
                 name.ends_with(".welpor-copy-journal.new");
  // Used by close alone, to decide whether an injected failure there counts against the run. It
  // does not limit what may be written through the handle.
  file.writable = mode != OpenMode::kReadOnly && mode != OpenMode::kReadCreateIfMissing &&
                  mode != OpenMode::kReadOnlyNoLink && !journal;
  // A copy is made as a temporary of the tool's own form; a '!' target the
  // run creates, and keeps open to write, is no copy.
  std::string base = name.substr(name.find_last_of('/') + 1);
  bool copy = base.starts_with(kTemporaryPrefix) && base.ends_with(kTemporarySuffix);
  if ((mode == OpenMode::kCreateOrEmpty || mode == OpenMode::kCreateNew) && copy && !journal) {
    // Marks every file open at this moment as guarded by the new copy. With a target on handle 3
    // and a copy opened as 4, file 3 gets the guard 4, and a write to 3 is a breach until 4 is
    // closed.
    for (auto& [other, earlier] : open_) earlier.guardedBy.insert(handle);
  }
  // Stored only after the loop above, so that a copy does not guard itself and can be written.
  open_[handle] = file;
}

// Under kReadOnlyTarget, an open that would write the file t.bin of the
// scratch folder, under any of its names.
bool RecordingFileSystem::refusedAsReadOnly(const std::string& name, OpenMode mode) const {
  if (fault_ != FaultKind::kReadOnlyTarget) return false;
  if (mode != OpenMode::kReadWrite && mode != OpenMode::kReadWriteNoLink &&
      mode != OpenMode::kCreateIfMissing && mode != OpenMode::kCreateOrEmpty) {
    return false;
  }
  // Asks the host directly, not through this class, so the check spends no call of the budget and
  // does not move the place where a fault falls. Comparing files instead of text also catches
  // other spellings and hard links of the target.
  return hostFileSystem().sameFile(workingFolder() + "/" + kTargetName, name);
}

// Under kReadOnlyFolder, a name of the folder d of the scratch folder, which
// may not be made, removed or renamed.
bool RecordingFileSystem::inReadOnlyFolder(const std::string& name) const {
  if (fault_ != FaultKind::kReadOnlyFolder) return false;
  // Compares the folder part of the name with d, so the name itself need not exist yet.
  return hostFileSystem().sameFile(workingFolder() + "/d", folderOf(name));
}

// An open that would make the name it opens.
bool wouldMake(const std::string& name, OpenMode mode) {
  struct stat st;
  // lstat does not follow links, so a link whose target is missing still counts as an existing
  // name. kCreateNew counts without a look, as it asks for a new name in any case.
  return mode == OpenMode::kCreateNew || (creates(mode) && ::lstat(name.c_str(), &st) != 0);
}

// The refusals of the scratch folder's rules, noted where they fall.
bool RecordingFileSystem::refusesOpen(const std::string& name, OpenMode mode) {
  // Comes first, so that the checks below ask the host only about names within the folder.
  // Refusals made here are not added to injected_.
  if (!allowedName(name)) return true;
  if (refusedAsReadOnly(name, mode)) {
    note("  (refused: t.bin may only be read)");
    return true;
  }
  if (wouldMake(name, mode) && inReadOnlyFolder(name)) {
    note("  (refused: d may only be read)");
    return true;
  }
  return false;
}

SysResult<Handle> RecordingFileSystem::open(const std::string& name, OpenMode mode,
                                            unsigned permissions) {
  // The order matters: the note comes first so that a breach or failure shows its call, and the
  // budget is spent before the refusals so that a refused open counts as a call too. An injected
  // fault gives EIO and a refusal EACCES.
  note("open '" + name + "' " + modeName(mode));
  if (!spendOrFail()) return {kNoHandle, EIO};
  if (refusesOpen(name, mode)) return {kNoHandle, EACCES};
  checkCreation(name, mode);
  SysResult<Handle> opened = hostFileSystem().open(name, mode, permissions);
  note("  -> " + std::to_string(opened.value));
  if (!opened.failed()) remember(opened.value, name, mode);
  return opened;
}

// Rebuilds a whole name from a held folder and a base, because the name checks work on names
// relative to the scratch folder. "x" in a folder opened as "d" gives "d/x"; in "." it stays "x".
// A handle without a record gives the base as it stands.
std::string RecordingFileSystem::nameIn(Handle folder, const std::string& base) const {
  auto file = open_.find(folder);
  if (file == open_.end()) return base;
  return file->second.name == "." ? base : file->second.name + "/" + base;
}

SysResult<Handle> RecordingFileSystem::openFolder(const std::string& name) {
  note("open folder '" + name + "'");
  if (!spendOrFail()) return {kNoHandle, EIO};
  if (!allowedName(name)) return {kNoHandle, EACCES};
  SysResult<Handle> opened = hostFileSystem().openFolder(name);
  note("  -> " + std::to_string(opened.value));
  // Recorded as read-only, so the folder guards no file and a failed close of it is only a
  // warning. The name kept here is what nameIn puts before names asked for beneath this handle.
  if (!opened.failed()) remember(opened.value, name, OpenMode::kReadOnly);
  return opened;
}

// Resolved by the host beneath the held folder, and known afterwards by the
// whole name it was asked by, as a folder opened by name is.
SysResult<Handle> RecordingFileSystem::openFolderBeneath(Handle root,
                                                         const std::string& relativeFolder) {
  // An empty relative folder means the root itself and is written as ".", so a root opened as "d"
  // gives the name "d/.".
  std::string name = nameIn(root, relativeFolder.empty() ? "." : relativeFolder);
  note("open folder '" + relativeFolder + "' beneath " + std::to_string(root));
  checkKnown(root, "open folder beneath");
  if (!spendOrFail()) return {kNoHandle, EIO};
  if (!allowedName(name)) return {kNoHandle, EACCES};
  SysResult<Handle> opened = hostFileSystem().openFolderBeneath(root, relativeFolder);
  note("  -> " + std::to_string(opened.value));
  if (!opened.failed()) remember(opened.value, name, OpenMode::kReadOnly);
  return opened;
}

SysResult<Handle> RecordingFileSystem::openIn(Handle folder, const std::string& base,
                                              OpenMode mode, unsigned permissions) {
  // The joined name serves the trace and the checks only. The host gets the handle and the base,
  // so the file is still found through the held folder.
  std::string name = nameIn(folder, base);
  note("open '" + name + "' in " + std::to_string(folder) + " " + modeName(mode));
  checkKnown(folder, "open in");
  if (!spendOrFail()) return {kNoHandle, EIO};
  if (refusesOpen(name, mode)) return {kNoHandle, EACCES};
  checkCreation(name, mode);
  SysResult<Handle> opened = hostFileSystem().openIn(folder, base, mode, permissions);
  note("  -> " + std::to_string(opened.value));
  if (!opened.failed()) remember(opened.value, name, mode);
  return opened;
}

ErrorNumber RecordingFileSystem::renameIn(Handle folder, const std::string& from,
                                          const std::string& to, bool noReplace) {
  std::string fromName = nameIn(folder, from);
  std::string toName = nameIn(folder, to);
  note("rename '" + fromName + "' '" + toName + "' in " + std::to_string(folder));
  checkKnown(folder, "rename in");
  // Stands before the budget, so that a trial run that tries to rename is reported even when a
  // fault would have stopped the call. The other changing calls keep the same order.
  if (trial_) breach("trial-writes", "a trial run renames '" + fromName + "'");
  if (!spendOrFail()) return EIO;
  if (!allowedName(fromName) || !allowedName(toName)) return EACCES;
  if (inReadOnlyFolder(fromName) || inReadOnlyFolder(toName)) return EACCES;
  return hostFileSystem().renameIn(folder, from, to, noReplace);
}

SysResult<Handle> RecordingFileSystem::openUnnamedIn(Handle folder, unsigned permissions) {
  // The file has no name, so a placeholder stands in for it in the record and in the test for the
  // read-only folder.
  std::string name = nameIn(folder, "(unnamed)");
  note("open unnamed in " + std::to_string(folder));
  checkKnown(folder, "open unnamed in");
  if (trial_) breach("trial-writes", "a trial run makes a file in '" + name + "'");
  if (!spendOrFail()) return {kNoHandle, EIO};
  if (inReadOnlyFolder(name)) return {kNoHandle, EACCES};
  SysResult<Handle> opened = hostFileSystem().openUnnamedIn(folder, permissions);
  note("  -> " + std::to_string(opened.value));
  // The last argument marks the file as a journal: it sets no guard on the files already open, and
  // an injected failure of its close is only a warning.
  if (!opened.failed()) remember(opened.value, name, OpenMode::kCreateNew, true);
  return opened;
}

ErrorNumber RecordingFileSystem::linkIn(Handle file, Handle folder, const std::string& base) {
  std::string name = nameIn(folder, base);
  note("link " + std::to_string(file) + " as '" + name + "' in " + std::to_string(folder));
  checkKnown(folder, "link in");
  if (trial_) breach("trial-writes", "a trial run names a file '" + name + "'");
  if (!spendOrFail()) return EIO;
  if (!allowedName(name) || inReadOnlyFolder(name)) return EACCES;
  ErrorNumber error = hostFileSystem().linkIn(file, folder, base);
  auto linked = open_.find(file);
  // The file was recorded under its placeholder; from here on reports call it by the name it now
  // has.
  if (error == 0 && linked != open_.end()) linked->second.name = name;
  return error;
}

// Removals spend no call, so no budget fault falls on them. Cleaning up after an injected failure
// can thus still succeed, even under kOperationBudget, where each later call that spends is
// failed. The read-only folder still refuses them.
ErrorNumber RecordingFileSystem::removeIn(Handle folder, const std::string& base) {
  std::string name = nameIn(folder, base);
  note("remove '" + name + "' in " + std::to_string(folder));
  checkKnown(folder, "remove in");
  if (trial_) breach("trial-writes", "a trial run removes '" + name + "'");
  if (!allowedName(name) || inReadOnlyFolder(name)) return EACCES;
  return hostFileSystem().removeIn(folder, base);
}

ErrorNumber RecordingFileSystem::makeFolderIn(Handle folder, const std::string& base,
                                              unsigned permissions) {
  std::string name = nameIn(folder, base);
  note("make folder '" + name + "' in " + std::to_string(folder));
  checkKnown(folder, "make folder in");
  if (trial_) breach("trial-writes", "a trial run makes the folder '" + name + "'");
  if (!spendOrFail()) return EIO;
  if (!allowedName(name) || inReadOnlyFolder(name)) return EACCES;
  return hostFileSystem().makeFolderIn(folder, base, permissions);
}

// Like removeIn, spends no call, so a folder made for a run that then failed can still be taken
// away.
ErrorNumber RecordingFileSystem::removeFolderIn(Handle folder, const std::string& base) {
  std::string name = nameIn(folder, base);
  note("remove folder '" + name + "' in " + std::to_string(folder));
  checkKnown(folder, "remove folder in");
  if (trial_) breach("trial-writes", "a trial run removes the folder '" + name + "'");
  if (!allowedName(name) || inReadOnlyFolder(name)) return EACCES;
  return hostFileSystem().removeFolderIn(folder, base);
}

ErrorNumber RecordingFileSystem::syncFolder(Handle folder) {
  checkKnown(folder, "sync folder");
  // Named in the trace only if it fails, which leaves the limited trace to the calls that open or
  // change files.
  if (!spendOrFail("sync folder " + std::to_string(folder))) return EIO;
  return hostFileSystem().syncFolder(folder);
}

SysResult<Handle> RecordingFileSystem::openEmpty() {
  note("openEmpty");
  if (!spendOrFail()) return {kNoHandle, EIO};
  SysResult<Handle> opened = hostFileSystem().openEmpty();
  note("  -> " + std::to_string(opened.value));
  if (!opened.failed()) remember(opened.value, "(empty)", OpenMode::kReadOnly);
  return opened;
}

// Catches the use of a handle after its close, since close drops the record, and of one not opened
// through this class. Negative handles pass unchecked and are left to the host.
void RecordingFileSystem::checkKnown(Handle handle, const char* call) const {
  if (handle >= 0 && open_.count(handle) == 0) {
    breach("handle-not-open",
           std::string(call) + " on handle " + std::to_string(handle) + ", which is not open");
  }
}

SysResult<long> RecordingFileSystem::read(Handle handle, void* buffer, std::size_t count) {
  checkKnown(handle, "read");
  if (!spendOrFail("read " + std::to_string(handle))) return {0, EIO};
  return hostFileSystem().read(handle, buffer, count);
}

SysResult<long> RecordingFileSystem::readAt(Handle handle, void* buffer, std::size_t count,
                                            std::int64_t offset) {
  checkKnown(handle, "read");
  if (!spendOrFail("read " + std::to_string(handle))) return {0, EIO};
  return hostFileSystem().readAt(handle, buffer, count, offset);
}

void RecordingFileSystem::checkWritable(Handle handle, const char* call) const {
  // Both tests come before the budget is spent, so a forbidden write is reported whether or not a
  // fault would have stopped it.
  if (trial_) {
    breach("trial-writes", std::string("a trial run ") + call + "s to handle " +
                               std::to_string(handle));
  }
  auto file = open_.find(handle);
  if (file != open_.end() && !file->second.guardedBy.empty()) {
    breach("copy-target-written", std::string("a ") + call + " to '" + file->second.name +
                                      "' (handle " + std::to_string(handle) +
                                      "), which was open when a copy was opened");
  }
}

// Sets how many bytes the host may be given. With a budget of 10 and 8 bytes written, a write of 5
// is allowed 2; the next finds nothing left, fails and is counted. A write of no bytes passes even
// then.
bool RecordingFileSystem::withinWriteBudget(std::size_t count, std::size_t& allowed) {
  allowed = count;
  if (fault_ != FaultKind::kWriteBudget) return true;
  std::int64_t left = faultBudget_ - bytesWritten_;
  if (left <= 0 && count > 0) {
    ++injected_;
    note("  (fails: injected)");
    return false;
  }
  allowed = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count), left));
  return true;
}

// Books the bytes that were really moved, then marks a write the budget cut. In the example of 2
// bytes allowed out of 5, the caller gets the value 2 together with ENOSPC, as on a disk that
// fills up midway. If the host moved fewer bytes than allowed, that is its own short write and is
// not counted as injected.
void RecordingFileSystem::chargeWrite(std::size_t count, std::size_t allowed, SysResult<long>& n) {
  if (fault_ != FaultKind::kWriteBudget) return;
  bytesWritten_ += n.value;
  if (!n.failed() && allowed < count && static_cast<std::size_t>(n.value) == allowed) {
    ++injected_;
    note("  (cut short: injected)");
    n.error = ENOSPC;
  }
}

SysResult<long> RecordingFileSystem::write(Handle handle, const void* buffer, std::size_t count) {
  note("write " + std::to_string(handle) + " " + std::to_string(count) + " bytes");
  checkKnown(handle, "write");
  checkWritable(handle, "write");
  if (!spendOrFail()) return {0, EIO};
  std::size_t allowed = 0;
  if (!withinWriteBudget(count, allowed)) return {0, ENOSPC};
  // Passes the allowed size, not the requested one; chargeWrite needs both to tell a cut write
  // from a whole one.
  SysResult<long> n = hostFileSystem().write(handle, buffer, allowed);
  chargeWrite(count, allowed, n);
  return n;
}

// Counted as one call, whatever it moves: the fault of a run may fall on
// it as on a read or a write, and the write budget spends its bytes.
SysResult<long> RecordingFileSystem::copyRange(Handle source, Handle destination,
                                               std::size_t count) {
  note("copy " + std::to_string(source) + " to " + std::to_string(destination) + " " +
       std::to_string(count) + " bytes");
  checkKnown(source, "copy");
  checkKnown(destination, "copy");
  // Only the destination is tested. The source may well be a guarded file, as when a target is
  // read into its copy.
  checkWritable(destination, "copy");
  // A kernel copy refused is one the host does not offer: the tool then
  // copies with reads and writes, whose failures count.
  if (!spend()) return {0, EOPNOTSUPP};
  std::size_t allowed = 0;
  if (!withinWriteBudget(count, allowed)) return {0, ENOSPC};
  SysResult<long> n = hostFileSystem().copyRange(source, destination, allowed);
  chargeWrite(count, allowed, n);
  return n;
}

SysResult<std::int64_t> RecordingFileSystem::seek(Handle handle, std::int64_t offset,
                                                  Whence whence) {
  checkKnown(handle, "seek");
  if (!spendOrFail("seek " + std::to_string(handle))) return {-1, EIO};
  return hostFileSystem().seek(handle, offset, whence);
}

SysResult<int> RecordingFileSystem::permissions(Handle handle) {
  checkKnown(handle, "permissions");
  if (!spendOrFail("permissions " + std::to_string(handle))) return {-1, EIO};
  return hostFileSystem().permissions(handle);
}

ErrorNumber RecordingFileSystem::close(Handle handle) {
  note("close " + std::to_string(handle));
  checkKnown(handle, "close");
  auto file = open_.find(handle);
  // Read before the record is erased, as the answer is needed further down.
  bool writable = file != open_.end() && file->second.writable;
  if (file != open_.end()) open_.erase(file);
  // Lifts the guards this handle set, so files that were open beside a closed copy may be written
  // again. Clearing them here also matters because the host may give the same number to a later
  // file, which would otherwise seem to guard them.
  for (auto& [other, open] : open_) open.guardedBy.erase(handle);
  // A failed close of a file opened for writing fails the run, so it counts
  // as injected; one of a file only read is a warning.
  bool failing = !spend();
  if (failing) note(writable ? "  (fails: injected)" : "  (fails: injected, a warning)");
  if (failing && writable) ++injected_;
  // The host closes the handle even when a failure is injected. Otherwise the fault itself would
  // leave a descriptor open, which checkDescriptors would lay to the run.
  ErrorNumber error = hostFileSystem().close(handle);
  return failing ? EIO : error;
}

ErrorNumber RecordingFileSystem::canCreate(const std::string& name) {
  if (!spendOrFail("can create '" + name + "'")) return EIO;
  if (!allowedName(name)) return EACCES;
  // kReadWrite stands for any wish to write: it makes refusedAsReadOnly answer for t.bin as a real
  // open for writing would, so that this question and the later open agree.
  if (refusedAsReadOnly(name, OpenMode::kReadWrite) || inReadOnlyFolder(name)) return EACCES;
  return hostFileSystem().canCreate(name);
}

bool RecordingFileSystem::sameFile(const std::string& a, const std::string& b) {
  // The result has no room for an error, so a call hit by a fault answers false, without a note
  // and without being counted as injected. A name outside the folder gets the same answer.
  if (!spend()) return false;
  if (!allowedName(a) || !allowedName(b)) return false;
  return hostFileSystem().sameFile(a, b);
}

SysResult<FileStatus> RecordingFileSystem::status(const std::string& name) {
  if (!spendOrFail("status '" + name + "'")) return {{}, EIO};
  if (!allowedName(name)) return {{}, EACCES};
  return hostFileSystem().status(name);
}

SysResult<FileStatus> RecordingFileSystem::statusIn(Handle folder, const std::string& base,
                                                    bool followLink) {
  std::string name = nameIn(folder, base);
  // Tested before the budget, as in the other calls on a handle, so a stale folder handle is
  // reported even on the call a fault would fail.
  checkKnown(folder, "status in");
  if (!spendOrFail("status '" + name + "' in " + std::to_string(folder))) return {{}, EIO};
  if (!allowedName(name)) return {{}, EACCES};
  return hostFileSystem().statusIn(folder, base, followLink);
}

SysResult<std::string> RecordingFileSystem::readLinkIn(Handle folder, const std::string& base) {
  std::string name = nameIn(folder, base);
  checkKnown(folder, "read link in");
  if (!spendOrFail("read link '" + name + "' in " + std::to_string(folder))) {
    return {std::string(), EIO};
  }
  if (!allowedName(name)) return {std::string(), EACCES};
  return hostFileSystem().readLinkIn(folder, base);
}

ErrorNumber RecordingFileSystem::canCreateIn(Handle folder, const std::string& base) {
  std::string name = nameIn(folder, base);
  checkKnown(folder, "can create in");
  if (!spendOrFail("can create '" + name + "' in " + std::to_string(folder))) return EIO;
  if (!allowedName(name)) return EACCES;
  // Gives the same refusals as canCreate, but on the joined name, so asking through a folder
  // handle does not get round the read-only target or folder.
  if (refusedAsReadOnly(name, OpenMode::kReadWrite) || inReadOnlyFolder(name)) return EACCES;
  return hostFileSystem().canCreateIn(folder, base);
}

bool RecordingFileSystem::sameFileIn(Handle folderA, const std::string& a, Handle folderB,
                                     const std::string& b) {
  checkKnown(folderA, "same file in");
  checkKnown(folderB, "same file in");
  // One call is spent for the pair of names, not one for each.
  if (!spend()) return false;
  if (!allowedName(nameIn(folderA, a)) || !allowedName(nameIn(folderB, b))) return false;
  return hostFileSystem().sameFileIn(folderA, a, folderB, b);
}

SysResult<FileStatus> RecordingFileSystem::statusOf(Handle handle) {
  checkKnown(handle, "status");
  if (!spendOrFail("status " + std::to_string(handle))) return {{}, EIO};
  return hostFileSystem().statusOf(handle);
}

SysResult<std::string> RecordingFileSystem::canonicalPath(const std::string& name) {
  if (!spendOrFail("canonical path '" + name + "'")) return {std::string(), EIO};
  return hostFileSystem().canonicalPath(name);
}

// Runs of the fuzzer do not overlap: a lock never waits.
ErrorNumber RecordingFileSystem::lock(Handle handle, bool exclusive, int) {
  checkKnown(handle, "lock");
  if (!spendOrFail("lock " + std::to_string(handle))) return EIO;
  return hostFileSystem().lock(handle, exclusive, 0);
}

ErrorNumber RecordingFileSystem::sync(Handle handle) {
  note("sync " + std::to_string(handle));
  checkKnown(handle, "sync");
  // A trial run has nothing to make durable, so even a sync that would change no byte is a breach.
  if (trial_) breach("trial-writes", "a trial run syncs handle " + std::to_string(handle));
  if (!spendOrFail()) return EIO;
  return hostFileSystem().sync(handle);
}

ErrorNumber RecordingFileSystem::rename(const std::string& from, const std::string& to,
                                        bool noReplace) {
  note("rename '" + from + "' '" + to + "'");
  if (trial_) breach("trial-writes", "a trial run renames '" + from + "'");
  if (!spendOrFail()) return EIO;
  // Both ends are held to the folder, as a rename could otherwise carry a file out of it or bring
  // one in. Whether an existing target may be replaced is left to the host through noReplace.
  if (!allowedName(from) || !allowedName(to)) return EACCES;
  if (inReadOnlyFolder(from) || inReadOnlyFolder(to)) return EACCES;
  return hostFileSystem().rename(from, to, noReplace);
}

ErrorNumber RecordingFileSystem::remove(const std::string& name) {
  note("remove '" + name + "'");
  if (trial_) breach("trial-writes", "a trial run removes '" + name + "'");
  if (!allowedName(name) || inReadOnlyFolder(name)) return EACCES;
  return hostFileSystem().remove(name);
}

SysResult<std::int64_t> RecordingFileSystem::nextHole(Handle handle, std::int64_t offset) {
  checkKnown(handle, "next hole");
  // Counted as injected, unlike a failed nextData: a run that meets this failure is expected not
  // to report success.
  if (!spendOrFail("next hole " + std::to_string(handle))) return {-1, EIO};
  return hostFileSystem().nextHole(handle, offset);
}

// A lookup refused is one the host does not offer: the tool then copies
// every byte, so the failure, named in the trace, is not counted as injected.
SysResult<std::int64_t> RecordingFileSystem::nextData(Handle handle, std::int64_t offset) {
  checkKnown(handle, "next data");
  if (!spend()) {
    note("next data " + std::to_string(handle) + " (fails: injected, every byte copied)");
    return {-1, EIO};
  }
  return hostFileSystem().nextData(handle, offset);
}

// Not a call whose failure can change the outcome: the tool finds the path
// by the name where the host gives none.
SysResult<std::string> RecordingFileSystem::pathOf(Handle handle) {
  checkKnown(handle, "path of");
  // Spends no call, so asking for a path does not shift which later call a budget fault falls on.
  return hostFileSystem().pathOf(handle);
}

// A fixed figure: the host's free space moves between runs of one input,
// which must print the same (and an injected full disk has nothing to do
// with the disk's real room). No fault: the figure only adds to a report.
SysResult<std::int64_t> RecordingFileSystem::freeSpace(Handle handle) {
  constexpr std::int64_t kFreeSpace = std::int64_t{1} << 30;
  checkKnown(handle, "free space");
  return {kFreeSpace, 0};
}

ErrorNumber RecordingFileSystem::truncate(Handle handle, std::int64_t size) {
  note("truncate " + std::to_string(handle) + " " + std::to_string(size));
  checkKnown(handle, "truncate");
  // Breaches whatever the new size is, even one equal to the present size.
  if (trial_) breach("trial-writes", "a trial run truncates handle " + std::to_string(handle));
  if (!spendOrFail()) return EIO;
  return hostFileSystem().truncate(handle, size);
}

ErrorNumber RecordingFileSystem::makeFolder(const std::string& name) {
  note("make folder '" + name + "'");
  if (trial_) breach("trial-writes", "a trial run makes the folder '" + name + "'");
  // Unlike removing a folder, making one can be hit by a fault, which tests how the tool takes
  // back what it had made so far.
  if (!spendOrFail()) return EIO;
  if (!allowedName(name) || inReadOnlyFolder(name)) return EACCES;
  return hostFileSystem().makeFolder(name);
}

ErrorNumber RecordingFileSystem::syncFolderOf(const std::string& name) {
  // The name given is that of a file, and the host finds its folder; the whole name is what
  // allowedName tests.
  if (!spendOrFail("sync folder of '" + name + "'")) return EIO;
  if (!allowedName(name)) return EACCES;
  return hostFileSystem().syncFolderOf(name);
}

}  // namespace welpor::fuzz
