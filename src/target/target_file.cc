#include "target/target_file.h"

#include <cerrno>
#include <cstdint>
#include <limits>
#include <string>

#include "driver/diagnostic_stream.h"
#include "driver/report.h"
#include "driver/usage.h"
#include "platform/system_error.h"
#include "target/copy_name.h"

namespace welpor {
namespace {

constexpr std::size_t kMaxNameLength = 255;
constexpr unsigned kNewFilePermissions = 0666;  // before the umask

ResultCode fail(PatchJob& job, ResultCode code) {
  job.result = code;
  return code;
}

void closeQuietly(Handle& handle) {
  if (handle >= 0) fileSystem().close(handle);
  handle = kNoHandle;
}

// A failure after the target was opened: the handle is released so that a
// failed run leaves nothing open behind it.
ResultCode failOpened(PatchJob& job, ResultCode code) {
  releaseTarget(job);
  return fail(job, code);
}

bool writingPass(const PatchJob& job) { return job.passNumber == 1 && !job.trial; }

// A create-if-missing target is created only by the pass that writes; the
// other passes see a missing one as an empty file and create nothing.
Handle openTargetHandle(PatchJob& job) {
  const std::string& name = *job.targetName;
  bool readOnly = job.insertDeleteMode != 0;
  FileSystem& files = fileSystem();
  if (job.createIfMissing && writingPass(job)) {
    return files.open(name, readOnly ? OpenMode::kReadCreateIfMissing : OpenMode::kCreateIfMissing,
                      kNewFilePermissions);
  }
  Handle handle = files.open(name, readOnly ? OpenMode::kReadOnly : OpenMode::kReadWrite, 0);
  if (handle < 0 && job.createIfMissing && systemError() == ENOENT) {
    clearSystemError();
    handle = files.openEmpty();
  }
  return handle;
}

ResultCode reportUnopenedTarget(PatchJob& job) {
  reportSystemError("welpor");
  diagnostics() << "Unable to open '" << *job.targetName << "' for patching.\n";
  printUsage(3);
  return failOpened(job, 3);
}

// Takes the target's size by a seek to its end. Files beyond the reach of
// 32-bit offsets are refused rather than patched with a wrong size.
ResultCode measureTarget(PatchJob& job) {
  clearSystemError();
  std::int64_t size = fileSystem().seek(job.readHandle, 0, Whence::kEnd);
  if (size < 0 || fileSystem().seek(job.readHandle, 0, Whence::kStart) != 0) {
    return reportUnopenedTarget(job);
  }
  if (size > std::numeric_limits<std::int32_t>::max()) {
    diagnostics() << "'" << *job.targetName << "' is larger than 2147483647 bytes, too large to patch.\n"
                  << "Unable to open '" << *job.targetName << "' for patching.\n";
    return failOpened(job, 3);
  }
  job.originalSize = static_cast<std::int32_t>(size);
  return kSuccess;
}

ResultCode nameCopy(PatchJob& job) {
  job.copyRequested = job.copyName.has_value();
  if (job.copyRequested) return kSuccess;
  const std::string& target = *job.targetName;
  if (target.size() > kMaxNameLength) {
    diagnostics() << target << "\nFile name longer than 255 characters.\n"
                  << "Cannot create copy destination file.\n";
    return failOpened(job, 17);
  }
  job.copyName = deriveCopyName(target);
  return kSuccess;
}

void announceTarget(const PatchJob& job) {
  DiagnosticStream& out = diagnostics();
  out << "-- Running '" << job.scriptName << "' on '" << *job.targetName << "'\n";
  if (job.passNumber == 1) {
    if (job.copyRequested) {
      out << "-- Updating it in '" << *job.copyName << "'.\n";
    } else {
      out << "-- No destination copy requested.\n";
    }
  }
  out << "-- Original size is " << job.originalSize << ".\n";
}

ResultCode reportUnopenedCopy(PatchJob& job) {
  reportSystemError("welpor");
  diagnostics() << "Unable to open scratch file for insert/delete editing.\n";
  printUsage(3);
  return failOpened(job, 3);
}

// Opening a copy empties it: a copy that is the target would destroy it.
bool copyIsTarget(const PatchJob& job) {
  return *job.copyName == *job.targetName || fileSystem().sameFile(*job.copyName, *job.targetName);
}

ResultCode refuseCopyOfItself(PatchJob& job) {
  diagnostics() << "Copy file '" << *job.copyName << "' is the file being patched.\n"
                << "Cannot create copy destination file.\n";
  return failOpened(job, 3);
}

bool namesFile(const std::string& copy, const std::string& file) {
  return copy == file || fileSystem().sameFile(copy, file);
}

// Opening a copy that is a script being read would empty the script and cut
// short the pass that reads it.
bool copyNamesOpenScript(const PatchJob& job) {
  const std::string& copy = *job.copyName;
  if (namesFile(copy, job.scriptName)) return true;
  for (const std::string& script : job.openScriptNames) {
    if (namesFile(copy, script)) return true;
  }
  return false;
}

ResultCode refuseCopyOfScript(PatchJob& job) {
  diagnostics() << "Copy file '" << *job.copyName << "' is a script being read.\n"
                << "Cannot create copy destination file.\n";
  return failOpened(job, 3);
}

// The checks that keep the opening of a copy from emptying a file in use.
ResultCode refuseCopyInUse(PatchJob& job) {
  if (copyIsTarget(job)) return refuseCopyOfItself(job);
  if (copyNamesOpenScript(job)) return refuseCopyOfScript(job);
  return kSuccess;
}

// The checks that make the writing pass's opening of the copy succeed.
ResultCode foreseeCopy(PatchJob& job) {
  if (ResultCode code = refuseCopyInUse(job)) return code;
  clearSystemError();
  if (!fileSystem().canCreate(*job.copyName)) return reportUnopenedCopy(job);
  return kSuccess;
}

ResultCode openCopy(PatchJob& job) {
  if (ResultCode code = refuseCopyInUse(job)) return code;
  clearSystemError();
  int permissions = fileSystem().permissions(job.readHandle);
  if (permissions < 0) return reportUnopenedCopy(job);
  job.writeHandle = fileSystem().open(*job.copyName, OpenMode::kCreateOrEmpty,
                                      static_cast<unsigned>(permissions));
  if (job.writeHandle < 0) return reportUnopenedCopy(job);
  return kSuccess;
}

ResultCode openOutput(PatchJob& job) {
  job.writeHandle = job.readHandle;
  if (job.passNumber == 0) job.copyIsOpenScript = copyNamesOpenScript(job);
  if (job.passNumber == 0) return job.copyRequested ? foreseeCopy(job) : kSuccess;
  if (job.trial) return kSuccess;
  if (job.copyRequested || job.insertDeleteMode != 0) return openCopy(job);
  return kSuccess;
}

}  // namespace

ResultCode openTarget(PatchJob& job) {
  job.position = 0;
  job.outputBias = 0;
  job.baseOffset = 0;
  job.editWentBack = false;
  if (!job.targetName) return kSuccess;
  clearSystemError();
  job.readHandle = openTargetHandle(job);
  if (job.readHandle < 0) return reportUnopenedTarget(job);
  ResultCode code = measureTarget(job);
  if (code == kSuccess) code = nameCopy(job);
  if (code != kSuccess) return code;
  announceTarget(job);
  code = openOutput(job);
  if (code != kSuccess) return code;
  return fail(job, kSuccess);
}

void releaseTarget(PatchJob& job) {
  if (job.writeHandle != job.readHandle) closeQuietly(job.writeHandle);
  closeQuietly(job.readHandle);
  job.writeHandle = kNoHandle;
}

ResultCode closeTarget(PatchJob& job) {
  FileSystem& files = fileSystem();
  if (job.readHandle >= 0 && files.close(job.readHandle) != 0) {
    diagnostics() << "--close handle did not answer 0.\n";
  }
  if (job.writeHandle >= 0 && job.writeHandle != job.readHandle &&
      files.close(job.writeHandle) != 0) {
    diagnostics() << "--close modhandle did not answer 0.\n";
  }
  job.readHandle = kNoHandle;
  job.writeHandle = kNoHandle;
  job.createIfMissing = false;
  if (job.passNumber == 0 && job.insertDeleteMode != 0) {
    recordInsertDeleteSection(job, job.sectionNumber);
    // The scratch copy is made only in the writing pass; make sure now that it can be.
    if (job.targetName && job.copyName && !job.copyRequested && job.result == kSuccess) {
      if (copyIsTarget(job)) return refuseCopyOfItself(job);
      if (job.copyIsOpenScript) return refuseCopyOfScript(job);
      clearSystemError();
      if (!fileSystem().canCreate(*job.copyName)) return reportUnopenedCopy(job);
    }
  }
  return job.result;
}

}  // namespace welpor
