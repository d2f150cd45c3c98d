/*
 * Takes one case from its description to a list of problems. runCase first decides whether the
 * case can run here at all, and if not returns a reason for skipping it; it then makes a temporary
 * folder itself or leaves that to runAsUser. Both paths end in runInFolder, which lays out the
 * files, takes a snapshot, runs the binary through runChild and compares the folder with that
 * snapshot. Its steps depend on their order, since ownership, locks and modes limit what the
 * runner can still do. A failed preparation ends the case at once, while the checks after the run
 * add up their problems.
 */
#include "case_runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "child_process.h"
#include "difference_report.h"
#include "folder_check.h"
#include "folder_snapshot.h"
#include "held_locks.h"
#include "run_as.h"
#include "support/temp_dir.h"

extern char** environ;

namespace welpor::e2e {
namespace {

// Reads errno, so it must come before any call that may change it; the callers below therefore
// keep its text before they close a file.
std::string systemError() { return std::strerror(errno); }

// Writes `bytes` at `offset` of `fd`; false with errno set on failure.
bool writeAllAt(int fd, const std::string& bytes, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A write may take fewer bytes than it was given. If 4 of 10 bytes are written at offset 100,
    // the next turn writes the other 6 at offset 104.
    ssize_t count = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                             static_cast<off_t>(offset + done));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      // A count of 0 sets no errno, and the caller would report a stale one.
      if (count == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(count);
  }
  return true;
}

// A new file of `size` bytes holding `pieces`, each where it stands: a file
// with holes holds no block of them.
std::string writeNewFile(const std::string& path, const FilePieces& pieces, std::uint64_t size) {
  // O_EXCL makes a name that is laid out twice an error instead of overwriting the first file.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return systemError();
  for (const auto& [offset, bytes] : pieces) {
    if (!writeAllAt(fd, bytes, offset)) {
      std::string error = systemError();
      ::close(fd);
      return error;
    }
  }
  // Sets the length beyond the last piece. A file of 1000 bytes with one piece of 4 bytes at
  // offset 0 gets a hole of 996 bytes, which reads as zeros; a file without holes already has its
  // length here.
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    std::string error = systemError();
    ::close(fd);
    return error;
  }
  // Some file systems report a failed write only on close, so its result counts too.
  return ::close(fd) == 0 ? std::string() : systemError();
}

// Lays out one entry; `files` holds the files laid out so far, for slices.
std::string layOutEntry(const LayoutLine& entry, const std::string& root,
                        std::map<std::string, std::string>& files) {
  std::string path = root + "/" + entry.name;
  // Only the last part of the path is made: a folder has to stand in the layout before the entries
  // beneath it.
  if (entry.kind == EntryKind::directory) {
    return ::mkdir(path.c_str(), 0755) == 0 ? "" : systemError();
  }
  if (entry.kind == EntryKind::fifo) {
    return ::mkfifo(path.c_str(), 0644) == 0 ? "" : systemError();
  }
  if (entry.kind == EntryKind::symlink) {
    // The target is stored as it is written and need not exist, whereas the target of a hard link
    // is a name in the case folder that must already be laid out.
    return ::symlink(entry.target.c_str(), path.c_str()) == 0 ? "" : systemError();
  }
  if (entry.kind == EntryKind::hardlink) {
    std::string existing = root + "/" + entry.target;
    if (::link(existing.c_str(), path.c_str()) != 0) return systemError();
    auto file = files.find(entry.target);
    // The second name gives access to the same bytes, so later slices may use either. A pipe or a
    // file with holes has no entry in `files`, and a link to it gets none.
    if (file != files.end()) files[entry.name] = file->second;
    return "";
  }
  FileLookup lookup = [&files](const std::string& name) -> const std::string* {
    auto found = files.find(name);
    return found == files.end() ? nullptr : &found->second;
  };
  // Not held for slices: a file with holes may be larger than memory.
  if (hasHoles(entry.contents)) {
    auto sparse = evaluateSparse(entry.contents, lookup);
    return sparse.ok() ? writeNewFile(path, sparse.value.pieces, sparse.value.size) : sparse.error;
  }
  auto bytes = evaluate(entry.contents, lookup);
  if (!bytes.ok()) return bytes.error;
  std::string error = writeNewFile(path, {{0, bytes.value}}, bytes.value.size());
  // Remembered only once the file is on disk, and moved only after the write has used the bytes.
  if (error.empty()) files[entry.name] = std::move(bytes.value);
  return error;
}

