// A file found at the name of a journal, opened and judged. A journal is
// trusted only for what it is: a regular file (never a link) at the name
// derived from the file it names, or at its run's commit mark, owned by the
// user or by the owner of that file, whole with its checksum. A file that
// fails is never acted on, and its report says whose it is and gives the
// command that removes it, so that it blocks no file for good.
#pragma once

#include <cstdint>
#include <string>

#include "core/result_code.h"
#include "platform/file_handle.h"
#include "platform/file_system.h"
#include "run/journal_record.h"

namespace welpor {

// A file at a journal's name, opened without following a link, with a
// handle on its folder through which it is removed or renamed.
struct FoundJournal {
  std::string path;  // where it was found
  FileHandle folder;
  FileHandle file;  // read only; holds the journal's lock where one was taken
  FileStatus status;
  JournalRecord record;  // once read
};

// Why a file at a journal's name is not trusted; an empty reason when it is.
struct Distrust {
  std::string reason;
  // No run can use it: its report names its owner and how to remove it.
  bool removable = false;
  bool ownerKnown = false;
  std::uint32_t owner = 0;

  bool trusted() const { return reason.empty(); }
};

// Opens `path` and, where `lock`, takes its lock without waiting (a run
// still going holds it). `missing` is set when nothing is there.
Distrust openJournalFile(const std::string& path, bool lock, FoundJournal& found, bool& missing);
// Reads and decodes the whole journal.
Distrust readJournalRecord(FoundJournal& found);
// The journal is at its own name (derived from the file it names) or at its
// run's commit mark, and its owner may act on that file.
Distrust judgeJournalName(const FoundJournal& found);
// `found` is at the name derived from `file` (or its run's commit mark)
// and names `file` (or, at the mark, lists `file`'s journal first).
Distrust judgeJournalOf(const FoundJournal& found, const std::string& file);
// A journal still being written (".new"): the user's own, no run's still
// going (it stays locked in `found`), and the beginning of a journal.
Distrust judgeUnsealedJournal(FoundJournal& found);

// Where a journal of `record`'s file is kept under its own name: `path`
// is one of the names journalPlaces() gives that file.
bool isOwnNameOf(const std::string& path, const JournalRecord& record);
// `path` has the form of a journal's own name (no ".new", no ".commit").
bool hasJournalNameForm(const std::string& path);

// What `file` is, never through a link: opened in its folder to learn it.
SysResult<FileStatus> statusWithoutLink(const std::string& file);

// `path`, a file of the tool's own, as the user would spell it who named
// `name`: in `name`'s folder as `name` spells it when it is there, else whole.
std::string shownBeside(const std::string& path, const std::string& name);

// The run stops on a file at the journal name `path` of `name` that no run
// can use: its report, with whose it is and the command that removes it.
ResultCode reportUntrustedJournal(const std::string& name, const std::string& path,
                                  const Distrust& distrust);
// A recovery that cannot trust the file at `path`: the reason and, for a
// file no run can use, whose it is and the command that removes it.
ResultCode reportCannotRecover(const std::string& path, const Distrust& distrust);

}  // namespace welpor
