#include "platform/signal_cleanup.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string_view>
#include <vector>

namespace welpor {
namespace {

struct Restore {
  int fd = -1;
  const OriginalRanges* ranges = nullptr;
  std::int64_t originalSize = 0;
};

// A file the run made by name, removed on a signal through a handle of its
// own on the folder the name was in when it was remembered, so that a folder
// swapped for a link meanwhile does not send the removal elsewhere.
struct NamedInFolder {
  std::string name;  // as remembered, by which it is forgotten
  int folder = -1;   // a duplicate, closed when the name is forgotten
  std::string base;
};

std::vector<NamedInFolder>& temporaries() {
  static std::vector<NamedInFolder> files;
  return files;
}

struct TemporaryInFolder {
  int folder = -1;
  std::string base;

  bool operator==(const TemporaryInFolder&) const = default;
};

std::vector<TemporaryInFolder>& temporariesInFolders() {
  static std::vector<TemporaryInFolder> files;
  return files;
}

std::vector<NamedInFolder>& journals() {
  static std::vector<NamedInFolder> files;
  return files;
}

std::vector<NamedInFolder>& foldersMade() {
  static std::vector<NamedInFolder> folders;
  return folders;
}

std::vector<Restore>& restores() {
  static std::vector<Restore> files;
  return files;
}

std::atomic<const UnsentOutput*> unsentOutput{nullptr};
// Set by a program that reports no stop: the signal then ends it as if unhandled.
volatile sig_atomic_t endBySignal = 0;
// The signal that came while the output was being written, for the writer
// to stop on; 0: none.
volatile sig_atomic_t stopAsked = 0;

// Only calls that are safe in a signal handler: positioned writes, a
// truncation and an fsync on descriptors opened beforehand.
bool writeAt(int fd, const char* bytes, std::size_t count, std::int64_t offset) {
  for (std::size_t done = 0; done < count;) {
    ssize_t n = ::pwrite(fd, bytes + done, count - done,
                         static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Writes back, block by block, only the bytes between the first and the last
// that differ: a part the run never reached may not be writable now (a
// file-size limit), and needs no writing.
bool writeBackRange(int fd, std::int64_t at, std::string_view original) {
  static char now[65536];
  for (std::size_t done = 0; done < original.size();) {
    std::size_t count = std::min(sizeof now, original.size() - done);
    std::int64_t offset = at + static_cast<std::int64_t>(done);
    const char* was = original.data() + done;
    ssize_t n = ::pread(fd, now, count, static_cast<off_t>(offset));
    std::size_t valid = n > 0 ? static_cast<std::size_t>(n) : 0;
    std::size_t first = 0;
    while (first < valid && now[first] == was[first]) ++first;
    std::size_t end = count;
    while (end > first && end <= valid && now[end - 1] == was[end - 1]) --end;
    if (first < end && !writeAt(fd, was + first, end - first, offset + static_cast<std::int64_t>(first))) {
      return false;
    }
    done += count;
  }
  return true;
}

// Only calls that are safe in a signal handler, on descriptors opened
// beforehand.
bool writeBack(const Restore& restore) {
  const OriginalRanges& ranges = *restore.ranges;
  for (std::size_t i = 0; i < ranges.count(); ++i) {
    if (!writeBackRange(restore.fd, ranges.offset(i), ranges.bytes(i))) return false;
  }
  off_t end = ::lseek(restore.fd, 0, SEEK_END);
  if (end < 0) return false;
  if (end > restore.originalSize &&
      ::ftruncate(restore.fd, static_cast<off_t>(restore.originalSize)) != 0) {
    return false;
  }
  return ::fsync(restore.fd) == 0;
}

// The whole lines not yet written, before the report of the stop. Errors are
// ignored here as everywhere in the output.
void writeUnsent() {
  const UnsentOutput* output = unsentOutput.load();
  if (output == nullptr) return;
  std::size_t sent = output->sent.load();
  std::size_t published = output->published.load();
  while (sent < published) {
    ssize_t n = ::write(output->fd, output->bytes + sent, published - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

std::atomic<CommitState> commitState{CommitState::kNotCommitted};

// What the stop leaves: the files as they were, or patched by a commit that
// ended first, or a run that --recover finishes.
const char* stopOutcome(bool restored) {
  switch (commitState.load()) {
    case CommitState::kCommitted: return " after the run committed: the files are patched.\n";
    case CommitState::kCommittedWithCopiesPending:
      return " after the run committed: welpor --recover FILE puts the rest in place.\n";
    case CommitState::kNotCommitted: break;
  }
  return restored ? ": the files are as they were.\n"
                  : ": a file could not be put back; welpor --recover FILE finishes the run.\n";
}

// The report of the stop, made without the calls a handler may not make,
// where the rest of the output goes.
void reportStop(int signal, bool restored) {
  char line[160];
  std::size_t length = 0;
  auto append = [&](const char* text) {
    while (*text != '\0' && length < sizeof line) line[length++] = *text++;
  };
  char digits[4] = {static_cast<char>('0' + signal / 10 % 10), static_cast<char>('0' + signal % 10), 0, 0};
  append("\n-- Stopped by signal ");
  append(signal >= 10 ? digits : digits + 1);
  append(stopOutcome(restored));
  const UnsentOutput* output = unsentOutput.load();
  ssize_t ignored = ::write(output != nullptr ? output->fd : STDOUT_FILENO, line, length);
  (void)ignored;
}

// Raises `signal` again, held until its own handling is the default one,
// which then ends the process; only calls safe in a handler.
[[noreturn]] void endAsUnhandled(int signal) {
  struct sigaction plain = {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  ::sigaction(signal, &plain, nullptr);
  ::raise(signal);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::_exit(128 + signal);  // not reached: the signal has ended the process
}

// Called with every signal held, from the handler or from the writer. The
// files come first: the output may block on a reader that does not read.
[[noreturn]] void undoAndEnd(int signal) {
  bool restored = true;
  for (const Restore& restore : restores()) restored = writeBack(restore) && restored;
  for (const NamedInFolder& file : temporaries()) ::unlinkat(file.folder, file.base.c_str(), 0);
  for (const TemporaryInFolder& file : temporariesInFolders()) {
    ::unlinkat(file.folder, file.base.c_str(), 0);
  }
  // A file not put back keeps the journals for a later recovery.
  if (restored) {
    for (const NamedInFolder& file : journals()) ::unlinkat(file.folder, file.base.c_str(), 0);
  }
  // Emptied by now, unless a file in one was kept: it then stays, and so does its folder.
  for (auto folder = foldersMade().rbegin(); folder != foldersMade().rend(); ++folder) {
    ::unlinkat(folder->folder, folder->base.c_str(), AT_REMOVEDIR);
  }
  if (endBySignal != 0) endAsUnhandled(signal);
  writeUnsent();
  reportStop(signal, restored);
  ::_exit(128 + signal);
}

void onSignal(int signal) {
  const UnsentOutput* output = unsentOutput.load();
  if (output != nullptr && output->writing.load()) {
    // Returning interrupts the write, whose caller then stops.
    stopAsked = signal;
    return;
  }
  undoAndEnd(signal);
}

}  // namespace

SignalsHeld::SignalsHeld() {
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &previous_);
}

SignalsHeld::~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

namespace {

template <typename Entry>
void addName(std::vector<Entry>& names, const Entry& name) {
  SignalsHeld blocked;
  names.push_back(name);
}

template <typename Entry>
void dropName(std::vector<Entry>& names, const Entry& name) {
  SignalsHeld blocked;
  names.erase(std::remove(names.begin(), names.end(), name), names.end());
}

bool addNamedInFolder(std::vector<NamedInFolder>& files, const std::string& name, int folder) {
  int own = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return false;
  std::string::size_type slash = name.find_last_of('/');
  SignalsHeld blocked;
  files.push_back({name, own, slash == std::string::npos ? name : name.substr(slash + 1)});
  return true;
}

void dropNamedInFolder(std::vector<NamedInFolder>& files, const std::string& name) {
  SignalsHeld blocked;
  auto kept = std::remove_if(files.begin(), files.end(), [&](const NamedInFolder& file) {
    if (file.name != name) return false;
    ::close(file.folder);
    return true;
  });
  files.erase(kept, files.end());
}

}  // namespace

bool rememberTemporary(const std::string& name, int folder) {
  return addNamedInFolder(temporaries(), name, folder);
}
void forgetTemporary(const std::string& name) { dropNamedInFolder(temporaries(), name); }
void rememberTemporaryIn(int folder, const std::string& base) {
  addName(temporariesInFolders(), TemporaryInFolder{folder, base});
}
void forgetTemporaryIn(int folder, const std::string& base) {
  dropName(temporariesInFolders(), TemporaryInFolder{folder, base});
}
bool rememberJournal(const std::string& name, int folder) {
  return addNamedInFolder(journals(), name, folder);
}
void forgetJournal(const std::string& name) { dropNamedInFolder(journals(), name); }
bool rememberFolderMade(const std::string& name, int folder) {
  return addNamedInFolder(foldersMade(), name, folder);
}
void forgetFolderMade(const std::string& name) { dropNamedInFolder(foldersMade(), name); }

bool rememberRestore(int file, const OriginalRanges& ranges, std::int64_t originalSize) {
  int fd = ::fcntl(file, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return false;
  SignalsHeld blocked;
  restores().push_back({fd, &ranges, originalSize});
  return true;
}

void forgetRestores() {
  SignalsHeld blocked;
  for (const Restore& restore : restores()) ::close(restore.fd);
  restores().clear();
}

void noteCommitState(CommitState state) { commitState.store(state); }

void writeOnStop(const UnsentOutput* output) { unsentOutput.store(output); }

void endIfStopped() {
  if (stopAsked == 0) return;
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, nullptr);
  undoAndEnd(stopAsked);
}

void removeTemporariesThenEndBySignal() {
  endBySignal = 1;
  removeTemporariesOnSignals();
}

void removeTemporariesOnSignals() {
  // A list first made inside the handler would register its destructor
  // there, under a lock the interrupted code may hold: each is made now.
  temporaries();
  temporariesInFolders();
  journals();
  foldersMade();
  restores();
  struct sigaction action = {};
  action.sa_handler = onSignal;
  sigfillset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

}  // namespace welpor