// Stops at the first failure, as later entries may lie in, link to or slice the one that failed.
// The error carries the line of that entry.
std::vector<CaseError> layOut(const Case& c, const std::string& root) {
  std::map<std::string, std::string> files;
  for (const LayoutLine& entry : c.layout) {
    std::string error = layOutEntry(entry, root, files);
    if (!error.empty()) {
      return {CaseError{entry.line, "cannot lay out '" + entry.name + "': " + error}};
    }
  }
  return {};
}

// Applies the lines in their written order. For a runner that is not root, a folder that loses its
// search permission must therefore come after the entries beneath it, or their chmod fails.
std::vector<CaseError> setModes(const Case& c, const std::string& root) {
  for (const ModeLine& line : c.modes) {
    if (::chmod((root + "/" + line.name).c_str(), line.mode) != 0) {
      return {CaseError{line.line, "cannot set the mode of '" + line.name + "': " + systemError()}};
    }
  }
  return {};
}

// A runner that is not root needs to read what the case made unreadable, to
// check it after the run. Folders come before what is in them.
void allowReading(const Case& c, const std::string& root) {
  // The map sorts by name, and a folder's name is a prefix of the names beneath it: "a" is opened
  // up before "a/b" is reached.
  std::map<std::string, const ModeLine*> byName;
  for (const ModeLine& line : c.modes) byName[line.name] = &line;
  for (const auto& [name, line] : byName) {
    std::string path = root + "/" + name;
    struct stat status {};
    // The run may have removed the entry, which is for the later checks to judge.
    if (::lstat(path.c_str(), &status) != 0) continue;
    // Bits are only added to those the run left: a file of mode 0000 becomes 0400, a folder of
    // mode 0000 becomes 0700.
    mode_t wanted = S_ISDIR(status.st_mode) ? S_IRWXU : S_IRUSR;
    ::chmod(path.c_str(), (status.st_mode & 07777) | wanted);
  }
}

// The runner's own sanitizer settings reach the binary too, unless a case sets them.
bool isSanitizerSetting(std::string_view name) {
  // The size is compared first because the subtraction would wrap for a name shorter than the
  // suffix. ASAN_OPTIONS and UBSAN_OPTIONS both match the first suffix below.
  auto endsWith = [name](std::string_view suffix) {
    return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
  };
  return endsWith("SAN_OPTIONS") || endsWith("SAN_SYMBOLIZER_PATH");
}

// Starts from nothing rather than from the runner's environment, so not even PATH reaches the
// binary unless the case sets it.
std::vector<std::string> childEnvironment(const Case& c) {
  std::vector<std::string> environment;
  std::map<std::string, bool> named;
  for (const auto& [name, value] : c.environment) {
    environment.push_back(name + "=" + value);
    named[name] = true;
  }
  for (char** setting = environ; setting != nullptr && *setting != nullptr; ++setting) {
    std::string_view text(*setting);
    std::string name(text.substr(0, text.find('=')));
    // A name the case has set is left out here, or the child would get it twice.
    if (isSanitizerSetting(name) && !named.count(name)) environment.emplace_back(text);
  }
  return environment;
}

