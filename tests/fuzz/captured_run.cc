/*
 * Runs one job inside this process and records its exit code, its output, stray writes to
 * descriptors 1 and 2, and what it left open. The constructor saves the real descriptors once;
 * each run then empties the stray files, changes folder, installs the file system and redirects,
 * and undoes this before measuring. The working folder and descriptors 1 and 2 belong to the whole
 * process, so runs must not overlap.
 */
#include "captured_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "core/diagnostic_stream.h"
#include "driver/run_job.h"
#include "fuzz_report.h"

namespace welpor::fuzz {
namespace {

int duplicate(int fd) {
  // Takes the lowest free number from 100 up, so the saved copies leave the low numbers to the
  // run.
  int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 100);
  if (copy < 0) harnessFailed("cannot duplicate a descriptor");
  return copy;
}

int memoryFile(const char* name) {
  int fd = ::memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) harnessFailed("cannot make a memory file");
  return fd;
}

void redirect(int from, int onto) {
  if (::dup2(from, onto) < 0) harnessFailed("cannot redirect a descriptor");
}

void empty(int fd) {
  // Truncating leaves the offset alone: after 5 stray bytes, a next run writing 1 would measure 6
  // without the seek.
  if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) harnessFailed("cannot empty");
}

std::size_t sizeOf(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) harnessFailed("cannot measure a memory file");
  return static_cast<std::size_t>(st.st_size);
}

}  // namespace

std::set<int> openDescriptors() {
  std::set<int> fds;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) harnessFailed("cannot list /proc/self/fd");
  int own = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    int fd = std::atoi(entry->d_name);
    // The listing includes the descriptor opendir itself holds, which is closed before the set is
    // returned.
    if (fd != own) fds.insert(fd);
  }
  ::closedir(dir);
  return fds;
}

RunCapture::RunCapture()
    : home_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
      savedOut_(duplicate(STDOUT_FILENO)),
      savedErr_(duplicate(STDERR_FILENO)),
      strayOut_(memoryFile("welpor-fuzz-stdout")),
      strayErr_(memoryFile("welpor-fuzz-stderr")) {
  if (home_ < 0) harnessFailed("cannot open the working folder");
}

RunCapture::~RunCapture() {
  ::close(home_);
  ::close(savedOut_);
  ::close(savedErr_);
  ::close(strayOut_);
  ::close(strayErr_);
}

RunOutcome RunCapture::run(const FuzzRun& run, const std::string& folder) {
  RunOutcome outcome;
  empty(strayOut_);
  empty(strayErr_);
  outcome.descriptorsBefore = openDescriptors();
  if (::chdir(folder.c_str()) != 0) harnessFailed("cannot enter " + folder);
  // After the chdir: the file system learns the folder the run stays in.
  files_.beginRun(run);
  FileSystem* previous = installFileSystem(&files_);
  diagnostics().captureInto(&outcome.output);
  redirect(strayOut_, STDOUT_FILENO);
  redirect(strayErr_, STDERR_FILENO);

  outcome.code = runJob(run.arguments, &outcome.secondPassStarted).exitStatus();

  redirect(savedOut_, STDOUT_FILENO);
  redirect(savedErr_, STDERR_FILENO);
  diagnostics().captureInto(nullptr);
  installFileSystem(previous);
  if (::fchdir(home_) != 0) harnessFailed("cannot come back from " + folder);
  // Listed once everything is restored, so a number missing from descriptorsBefore was opened
  // during the run and left open.
  outcome.descriptorsAfter = openDescriptors();
  outcome.strayStdout = sizeOf(strayOut_);
  outcome.strayStderr = sizeOf(strayErr_);
  outcome.handlesLeftOpen = files_.openHandles();
  outcome.injectedFailures = files_.injectedFailures();
  if (outcome.injectedFailures > 0) outcome.calls = files_.trace();
  return outcome;
}

}  // namespace welpor::fuzz
