// The state of one run, split by how long each part lives: the options the
// command line fixes, the pass that is running, the file section open now,
// and what carries across sections. A default-constructed PatchJob is the
// state every run starts from.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/byte_image.h"
#include "core/command_kind.h"
#include "core/output_buffer.h"
#include "core/unit_value.h"
#include "core/write_gatherer.h"
#include "platform/copy_block.h"
#include "platform/file_handle.h"
#include "platform/sha256.h"
#include "platform/temporary_file.h"
#include "platform/text_stream.h"

namespace welpor {

// A name that may be absent ("none").
using Name = std::optional<std::string>;

// The name as a message shows it: empty where there is none.
inline std::string_view nameOrNone(const Name& name) {
  return name ? std::string_view(*name) : std::string_view();
}

inline constexpr std::int64_t kDefaultMaxLines = 10'000'000;

// Fixed by the command line for the whole run.
struct Options {
  bool verbose = false;       // recite every line and every changed unit in both passes
  bool invertVerify = false;  // a test passes where the bytes differ
  bool trial = false;         // the writing pass writes, creates and empties no file
  bool quiet = false;         // print nothing but the report of a failure and its reply line
  // A trial that prints, on success, only its manifest, a summary and its
  // reply line; a failure as a quiet run prints it.
  bool summary = false;
  bool anyPath = false;       // a script may name files outside the current folder
  // The writing pass makes the missing folders of the copies and the '!'
  // targets it creates; a failed run removes them again.
  bool makeFolders = false;
  // Written files reach the disk before success is reported; without it a
  // killed run is still safe, a power loss may not be.
  bool sync = true;
  // The most lines one pass carries out (lines of macros and iterations
  // count each time), so that a script that multiplies itself ends.
  std::int64_t maxLines = kDefaultMaxLines;
  // The names the command line gives (target, copy, script, the script's
  // arguments): the user's own, which a script may name wherever they lead.
  std::vector<std::string> ownNames;
  // The patch script's folder, where the names beside it are found ("."
  // for a script without a folder in its name, or on standard input).
  std::string scriptFolder = ".";
};

enum class PassKind { kFirst, kWriting };

// The bytes one pass has written and the images of files that refer to
// them: made anew for each pass, the images going before the bytes.
struct PassBytes {
  // Every byte the pass has written so far, which images refer to.
  ByteStore written;
  // In a pass that rehearses: the images of the files its sections have
  // changed so far (patched in place, or made as copies), by file key.
  std::map<std::string, std::shared_ptr<ByteImage>> images;
};

// The pass over the script that is running, and everything that lives as
// long as it: a pass starts with one assignment of a new PassState.
struct PassState {
  PassState() = default;
  PassState(PassKind passKind, bool passWrites) : kind(passKind), writes(passWrites) {}

  PassKind kind = PassKind::kFirst;
  // Files change in this pass: the writing pass of a run that is no trial.
  bool writes = false;
  // A long iteration leaves out the recital of its middle repetitions.
  bool recitalMuted = false;
  std::int64_t sectionNumber = 0;    // the open section, counted from 0
  std::int64_t tableBase = 0;        // what "=+" adds to each entry ('=' sets it)
  int unitWidth = 1;                 // the width of table entries ('=' sets it)
  ByteOrder unitOrder = ByteOrder::kLowFirst;  // and the order of their bytes
  CommandKind lastKind = CommandKind::kPlain;  // of the last command carried out
  int iterationCount = 0;            // repetitions left of the running iteration
  std::int64_t linesCarriedOut = 0;  // counted against the bound
  std::size_t digestsTaken = 0;      // the writing pass's, of the first pass's digests
  std::unique_ptr<PassBytes> bytes = std::make_unique<PassBytes>();
  // The file keys of the copies this pass has made.
  std::vector<std::string> copyKeys;
  // A file whose identity could not be learnt (a failed status call): the
  // pass cannot tell it from the files it has changed, so it fails at its end.
  std::string unknownFile;
  ErrorNumber unknownFileError = 0;