// Any other program name means the main binary. The result refers into `settings`, which must
// outlive it.
const std::string& binaryOf(const Case& c, const RunSettings& settings) {
  if (c.program == "welpor-diff") return settings.diffBinary;
  if (c.program == "welpor-faulted") return settings.faultedBinary;
  return settings.binary;
}

// What the files beneath `folder` have allocated on disk.
std::uint64_t allocatedBytes(const std::string& folder) {
  std::uint64_t bytes = 0;
  std::error_code error;
  std::filesystem::recursive_directory_iterator items(folder, error);
  for (; !error && items != std::filesystem::recursive_directory_iterator(); items.increment(error)) {
    struct stat status {};
    if (::lstat(items->path().c_str(), &status) == 0) {
      // st_blocks counts units of 512 bytes whatever the block size of the file system: 8 blocks
      // are 4096 bytes. Holes add nothing, and a file with two names counts twice.
      bytes += static_cast<std::uint64_t>(status.st_blocks) * 512;
    }
  }
  return bytes;
}

ChildRequest requestFor(const Case& c, const RunSettings& settings, const std::string& binary,
                        const std::string& folder) {
  ChildRequest request;
  request.program = binary;
  request.arguments = c.args;
  request.environment = childEnvironment(c);
  request.workingDirectory = c.workingFolder.empty() ? folder : folder + "/" + c.workingFolder;
  request.fileSizeLimit = c.fileSizeLimit;
  request.addressSpaceLimit = c.addressSpaceLimit;
  // The input is named from the case folder, even when the case runs in a working folder beneath
  // it. Without one, the request keeps its default of /dev/null.
  if (!c.input.empty()) request.input = folder + "/" + c.input;
  request.stdoutClosed = c.stdoutClosed;
  request.timeout = settings.timeout;
  if (c.diskLimit) {
    std::uint64_t limit = *c.diskLimit;
    // Captures copies, because the function is called long after `limit` has gone out of scope.
    request.stopWhen = [folder, limit] { return allocatedBytes(folder) > limit; };
  }
  return request;
}

// Reports at most one problem. The order matters: a run killed for its disk use also carries the
// signal that killed it, and would otherwise be reported as ended by that signal.
void checkEnd(const Case& c, const ChildOutcome& run, const RunSettings& settings,
              std::vector<CaseError>& problems) {
  if (run.stopped) {
    problems.push_back({c.line, "the run allocated more than " + std::to_string(*c.diskLimit) +
                                    " bytes on disk (limit-disk) and was killed"});
  } else if (run.timedOut) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(settings.timeout).count();
    problems.push_back({c.line, "the run did not end within " + std::to_string(seconds) +
                                    " seconds and was killed"});
  } else if (!run.exited) {
    problems.push_back({c.line, "the run was ended by signal " + std::to_string(run.signal) + " (" +
                                    ::strsignal(run.signal) + ")"});
  } else if (run.exitStatus != c.exitStatus) {
    problems.push_back({c.exitLine, "exit status " + std::to_string(run.exitStatus) +
                                        ", expected " + std::to_string(c.exitStatus)});
  }
}

std::vector<CaseError> checkRun(const Case& c, const ChildOutcome& run,
                                const RunSettings& settings) {
  std::vector<CaseError> problems;
  checkEnd(c, run, settings, problems);
  // A stderrLine of 0 means that the case expects nothing there, and then any output is a problem
  // of its own.
  if (c.stderrLine != 0 && run.standardError != c.expectedStderr) {
    problems.push_back({c.stderrLine, "standard error differs " +
                                          describeTextDifference(c.expectedStderr, run.standardError)});
  } else if (c.stderrLine == 0 && !run.standardError.empty()) {
    problems.push_back({c.line, "standard error is not empty:\n" + showText(run.standardError)});
  }
  // With a closed standard output nothing was collected, so there is nothing to compare.
  if (!c.stdoutClosed && run.standardOutput != c.expectedStdout) {
    problems.push_back(
        {c.stdoutLine, "standard output differs " +
                           describeTextDifference(c.expectedStdout, run.standardOutput)});
  }
  return problems;
}

