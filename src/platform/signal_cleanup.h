// What a signal that ends the run (SIGINT, SIGTERM, SIGHUP) undoes first:
// the files a run patches in place get their original bytes back, and the
// temporary files, journals and folders it made and has not yet put in place
// or removed are removed, so that an interrupted run changes nothing. The tool
// then ends with 128 plus the signal's number. Where a file cannot be put
// back, its journal is kept for a later recovery. The output made and not yet
// written is written before the report of the stop.
#pragma once

#include <signal.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/original_ranges.h"

namespace welpor {

// Holds every signal back while it lives, so that a handler never sees the
// lists below half-changed, nor a run half-committed.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// A file the run made, by its name and the open descriptor of the folder it
// is in: a signal removes the name from that folder, through a duplicate of
// the descriptor kept until the name is forgotten, wherever the name leads
// by then. False when no duplicate could be had.
bool rememberTemporary(const std::string& name, int folder);
void forgetTemporary(const std::string& name);
// A temporary file by the open descriptor of its folder and its name in it,
// so that a signal removes it wherever the working folder is by then. The
// descriptor must stay open until the file is forgotten.
void rememberTemporaryIn(int folder, const std::string& base);
void forgetTemporaryIn(int folder, const std::string& base);

// The run's journals, remembered as temporaries are: removed on a signal
// once every file is put back.
bool rememberJournal(const std::string& name, int folder);
void forgetJournal(const std::string& name);

// A folder the run made for its files, by its name and the open descriptor
// of the folder it is in: a signal removes it, last, if it is empty by then,
// the folders made last going first.
bool rememberFolderMade(const std::string& name, int folder);
void forgetFolderMade(const std::string& name);

// A file the writing pass patches in place, open for writing at `file`: on
// a signal, `ranges` are written back through a handle of its own to the
// same file and the file cut to `originalSize`. The ranges must stay as they
// are until the file is forgotten. False when no handle could be had.
bool rememberRestore(int file, const OriginalRanges& ranges, std::int64_t originalSize);
// The run has committed, or failed and restored its files itself.
void forgetRestores();

// How far the run's commit has come, for what a stop then says: a signal
// held through the commit arrives once it has ended, with nothing left to
// undo. A run starts as kNotCommitted.
enum class CommitState { kNotCommitted, kCommitted, kCommittedWithCopiesPending };
void noteCommitState(CommitState state);

// Output made and not yet written, as a handler may read it at any moment:
// the bytes from `sent` up to `published` are whole lines (but for a line
// longer than the buffer, and a flush, which write them at once), ready to
// write to `fd`. The writer copies bytes in beyond `published` before it moves
// `published` on; it moves `sent` on after each write(2), and empties the
// window (lowering `published` first, so that `sent` above it means none)
// before it reuses the bytes. While `writing` is set, around a write(2) of
// the window, a signal only asks for the stop, which the writer then makes
// in endIfStopped(): the handler cannot tell how much the write had written.
struct UnsentOutput {
  int fd = -1;
  const char* bytes = nullptr;
  std::atomic<std::size_t> sent{0};
  std::atomic<std::size_t> published{0};
  std::atomic<bool> writing{false};
};
static_assert(std::atomic<std::size_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "a handler may read only lock-free atomics");

// The output a stop writes before its report, which then goes to the same
// descriptor; it must live to the end of the process.
void writeOnStop(const UnsentOutput* output);

// Makes the stop that a signal asked for while `writing` was set, if one
// did; the writer calls it around each write(2), with `sent` up to date.
void endIfStopped();

// Installs the handlers that undo the remembered changes on those signals.
void removeTemporariesOnSignals();
// The same, for a program that reports no stop (welpor-diff, whose standard
// output may be the script itself): once the remembered files are dealt
// with, the signal ends the process as it would have without a handler.
void removeTemporariesThenEndBySignal();

}  // namespace welpor
