#include "run/run_files.h"

#include <cerrno>

#include "core/messages.h"
#include "core/report.h"
#include "platform/text_stream.h"
#include "rehearsal/rehearsal.h"
#include "run/file_locks.h"
#include "run/made_folders.h"
#include "run/pending_copies.h"
#include "run/run_journal.h"
#include "run/safe_names.h"

namespace welpor {
namespace {

constexpr unsigned kNewFilePermissions = 0666;  // before the umask

// A file whose bytes cannot be read (a folder, say) has no bytes to give,
// even to the commands that use only its size.
ErrorNumber readProbe(Handle handle) {
  std::uint8_t probe = 0;
  return fileSystem().read(handle, &probe, 1).error;
}

// The size, by a seek to the end; the file is left at its start.
SysResult<std::int64_t> measure(Handle handle) {
  FileSystem& files = fileSystem();
  SysResult<std::int64_t> size = files.seek(handle, 0, Whence::kEnd);
  if (size.failed()) return size;
  SysResult<std::int64_t> start = files.seek(handle, 0, Whence::kStart);
  if (start.value != 0) return {-1, start.error};
  return size;
}

// A character device that ends at once, as the null device does: empty
// bytes, as a script may mean by it. One that gives a byte (the zero device
// reads without end, yet measures as empty) is not.
bool endsAtOnce(Handle handle) {
  std::uint8_t probe = 0;
  SysResult<long> n = fileSystem().read(handle, &probe, 1);
  return !n.failed() && n.value == 0;
}

// Included bytes come from a regular file: a FIFO, a socket or a device may
// never end, or end silently. `notRegular` tells of such a file; a folder
// fails as it always has, and an empty device is taken as empty.
SysResult<Handle> openIncludedBytes(const std::string& name, std::int64_t& size, bool& notRegular) {
  FileSystem& files = fileSystem();
  SysResult<Handle> opened = files.open(name, OpenMode::kReadOnly, 0);
  if (opened.failed()) return opened;
  SysResult<FileStatus> status = files.statusOf(opened.value);
  if (!status.failed() && status.value.characterDevice && endsAtOnce(opened.value)) {
    size = 0;
    return opened;
  }
  notRegular = !status.failed() && !status.value.regular && !status.value.folder;
  if (status.failed() || notRegular) {
    files.close(opened.value);
    return {kNoHandle, status.error};
  }
  SysResult<std::int64_t> measured{-1, readProbe(opened.value)};
  if (!measured.failed()) measured = measure(opened.value);
  if (measured.value < 0) {
    files.close(opened.value);
    return {kNoHandle, measured.error};
  }
  size = measured.value;
  return opened;
}

SysResult<Handle> openForPurpose(const std::string& name, FilePurpose purpose, std::int64_t& size,
                                 bool& notRegular) {
  if (purpose == FilePurpose::kIncludedBytes) return openIncludedBytes(name, size, notRegular);
  return openTextFile(name);
}

SysResult<Handle> openMissingTarget(PatchJob& job, const std::string& name,
                                    const TargetUse& use, TargetFile& file) {
  FileSystem& files = fileSystem();
  // The writing pass finds a file where this name has a folder.
  if (job.pass.isFirst()) {
    if (ErrorNumber error = throughCreatedTarget(job.run, name)) return {kNoHandle, error};
    if (ErrorNumber error = refusePlannedFolder(job.run, name)) return {kNoHandle, error};
  }
  if (use.inPlace && !use.passWrites) {
    if (ErrorNumber error = canCreateMakingFolders(job, name)) return {kNoHandle, error};
  }
  file.missing = true;
  return files.openEmpty();
}

// A folder opens for reading, but has no bytes to patch: refused as opening
// it for writing would be.
ErrorNumber refuseFolder(Handle handle) {
  SysResult<FileStatus> status = fileSystem().statusOf(handle);
  return status.failed() ? status.error : (status.value.folder ? EISDIR : 0);
}

SysResult<Handle> openTargetHandle(PatchJob& job, const std::string& name,
                                   const TargetUse& use, bool& writable, TargetFile& file) {
  bool creates = use.inPlace && use.createIfMissing && use.passWrites;
  writable = use.inPlace && use.passWrites && use.patched;
  FileSystem& files = fileSystem();
  if (creates && writable) return files.open(name, OpenMode::kCreateIfMissing, kNewFilePermissions);
  SysResult<Handle> opened =
      files.open(name, writable ? OpenMode::kReadWrite : OpenMode::kReadOnly, 0);
  if (opened.failed() && use.createIfMissing && opened.error == ENOENT) {
    if (creates) {
      writable = true;
      return files.open(name, OpenMode::kCreateIfMissing, kNewFilePermissions);
    }
    writable = false;
    return openMissingTarget(job, name, use, file);
  }
  // A pass that writes nothing (the first, a trial's second) meets as
  // missing a file that an earlier '!' section creates: it reads as the
  // empty file the writing pass finds.
  if (opened.failed() && opened.error == ENOENT && !job.pass.writes &&
      createdByAnEarlierSection(job.run, name)) {
    writable = false;
    return openMissingTarget(job, name, use, file);
  }
  if (!opened.failed()) {
    if (ErrorNumber error = refuseFolder(opened.value)) {
      files.close(opened.value);
      return {kNoHandle, error};
    }
  }
  return opened;
}

// The name a file the section reads is under now (see currentName). The
// copy the section itself is writing, made last, is none of the earlier
// sections' copies: the first pass read the file of its name as it stood,
// and so does the writing pass, never the half-written copy.
std::string nameToRead(const PatchJob& job, const std::string& name) {
  std::span<const PendingCopy> copies(job.run.pendingCopies);
  if (!copies.empty() && job.section.copy.isOpen()) copies = copies.first(copies.size() - 1);
  return currentName(copies, name);
}

// Through the run's held folders; a check outside a run (a test's) holds
// its own.
ResultCode refuseOutside(const PatchJob& job, const std::string& name) {
  if (job.run.folders) return refuseNameOutside(job.options, *job.run.folders, name);
  return refuseNameOutside(job.options, *holdFoldersFor(job.options), name);
}

}  // namespace

ResultCode refuseSectionNames(const PatchJob& job, const std::string& target, const Name& copy) {
  if (!job.pass.isFirst()) return kSuccess;
  if (ResultCode code = refuseOutside(job, target)) return code;
  if (copy) {
    if (ResultCode code = refuseOutside(job, *copy)) return code;
  }
  if (ResultCode code = refuseOwnFileForm(target)) return code;
  return copy ? refuseOwnFileForm(*copy) : kSuccess;
}

RunFileOpening openTargetFile(PatchJob& job, const std::string& name, const TargetUse& use,
                              TargetFile& file) {
  // A file the writing pass patches in place is the one its journal opened
  // and checked, never what its name leads to now.
  if (use.inPlace && use.passWrites && use.patched) {
    if (std::shared_ptr<FileHandle> held = journaledFile(job, name)) {
      file.handle = std::move(held);
      return {true, 0, kSuccess};
    }
  }
  bool writable = false;
  SysResult<Handle> opened = openTargetHandle(job, currentName(job.run.pendingCopies, name), use, writable, file);
  if (opened.failed()) return {false, opened.error, kSuccess};
  file.handle = std::make_shared<FileHandle>(opened.value, writable && use.passWrites);
  if (!file.missing) {
    if (ResultCode locked = lockFile(job, name, file.handle, use.lockedAlone)) {
      return {false, 0, locked};
    }
    // A target an unfinished run patched in place may be half patched: a
    // copy made of it now would be too.
    if (!use.lockedAlone) {
      if (ResultCode unfinished = refuseUnfinishedRun(job, name)) return {false, 0, unfinished};
    }
  }
  noteFileRead(job, name, file.handle->get(), false, file.missing);
  return {true, 0, kSuccess};
}

ErrorNumber tryOpeningForWriting(const std::string& name, bool createIfMissing) {
  SysResult<Handle> opened = fileSystem().open(name, OpenMode::kReadWrite, 0);
  if (createIfMissing && opened.failed() && opened.error == ENOENT) return 0;
  return opened.failed() ? opened.error : fileSystem().close(opened.value);
}

RunFileOpening foreseeCopyFile(PatchJob& job, const std::string& name) {
  if (ErrorNumber error = canCreateMakingFolders(job, name)) return {false, error, kSuccess};
  if (ResultCode locked = lockCopyName(job, name)) return {false, 0, locked};
  return {true, 0, kSuccess};
}

SysResult<Handle> createCopyFile(PatchJob& job, const std::string& name, unsigned permissions) {
  return createPendingCopy(job.run.pendingCopies, name, permissions, plannedTemporary(job, name));
}

ResultCode refuseScriptName(const PatchJob& job, const std::string& name) {
  if (!job.pass.isFirst()) return kSuccess;
  return refuseOutside(job, name);
}

ResultCode refuseBesideName(const PatchJob& job, std::string_view written) {
  if (!job.pass.isFirst()) return kSuccess;
  if (job.run.folders) return refuseBesideNameOutside(job.options, *job.run.folders, written);
  return refuseBesideNameOutside(job.options, *holdFoldersFor(job.options), written);
}

RunFileOpening openRunFile(PatchJob& job, const std::string& name, FilePurpose purpose,
                           RunFile& file) {
  // Only a section's copy of the writing pass is under another name: the
  // patch script is read before any.
  std::string current = purpose == FilePurpose::kPatchScript ? name : nameToRead(job, name);
  std::int64_t size = 0;
  bool notRegular = false;
  SysResult<Handle> opened = openForPurpose(current, purpose, size, notRegular);
  if (notRegular) return {false, 0, report(kIncludedBytesNotRegular, {name})};
  if (opened.failed() || opened.value == kNoHandle) return {false, opened.error, kSuccess};
  auto handle = std::make_shared<FileHandle>(opened.value, false);
  noteFileRead(job, name, handle->get(), purpose != FilePurpose::kIncludedBytes);
  if (ResultCode locked = lockFile(job, name, handle, false)) return {false, 0, locked};
  file.handle = std::move(handle);
  file.size = size;
  return {true, 0, kSuccess};
}

}  // namespace welpor