void append(std::vector<CaseError>& to, std::vector<CaseError> more) {
  to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// The bytes before the run are read before the modes are set: a runner that
// is not root could not read a file of mode 0000.
std::vector<CaseError> runInFolder(const Case& c, const RunSettings& settings,
                                   const std::string& binary, const std::string& folder,
                                   const UserSwitch* as) {
  // Until the child has run, each failure returns alone: a half-prepared folder would only yield
  // misleading differences.
  std::vector<CaseError> problems = layOut(c, folder);
  if (!problems.empty()) return problems;
  // The state that checkFolder later compares with; it holds the layout before owner, locks or
  // modes are touched.
  auto before = takeSnapshot(folder);
  if (!before.ok()) return {CaseError{c.line, before.error}};
  // Comes after the layout because the runner made those files and they belong to it until now. A
  // null `as` means that the case runs as the runner itself.
  if (as != nullptr) {
    std::string error = handOver(folder, *as);
    if (!error.empty()) return {CaseError{c.line, error}};
  }
  // Taken before the modes, which may forbid the runner to open the file.
  HeldLocks locks;
  problems = locks.take(c, folder);
  if (!problems.empty()) return problems;
  problems = setModes(c, folder);
  if (!problems.empty()) return problems;
  ChildRequest request = requestFor(c, settings, binary, folder);
  if (as != nullptr) switchUser(request, *as);
  ChildOutcome run = runChild(request);
  // The locks last for the whole run and end before the runner examines the folder.
  locks.release();
  allowReading(c, folder);
  // Without a started program, the outputs and the folder say nothing about the case.
  if (!run.startError.empty()) {
    return {CaseError{c.line, "cannot run '" + binary + "': " + run.startError}};
  }
  problems = checkRun(c, run, settings);
  // The limit is looked at only every so often during the run, so a short run can pass it and end
  // between two looks. A stopped run has already been reported.
  if (c.diskLimit && !run.stopped && allocatedBytes(folder) > *c.diskLimit) {
    problems.push_back({c.line, "the folder holds " + std::to_string(allocatedBytes(folder)) +
                                    " bytes on disk after the run, more than limit-disk " +
                                    std::to_string(*c.diskLimit)});
  }
  auto after = takeSnapshot(folder);
  if (after.ok()) {
    append(problems, checkFolder(c, before.value, after.value));
  } else {
    problems.push_back({c.line, after.error});
  }
  // Added to failing cases only, as help in reading the problems above it.
  if (!problems.empty() && !c.stdoutClosed) {
    problems.push_back(
        {c.line, "the whole standard output of the run:\n" + showText(run.standardOutput)});
  }
  return problems;
}

// The binary of the build may lie under a folder that only root can search
// (a clone in root's home): the user runs a copy, in a case folder it owns,
// both in a folder that every user can reach.
CaseResult runAsUser(const Case& c, const RunSettings& settings) {
  // Separates the two ways to give up: `skip` when this machine cannot run the case as that user,
  // `fail` when the preparation itself goes wrong.
  auto skip = [&c](const std::string& why) {
    return CaseResult{{}, "cannot run as " + c.runAs + ": " + why};
  };
  auto fail = [&c](const std::string& why) { return CaseResult{{CaseError{c.line, why}}, {}}; };
  auto as = findUserSwitch(c.runAs);
  if (!as.ok()) return skip(as.error);
  auto base = reachableBase();
  if (!base.ok()) return skip(base.error);
  TempDir stage(base.value, "welpor-e2e");
  if (stage.path().empty()) return fail(stage.error());
  // The binary stands beside the case folder, not in it, so the snapshots do not see it. The copy
  // has this name whichever program the case chose.
  std::string binary = stage.path() + "/welpor", folder = stage.path() + "/case";
  std::error_code copied;
  std::filesystem::copy_file(binaryOf(c, settings), binary, copied);
  if (copied) return fail("cannot copy '" + binaryOf(c, settings) + "': " + copied.message());
  // Mode 0711 lets the user pass through the stage to both paths without listing it; 0755 lets the
  // user execute the copy.
  if (::chmod(stage.path().c_str(), 0711) != 0 || ::chmod(binary.c_str(), 0755) != 0 ||
      ::mkdir(folder.c_str(), 0755) != 0) {
    return fail("cannot prepare " + stage.path() + ": " + systemError());
  }
  // Hands over the still empty folder so that the switch can be tried under real conditions. The
  // files laid out later are handed over again in runInFolder.
  std::string refused = handOver(folder, as.value);
  if (refused.empty()) refused = tryUserSwitch(as.value, folder, binary, settings.timeout);
  if (!refused.empty()) return skip(refused);
  CaseResult result{runInFolder(c, settings, binary, folder, &as.value), {}};
  // Removed explicitly so that a failure becomes a problem of the case.
  std::string removal = stage.remove();
  if (!removal.empty()) result.problems.push_back({c.line, removal});
  return result;
}

// The largest file with holes the case lays out; 0 for none.
std::uint64_t largestSparseFile(const Case& c) {
  std::uint64_t largest = 0;
  for (const LayoutLine& entry : c.layout) {
    if (entry.kind != EntryKind::file || !hasHoles(entry.contents)) continue;
    // The lookup finds no file, so contents that cannot be evaluated without another file are
    // passed over.
    auto sparse = evaluateSparse(entry.contents, [](const std::string&) { return nullptr; });
    if (sparse.ok()) largest = std::max(largest, sparse.value.size);
  }
  return largest;
}

// Why a case with a file of `size` bytes of holes cannot run in `folder`, if
// it cannot: the file system refuses the size, or allocates the holes.
std::string refusalOfHoles(const std::string& folder, std::uint64_t size) {
  std::string probe = folder + "/.hole-probe";
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return "cannot make a probe file: " + systemError();
  std::string refusal;
  struct stat status {};
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    refusal = "the file system refuses a file of " + std::to_string(size) + " bytes: " + systemError();
  } else if (::fstat(fd, &status) != 0 || status.st_blocks > 64) {
    refusal = "the file system keeps no holes";
  }
  ::close(fd);
  ::unlink(probe.c_str());
  // The probe is gone by now, so it appears neither in the layout nor in a snapshot.
  return refusal;
}

}  // namespace

