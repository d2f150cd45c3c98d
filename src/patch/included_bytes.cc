#include "patch/included_bytes.h"

#include <algorithm>
#include <string>
#include <vector>

#include "patch/command_report.h"
#include "platform/file_system.h"
#include "run/file_locks.h"
#include "run/pending_copies.h"
#include "rehearsal/rehearsal.h"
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

}  // namespace

// The image that holds the file's bytes as the run has left them: the
// section's view for its own target, or what an earlier section made.
const ByteImage* imageOfIncluded(PatchJob& job, const std::string& name) {
  const SectionState& section = job.section;
  if (section.view && section.targetName) {
    std::vector<std::string> target = fileKeys(job, *section.targetName);
    for (const std::string& key : fileKeys(job, name)) {
      if (std::find(target.begin(), target.end(), key) != target.end()) return section.view.get();
    }
  }
  if (job.pass.rehearses()) return rehearsedImage(job, name).get();
  return nullptr;
}

ResultCode openIncludedBytes(PatchJob& job, std::string_view name, IncludedBytes& included) {
  std::string file(name);
  if (job.pass.isFirst()) {
    if (ResultCode code = refuseNameOutside(job, file)) return code;
  }
  if (const ByteImage* image = imageOfIncluded(job, file)) {
    included = IncludedBytes{true, nullptr, image, name, image->size()};
    return kSuccess;
  }
  SysResult<Handle> opened = fileSystem().open(currentName(job, file), OpenMode::kReadOnly, 0);
  if (opened.failed()) return reportUnableToInclude(name, opened.error);
  SysResult<std::int64_t> size{-1, readProbe(opened.value)};
  if (!size.failed()) size = measure(opened.value);
  if (size.value < 0) {
    fileSystem().close(opened.value);
    return reportUnableToInclude(name, size.error);
  }
  noteFileRead(job, file, opened.value);
  if (ResultCode locked = lockFileByName(job, file, false)) {
    fileSystem().close(opened.value);
    return locked;
  }
  included = IncludedBytes{true, std::make_shared<FileHandle>(opened.value, false), nullptr, name,
                           size.value};
  return kSuccess;
}

bool IncludedByteStream::byteAt(std::int64_t index, std::uint8_t& byte) {
  if (index >= blockStart_ + blockLength_) {
    std::int64_t wanted = std::min<std::int64_t>(kBlockSize, included_.size - index);
    std::size_t count = static_cast<std::size_t>(std::max<std::int64_t>(wanted, 0));
    SysResult<long> n = included_.image
                            ? included_.image->read(index, block_, count)
                            : fileSystem().readAt(included_.file->get(), block_, count, index);
    if (wanted <= 0 || n.value != wanted) {
      failure_ = reportUnableToInclude(included_.name, n.error);
      return false;
    }
    blockStart_ = index;
    blockLength_ = n.value;
  }
  byte = block_[index - blockStart_];
  return true;
}

}  // namespace welpor
