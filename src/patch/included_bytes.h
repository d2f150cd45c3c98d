// The file of the include-bytes form ("^name" after a command character):
// opened for the length of one command, measured, and read from its start
// in blocks. Failures are reported with "Unable to include bytes from".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/patch_job.h"
#include "core/result_code.h"
#include "patch/patch_command.h"

namespace welpor {

// Opens and measures `name`, leaving it positioned at its start. Returns the
// failure it reported; `included` holds the handle only on success.
// A file the run has changed (the target, or a file an earlier section of a
// pass that rehearses changed) is read from its image.
ResultCode openIncludedBytes(PatchJob& job, std::string_view name, IncludedBytes& included);

// A file of bytes as a command names it: `written` as the script gives it,
// `beside` the script or not.
struct DataFileName {
  std::string_view written;
  bool beside = false;
};
// The same for any such name: checked against the run's policy and opened
// the first time the section meets it, then taken from the section's files.
ResultCode openDataFile(PatchJob& job, const DataFileName& given, IncludedBytes& included);

// The included bytes in order, read in blocks of 8192 at their offsets in
// the file, so that two streams over one file do not disturb each other.
class IncludedByteStream {
 public:
  explicit IncludedByteStream(const IncludedBytes& included) : included_(included) {}
  IncludedByteStream(const IncludedByteStream&) = delete;
  IncludedByteStream& operator=(const IncludedByteStream&) = delete;

  // The byte at `index`; indexes must come in increasing order from 0.
  // False after reporting a read that came up short; failure() gives its code.
  bool byteAt(std::int64_t index, std::uint8_t& byte);
  ResultCode failure() const { return failure_; }

 private:
  static constexpr std::size_t kBlockSize = 8192;

  const IncludedBytes& included_;
  std::uint8_t block_[kBlockSize];
  std::int64_t blockStart_ = 0;
  std::int64_t blockLength_ = 0;
  ResultCode failure_;
};

}  // namespace welpor