CaseResult runCase(const Case& c, const RunSettings& settings) {
  const std::string& binary = binaryOf(c, settings);
  // Checked before any folder is made, and a problem rather than a skip: a missing binary must not
  // let cases pass unnoticed.
  if (::access(binary.c_str(), X_OK) != 0) {
    std::string why = systemError();
    return {{CaseError{c.line, "the binary '" + binary + "' cannot be run: " + why}}, {}};
  }
  if (c.addressSpaceLimit && settings.sanitized) {
    return {{}, "the sanitizers reserve more address space than limit-address-space allows"};
  }
  // Anyone but root is held to the permission bits already.
  if (!c.runAs.empty() && ::geteuid() == 0) return runAsUser(c, settings);
  TempDir folder({}, "welpor-e2e");
  if (folder.path().empty()) return {{CaseError{c.line, folder.error()}}, {}};
  // A size of 0 means no file with holes, and the probe is not needed.
  if (std::uint64_t size = largestSparseFile(c)) {
    std::string refusal = refusalOfHoles(folder.path(), size);
    if (!refusal.empty()) return {{}, refusal};
  }
  CaseResult result{runInFolder(c, settings, binary, folder.path(), nullptr), {}};
  std::string removal = folder.remove();
  if (!removal.empty()) result.problems.push_back({c.line, removal});
  return result;
}

}  // namespace welpor::e2e