  bool isFirst() const { return kind == PassKind::kFirst; }
  // Nothing is written: the pass tries the script out on images of the
  // files, which show every write it would have made.
  bool rehearses() const { return !writes; }
};

// What the first pass did, and one section of it (rehearsal/pass_record.h).
struct PassRecord;
struct SectionRecord;
// The folders a run holds (platform/held_folders.h).
class HeldFolders;

// The file section open now: its names, its files and where its edit stands.
struct SectionState {
  Name targetName;  // none while no section is open (the command line's "-")
  // The file the section's output goes to instead of the target: named by
  // "-o" or the section line, or derived with '@' for inserts and deletes.
  Name copyName;
  bool copyRequested = false;    // copyName was named, not derived
  bool createIfMissing = false;  // a '!' section: a missing target counts as empty
  // The section inserts or deletes bytes, so the writing pass rebuilds it in
  // a copy. In the first pass: one of its commands so far did.
  bool insertsOrDeletes = false;
  // The copy names a script being read, which opening the copy would empty:
  // found when the section opens a copy, or foresees one in the first pass.
  bool copyIsOpenScript = false;
  // The file to patch (none when an earlier section's image stands for it);
  // shared with the images that refer to its bytes.
  std::shared_ptr<FileHandle> target;
  FileHandle copy;  // open only while the output goes to a separate file
  // The bytes its file system had free when the copy was made; -1: unknown.
  std::int64_t freeForCopy = -1;
  // The writing pass's in-place writes, held a block at a time (a regular
  // target patched in place); the view holds them too.
  std::unique_ptr<WriteGatherer> gatherer;
  // The writing pass's unit writes into a separate output, held a buffer at
  // a time (made with the first of them).
  std::unique_ptr<OutputBuffer> outputBuffer;
  // What reads of the target see: its bytes with the run's earlier writes to
  // the same file and the section's own replacements, in target offsets.
  std::shared_ptr<ByteImage> view;
  bool viewChanged = false;  // the section wrote the view (a pass that rehearses)
  // In a pass that rehearses, a section rebuilt in a copy builds the copy
  // here, front to back, as the writing pass builds the real one.
  std::unique_ptr<ByteImage> rehearsedCopy;
  // What the section's commands wrote: in the first pass the record kept for
  // the writing pass, which compares its writes with `rehearsed` (set for
  // every section the writing pass opens; null for a command run alone).
  std::shared_ptr<SectionRecord> record;
  const SectionRecord* rehearsed = nullptr;
  std::int64_t originalSize = 0;  // the target's size when it was opened
  // The target offset up to which the output is complete: where the last
  // edit ended. A separate output is built front to back from it.
  std::int64_t position = 0;
  std::int64_t outputBias = 0;  // output position minus target offset
  std::int64_t baseOffset = 0;  // what relative offsets count from ('.')
  // An edit landed below `position` while the section was patched in place;
  // a later insert or delete could then not rebuild it front to back.
  bool editWentBack = false;
  // The section's result test ("?result"): the size and digest its output
  // must have when the section ends, where the test was written, and its
  // else line, shown if it fails then.
  struct ResultTest {
    std::int64_t size = 0;
    std::optional<Sha256Digest> digest;
    std::string location;
    std::string elseLine;
    bool elseLineTaken = false;
  };
  std::optional<ResultTest> resultTest;
  // The files the section's commands take bytes from (the include-bytes
  // form, slices), checked and opened once for the section, by the name the
  // run finds them under and whether it was given beside the script. Nothing
  // the section does changes them meanwhile: its own target is read through
  // its view, an earlier section's file through that section's image.
  struct DataFile {
    std::shared_ptr<FileHandle> file;  // none where `image` stands for it
    const ByteImage* image = nullptr;
    std::int64_t size = 0;
  };
  std::map<std::pair<bool, std::string>, DataFile> dataFiles;
  // What the catch-up copies into a separate output ask of their handles,
  // asked once for the section.
  CopyEnds copyEnds;

  // A section begins: its names and mode are set, and everything the last
  // section left of its edit is forgotten. The files are opened, and
  // released, by the section's own steps.
  void begin(Name newTarget, Name newCopy, bool createsIfMissing, bool rebuiltForInsertsOrDeletes) {
    targetName = std::move(newTarget);
    copyName = std::move(newCopy);
    copyRequested = false;
    createIfMissing = createsIfMissing;
    insertsOrDeletes = rebuiltForInsertsOrDeletes;
    copyIsOpenScript = false;
    freeForCopy = -1;
    view.reset();
    viewChanged = false;
    dataFiles.clear();
    copyEnds = CopyEnds{};
    rehearsedCopy.reset();
    originalSize = 0;
    position = 0;
    outputBias = 0;
    baseOffset = 0;
    editWentBack = false;
    resultTest.reset();
  }

  Handle readHandle() const { return target ? target->get() : kNoHandle; }
  Handle writeHandle() const { return copy.isOpen() ? copy.get() : readHandle(); }
};

// A copy the writing pass has made under a temporary name in the copy's
// folder; it takes its own name only once the whole run has succeeded.
struct PendingCopy {
  std::string name;    // the copy's own name
  TemporaryFile file;  // where its bytes are until then
  bool replaces = false;  // a file of that name was there when the copy was made
};

// The run's journals, which the run's transaction keeps (run/run_journal.h).
struct RunJournal;
// The run's locks, one per file (run/file_locks.h).
struct FileLocks;

// What carries across the sections of a run.
struct RunState {
  std::string scriptName;              // the patch script, as the command line gave it
  TextStream* scriptStream = nullptr;  // its text, read again by each pass
  // By section number: the first pass found an insert or delete in it.
  std::vector<bool> insertDeleteSections;
  // The included scripts open at the moment, innermost last; a copy must
  // not empty any of them, nor the patch script.
  std::vector<std::string> openScriptNames;
  // The run-long records, which the driver makes for each run and the
  // layers that fill them define: what the first pass did, for the writing
  // pass to be held to; the journals of the writing pass; the locks.
  std::shared_ptr<PassRecord> firstPass;
  std::shared_ptr<RunJournal> journal;
  std::shared_ptr<FileLocks> locks;
  // The folders of the names the run has met, held to its end: every call
  // by name goes through them (see held_folders.h).
  std::shared_ptr<HeldFolders> folders;
  // The writing pass's copies, in the order made.
  std::vector<PendingCopy> pendingCopies;
  // Where the line being carried out was written, as a report ends with it:
  // set by the pass over the script.
  std::function<std::string()> locateLine;
};

struct PatchJob {
  Options options;
  PassState pass;
  SectionState section;
  RunState run;

  // Lines and units are recited: a verbose run, outside the muted middle of
  // a long iteration.
  bool reciting() const { return options.verbose && !pass.recitalMuted; }
};

// True when section `section` inserted or deleted bytes in the first pass.
inline bool sectionInsertsOrDeletes(const RunState& run, std::int64_t section) {
  return section >= 0 && static_cast<std::uint64_t>(section) < run.insertDeleteSections.size() &&
         run.insertDeleteSections[static_cast<std::size_t>(section)];
}

inline void recordInsertDeleteSection(RunState& run, std::int64_t section) {
  if (section < 0) return;
  std::size_t index = static_cast<std::size_t>(section);
  if (index >= run.insertDeleteSections.size()) run.insertDeleteSections.resize(index + 1);
  run.insertDeleteSections[index] = true;
}

}  // namespace welpor
