/*
 * Decides whether a file found at a journal's name may be acted on, and words the report when it
 * may not. A file is opened first, then read and decoded, and only then judged by name, since the
 * judging compares the path with what the record says; each step fills the part of FoundJournal
 * that the next one needs. A journal still being written has no record to judge, so it goes by its
 * owner, its lock and its first bytes instead. Refusals marked removable lead to a report with a
 * removal command, while passing troubles such as a held lock do not carry that mark.
 */
#include "run/journal_trust.h"

#include <algorithm>
#include <cerrno>

#include "core/messages.h"
#include "core/report.h"
#include "platform/path_parts.h"
#include "run/own_file_names.h"
#include "run/journal_places.h"

namespace welpor {
namespace {

// For a file whose status is known: both flags are set, so the report can name the owner and give
// the removal command.
Distrust removable(std::string reason, const FileStatus& status) {
  return {std::move(reason), true, true, status.owner};
}

// Appends to `bytes` until a read gives 0, so callers pass an empty string. A failed read is not
// marked removable: it tells nothing about what the file holds.
Distrust readWhole(Handle handle, std::string& bytes) {
  char block[65536];
  for (;;) {
    SysResult<long> read = fileSystem().read(handle, block, sizeof block);
    if (read.failed()) return {"it cannot be read"};
    if (read.value == 0) return {};
    bytes.append(block, static_cast<std::size_t>(read.value));
  }
}

// A file at a journal's name that the user may not read may still be a
// journal of the file's owner: it is not one to remove, only to name.
Distrust unreadable(const std::string& path) {
  SysResult<FileStatus> status = fileSystem().status(path);
  if (status.failed()) return {"you may not read it"};
  return {std::string("it belongs to user ") += std::to_string(status.value.owner) +
          ", and you may not read it"};
}

// The journal's owner is the user, or the owner of the file it names.
bool trustedOwner(const FoundJournal& found) {
  // The user's own journal passes without a look at the guarded file, so it still does when that
  // file is gone. Another user's journal needs the file to be there and to have the same owner.
  if (found.status.owner == currentUserId()) return true;
  SysResult<FileStatus> file = statusWithoutLink(found.record.file);
  return !file.failed() && file.value.owner == found.status.owner;
}

// An empty name never counts as listed, because journalPlaces() leaves perUser empty when no such
// folder is known.
bool lists(const JournalRecord& record, const std::string& journal) {
  return !journal.empty() &&
         std::find(record.journals.begin(), record.journals.end(), journal) != record.journals.end();
}

// The run's first journal under its commit mark: the mark is that journal's
// name with ".commit", and the journal this was is one of the run's.
bool atCommitMark(const FoundJournal& found) {
  const JournalRecord& record = found.record;
  if (record.journals.empty() || found.path != record.commitMark) return false;
  // With "/work/.t.bin.welpor-journal" listed first, the only mark accepted is that name with the
  // commit suffix added.
  if (record.commitMark != record.journals.front() + kCommitSuffix) return false;
  JournalPlaces own = journalPlaces(record.file, record.kind);
  return lists(record, own.beside) || lists(record, own.perUser);
}

// `text` quoted for a POSIX shell.
std::string shellQuoted(const std::string& text) {
  // Inside single quotes only the quote itself is special, so it closes the string, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'.
  std::string quoted(1, '\'');
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

std::string whoseItIs(const Distrust& distrust) {
  if (!distrust.ownerKnown) return "Whose it is cannot be told";
  if (distrust.owner == currentUserId()) return "It belongs to you";
  return std::string("It belongs to user ") += std::to_string(distrust.owner);
}

// A whole name as a run writes it in a journal: absolute, with no "." or
// ".." part and no empty one, so that one file has one spelling.
bool isPlainWholeName(const std::string& name) {
  // "/" alone is refused too. In "/a//b" the part after "a" starts and ends at index 3, so it is
  // empty and the name fails.
  if (name.size() < 2 || name.front() != '/' || name.back() == '/') return false;
  for (std::string::size_type at = 1; at <= name.size();) {
    std::string::size_type end = std::min(name.find('/', at), name.size());
    std::string_view part = std::string_view(name).substr(at, end - at);
    if (part.empty() || part == "." || part == "..") return false;
    at = end + 1;
  }
  return true;
}

}  // namespace

// The status is taken from the opened handle, so it describes the very file the open reached. A
// file that cannot be opened for reading gives the error of that open.
SysResult<FileStatus> statusWithoutLink(const std::string& file) {
  FileSystem& files = fileSystem();
  SysResult<Handle> folder = files.openFolder(folderOf(file));
  if (folder.failed()) return {{}, folder.error};
  FileHandle heldFolder(folder.value, false);
  SysResult<Handle> opened = files.openIn(folder.value, baseOf(file), OpenMode::kReadOnlyNoLink, 0);
  if (opened.failed()) return {{}, opened.error};
  FileHandle held(opened.value, false);
  return files.statusOf(opened.value);
}

Distrust openJournalFile(const std::string& path, bool lock, FoundJournal& found, bool& missing) {
  FileSystem& files = fileSystem();
  missing = false;
  found.path = path;
  SysResult<Handle> folder = files.openFolder(folderOf(path));
  // A missing folder counts as a missing journal; any other error leaves `missing` false, as
  // something may be there.
  missing = folder.failed() && folder.error == ENOENT;
  if (folder.failed()) return {"its folder cannot be opened"};
  found.folder = FileHandle(folder.value, false);
  SysResult<Handle> opened = files.openIn(folder.value, baseOf(path), OpenMode::kReadOnlyNoLink, 0);
  missing = opened.failed() && opened.error == ENOENT;
  if (opened.error == ELOOP) return {"it is a symbolic link", true};
  if (opened.error == EACCES) return unreadable(path);
  if (opened.failed()) return {"it cannot be opened"};
  found.file = FileHandle(opened.value, false);
  SysResult<FileStatus> status = files.statusOf(opened.value);
  if (status.failed()) return {"it cannot be told what it is"};
  found.status = status.value;
  // Settled before the lock is tried and before any content is read.
  if (!status.value.regular) return removable("it is not a regular file", status.value);
  if (!lock) return {};
  // The lock belongs to the open handle, so it lasts as long as `found` keeps that handle.
  ErrorNumber locked = files.lock(opened.value, true, 0);
  if (locked == EWOULDBLOCK) return {"a run that is still going holds it"};
  if (locked != 0) return {"it cannot be locked"};
  return {};
}

// Needs `found` as openJournalFile() filled it. The record is set only when the whole journal
// decodes; otherwise it stays as it was.
Distrust readJournalRecord(FoundJournal& found) {
  std::string bytes;
  if (Distrust distrust = readWhole(found.file.get(), bytes); !distrust.trusted()) return distrust;
  std::string reason;
  std::optional<JournalRecord> record = decodeJournal(bytes, reason);
  if (!record) return removable(reason, found.status);
  found.record = std::move(*record);
  return {};
}

namespace {

// A recovery removes the folders a journal names only where they are above
// its file, by whole plain names.
bool foldersAboveItsFile(const JournalRecord& record) {
  // The added "/" makes the match end at a whole part: "/work/out" is above "/work/out/c.bin" but
  // not above "/work/output/c.bin". A record that names no folders passes.
  return std::all_of(record.madeFolders.begin(), record.madeFolders.end(), [&](const std::string& folder) {
    return folder.starts_with("/") && plainPath(folder) == folder &&
           folder.find("/../") == std::string::npos && !folder.ends_with("/..") &&
           record.file.starts_with(folder + "/");
  });
}

}  // namespace

// Needs the decoded record. The owner comes last because that check may have to open the file the
// record names.
Distrust judgeJournalName(const FoundJournal& found) {
  if (!isOwnNameOf(found.path, found.record) && !atCommitMark(found)) {
    return removable("it is not at the name of a journal of the file it names", found.status);
  }
  if (!foldersAboveItsFile(found.record)) {
    return removable("it names folders that are not above the file it names", found.status);
  }
  if (!trustedOwner(found)) {
    return removable("it belongs to neither you nor the owner of the file it names", found.status);
  }
  return {};
}

Distrust judgeJournalOf(const FoundJournal& found, const std::string& file) {
  if (Distrust distrust = judgeJournalName(found); !distrust.trusted()) return distrust;
  bool namesFile = found.record.file == file;
  if (!namesFile && found.path == found.record.commitMark) {
    // Under the mark, the run's first journal is `file`'s even where the
    // journal renamed to it was another file's.
    JournalPlaces own = journalPlaces(file, JournalKind::kInPlace);
    // Both kinds are tried, because the record's own kind describes the other file and says
    // nothing of how `file` was written.
    JournalPlaces ownCopy = journalPlaces(file, JournalKind::kCopy);
    const std::string& first = found.record.journals.front();
    namesFile = first == own.beside || first == own.perUser || first == ownCopy.beside ||
                first == ownCopy.perUser;
  }
  if (!namesFile) {
    return removable(std::string("it is the journal of another file, '") += found.record.file + "'",
                     found.status);
  }
  return {};
}

// Stricter than for a sealed journal: the owner of the guarded file is not accepted, only the
// user. The lock is taken before reading, so that a journal a run is still writing is not taken
// for one left behind.
Distrust judgeUnsealedJournal(FoundJournal& found) {
  if (found.status.owner != currentUserId()) return removable("it belongs to another user", found.status);
  if (fileSystem().lock(found.file.get(), true, 0) != 0) return {"a run that is still going holds it"};
  // Only a journal's beginning may go: a file of the user's that bears the
  // name is no run's.
  std::string bytes;
  if (Distrust distrust = readWhole(found.file.get(), bytes); !distrust.trusted()) return distrust;
  if (!mayBeJournalBegun(bytes)) return removable("it is no journal of welpor's", found.status);
  return {};
}

// The plain spelling is required first, since the journal's name is derived from the file's name
// as spelled.
bool isOwnNameOf(const std::string& path, const JournalRecord& record) {
  if (!isPlainWholeName(record.file)) return false;
  JournalPlaces own = journalPlaces(record.file, record.kind);
  return path == own.beside || (!own.perUser.empty() && path == own.perUser);
}

// Looks at the name alone, so a match says nothing of what the file holds or whether it exists.
bool hasJournalNameForm(const std::string& path) {
  std::string base = baseOf(path);
  return path.starts_with('/') && base.size() > 1 && base.front() == '.' &&
         (base.ends_with(kInPlaceJournalSuffix) || base.ends_with(kCopyJournalSuffix));
}

std::string shownBeside(const std::string& path, const std::string& name) {
  std::string::size_type slash = name.find_last_of('/');
  std::string spelled = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  SysResult<std::string> folder = fileSystem().canonicalPath(spelled.empty() ? "." : spelled);
  // For the name "out/t.bin" and the path "/work/out/.t.bin.welpor-journal", "out/" resolves to
  // "/work/out", so the result is "out/.t.bin.welpor-journal". A journal in the per-user folder
  // fails this test and is shown whole.
  if (folder.failed() || folder.value != folderOf(path)) return path;
  return spelled + baseOf(path);
}

ResultCode reportUntrustedJournal(const std::string& name, const std::string& path,
                                  const Distrust& distrust) {
  std::string shown = shownBeside(path, name);
  // The name goes in twice, plain for the message and quoted for the command to be pasted into a
  // shell.
  return report(kUntrustedJournal,
                {shown, name, distrust.reason, whoseItIs(distrust), shellQuoted(shown)});
}

ResultCode reportCannotRecover(const std::string& path, const Distrust& distrust) {
  // Without the removable mark only the reason is given: the file may be a journal that a run or
  // its owner still needs.
  if (!distrust.removable) return report(kCannotRecover, {path, distrust.reason});
  return report(kCannotRecoverUntrusted,
                {path, distrust.reason, whoseItIs(distrust), shellQuoted(path)});
}

}  // namespace welpor
