#include "patch/included_bytes.h"

#include <algorithm>
#include <string>
#include <vector>

#include "patch/command_report.h"
#include "rehearsal/rehearsal.h"
#include "run/run_files.h"
#include "run/safe_names.h"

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
  return openDataFile(job, {name, false}, included);
}

namespace {

ResultCode refuseDataFileName(const PatchJob& job, const DataFileName& given, const std::string& name) {
  return given.beside ? refuseBesideName(job, given.written) : refuseScriptName(job, name);
}

// Opens the file the section has not met yet: the image that holds it as
// the run has left it, or the file itself through the run's door.
ResultCode openNewDataFile(PatchJob& job, const std::string& name, SectionState::DataFile& file) {
  if (const ByteImage* image = imageOfIncluded(job.pass, job.section, name)) {
    file = {nullptr, image, image->size()};
    return kSuccess;
  }
  RunFile opened;
  RunFileOpening opening = openRunFile(job, name, FilePurpose::kIncludedBytes, opened);
  if (opening.refused) return opening.refused;
  if (!opening.opened) return reportUnableToInclude(name, opening.error);
  file = {std::move(opened.handle), nullptr, opened.size};
  return kSuccess;
}

}  // namespace

ResultCode openDataFile(PatchJob& job, const DataFileName& given, IncludedBytes& included) {
  std::string name = given.beside ? besideScript(job.options, given.written) : std::string(given.written);
  auto key = std::make_pair(given.beside, name);
  auto known = job.section.dataFiles.find(key);
  if (known == job.section.dataFiles.end()) {
    if (ResultCode code = refuseDataFileName(job, given, name)) return code;
    SectionState::DataFile file;
    if (ResultCode code = openNewDataFile(job, name, file)) return code;
    known = job.section.dataFiles.emplace(key, std::move(file)).first;
  }
  const SectionState::DataFile& file = known->second;
  included = IncludedBytes{true, file.file, file.image, name, 0, file.size, {}, nullptr};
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
