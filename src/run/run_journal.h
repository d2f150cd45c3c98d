// The journals that make a run that writes all or nothing. Before the
// writing pass writes anything, every file it will write gets a journal
// beside it (or, where that folder is not writable, in the user's state
// folder): the original bytes of every range the run changes in place, or
// the temporary name of a copy. A writing pass that fails puts the files
// back; one that succeeds writes the run's commit mark, puts its copies in
// place and removes the journals. A run killed part-way is finished, back or
// forward by the commit mark, by `welpor --recover` (see recovery.h).
#pragma once

#include <string>

#include "core/patch_job.h"
#include "core/result_code.h"
#include "platform/temporary_file.h"
#include "run/journal_places.h"
#include "run/journal_record.h"
#include "run/made_folders.h"
#include "run/own_file_names.h"

namespace welpor {

// A file the writing pass writes, with the journal that lets a run that
// stops part-way, or is killed, be undone or finished.
struct JournalMember {
  std::string name;        // as the script names it
  std::string temporary;   // a copy's temporary file, named as `name` is
  JournalRecord record;    // what its journal holds
  std::string journal;     // where the journal is; empty when none could be written
  // Holds the journal's lock, which tells a recovery that the run is alive.
  std::shared_ptr<FileHandle> lock;
  // The journal while it is written, as its name with ".new" after it.
  TemporaryFile sealing;
  // The journal took its own name: only then is the file there this run's.
  bool sealed = false;
  bool touched = false;    // the writing pass opened the file for writing
  // A file patched in place: the one handle the writing pass has of it,
  // opened when its journal is written and checked to be the file the first
  // pass read. Its sections, its rollback and the check at the commit use
  // it; its name is never opened again.
  std::shared_ptr<FileHandle> file;
};

// The journals of the writing pass of a run that writes, and the name of its
// commit mark: once the mark exists, the run goes forward, never back.
struct RunJournal {
  std::string runId;
  std::string commitMark;
  // This run's first journal took the mark's name: only then is a file
  // there this run's to remove.
  bool markPlaced = false;
  std::vector<JournalMember> members;
  // Made before the journals, which name them, and removed after them.
  std::vector<MadeFolder> madeFolders;
};

// The run's journals, made when first asked for (an empty one before).
RunJournal& runJournal(PatchJob& job);
const RunJournal& runJournal(const PatchJob& job);

// The whole name by which a journal of `kind` names the file `name`: a file
// patched in place by the file its name leads to, links followed; a copy by
// its own name in its folder, never a link's target (the copy replaces the
// link), so that its journal is beside the name.
SysResult<std::string> journaledName(const std::string& name, JournalKind kind);

// The journal, finished, being written (".new") or the commit mark, that a
// run left for the file `name`, with the whole name it names it by; `path`
// is empty when none is there. A status call that fails (other than for a
// missing file) beside the file is the result's error: whether a journal is
// there cannot be told.
struct LeftJournal {
  std::string path;
  std::string file;
};
SysResult<LeftJournal> journalLeftFor(const std::string& name);
// Something is there under `name`, or what is there cannot be told.
bool fileExists(const std::string& name);

// In the first pass: the run is about to write `name`; a journal an earlier
// run left for it stops the run.
ResultCode refuseUnfinishedRun(PatchJob& job, const std::string& name);

// At the start of the writing pass of a run that writes: writes the journal
// of every file the first pass found it writes, and makes them durable.
ResultCode writeJournals(PatchJob& job);

// The temporary name the journals gave the copy `name`, or empty.
std::string plannedTemporary(const PatchJob& job, const std::string& name);

// The writing pass opened `name` for writing in place.
void noteWritingInPlace(PatchJob& job, const std::string& name);

// The handle the journals opened of `name`, patched in place in the writing
// pass, or null.
std::shared_ptr<FileHandle> journaledFile(const PatchJob& job, const std::string& name);

// Writes back the ranges of `record` that differ from their original bytes
// in the file `name` (a range the run never reached is left alone, even
// where it could not be written now), cuts what the run added, and makes it
// durable. `changed` tells whether anything had to be put back.
ErrorNumber putBackInPlace(const std::string& name, const JournalRecord& record, bool& changed);
// The same through `handle`, open for writing, which stays open.
// A file another program shrank meanwhile keeps its new end: nothing is
// written beyond it, and `changed` is then set with `shrunk`.
ErrorNumber putBackThrough(Handle handle, const JournalRecord& record, bool& changed,
                           bool* shrunk = nullptr);

// The run succeeded: commits it and puts its copies in place.
ResultCode commitRun(PatchJob& job);

// The writing pass failed with `code`: puts every file back as it was.
// Returns the run's result, which says so when a file could not be put back.
ResultCode rollBackRun(PatchJob& job, ResultCode code);

}  // namespace welpor
