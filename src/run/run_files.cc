#include "run/run_files.h"

#include "platform/text_stream.h"
#include "rehearsal/rehearsal.h"
#include "run/file_locks.h"
#include "run/pending_copies.h"
#include "run/safe_names.h"

namespace welpor {
namespace {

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

SysResult<Handle> openIncludedBytes(const std::string& name, std::int64_t& size) {
  FileSystem& files = fileSystem();
  SysResult<Handle> opened = files.open(name, OpenMode::kReadOnly, 0);
  if (opened.failed()) return opened;
  SysResult<std::int64_t> measured{-1, readProbe(opened.value)};
  if (!measured.failed()) measured = measure(opened.value);
  if (measured.value < 0) {
    files.close(opened.value);
    return {kNoHandle, measured.error};
  }
  size = measured.value;
  return opened;
}

SysResult<Handle> openForPurpose(const std::string& name, FilePurpose purpose, std::int64_t& size) {
  if (purpose == FilePurpose::kIncludedBytes) return openIncludedBytes(name, size);
  return openTextFile(name);
}

}  // namespace

ResultCode refuseScriptName(const PatchJob& job, const std::string& name) {
  if (!job.pass.isFirst()) return kSuccess;
  return refuseNameOutside(job, name);
}

RunFileOpening openRunFile(PatchJob& job, const std::string& name, FilePurpose purpose,
                           RunFile& file) {
  // Only a section's copy of the writing pass is under another name: the
  // patch script is read before any.
  std::string current = purpose == FilePurpose::kPatchScript ? name : currentName(job, name);
  std::int64_t size = 0;
  SysResult<Handle> opened = openForPurpose(current, purpose, size);
  if (opened.failed() || opened.value == kNoHandle) return {false, opened.error, kSuccess};
  auto handle = std::make_shared<FileHandle>(opened.value, false);
  noteFileRead(job, name, handle->get(), purpose != FilePurpose::kIncludedBytes);
  if (ResultCode locked = lockFileByName(job, name, false)) return {false, 0, locked};
  file.handle = std::move(handle);
  file.size = size;
  return {true, 0, kSuccess};
}

}  // namespace welpor
