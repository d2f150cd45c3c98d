#include "patch/included_bytes.h"

#include <algorithm>
#include <string>
#include <vector>

#include "patch/command_report.h"
#include "rehearsal/rehearsal.h"
#include "run/run_files.h"

namespace welpor {

// The image that holds the file's bytes as the run has left them: the
// section's view for its own target, or what an earlier section made.
const ByteImage* imageOfIncluded(PassState& pass, const SectionState& section,
                                 const std::string& name) {
  if (section.view && section.targetName) {
    std::vector<std::string> target = fileKeys(pass, *section.targetName);
    for (const std::string& key : fileKeys(pass, name)) {
      if (std::find(target.begin(), target.end(), key) != target.end()) return section.view.get();
    }
  }
  if (pass.rehearses()) return rehearsedImage(pass, name).get();
  return nullptr;
}

ResultCode openIncludedBytes(PatchJob& job, std::string_view name, IncludedBytes& included) {
  std::string file(name);
  if (ResultCode code = refuseScriptName(job, file)) return code;
  return openIncludedFile(job, file, included);
}

ResultCode openIncludedFile(PatchJob& job, const std::string& name, IncludedBytes& included) {
  if (const ByteImage* image = imageOfIncluded(job.pass, job.section, name)) {
    included = IncludedBytes{true, nullptr, image, name, 0, image->size(), {}, nullptr};
    return kSuccess;
  }
  RunFile opened;
  RunFileOpening opening = openRunFile(job, name, FilePurpose::kIncludedBytes, opened);
  if (opening.refused) return opening.refused;
  if (!opening.opened) return reportUnableToInclude(name, opening.error);
  included = IncludedBytes{true, std::move(opened.handle), nullptr, name, 0, opened.size, {}, nullptr};
  return kSuccess;
}

bool IncludedByteStream::byteAt(std::int64_t index, std::uint8_t& byte) {
  if (index >= blockStart_ + blockLength_) {
    std::int64_t wanted = std::min<std::int64_t>(kBlockSize, included_.size - index);
    std::size_t count = static_cast<std::size_t>(std::max<std::int64_t>(wanted, 0));
    std::int64_t at = included_.start + index;
    SysResult<long> n = included_.image
                            ? included_.image->read(at, block_, count)
                            : fileSystem().readAt(included_.file->get(), block_, count, at);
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
