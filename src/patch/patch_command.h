// A patch command line as parsed up to its data field: its kind, the
// resolved offset and the places in the line where reading stands. The data
// field's execution takes it from here.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/byte_image.h"
#include "core/command_kind.h"
#include "platform/file_handle.h"
#include "platform/file_system.h"

namespace welpor {

// The include-bytes form of '>', '@' and '?': the named file's bytes are the
// command's data. The file stays open for as long as the command, or an image
// that refers to its bytes, needs it; a file the run has changed is read
// from its image instead.
struct IncludedBytes {
  bool given = false;  // the command has the include-bytes form
  std::shared_ptr<FileHandle> file;
  const ByteImage* image = nullptr;  // the section's or the run's, alive for the command
  std::string name;
  std::int64_t start = 0;  // where the bytes begin in the file: a slice's offset
  std::int64_t size = 0;   // how many there are from there
  // A delta: the bytes are added, modulo 256, to the target's from here.
  std::optional<std::int64_t> addedTo;
  const char* addedToAt = nullptr;  // the caret of a target too small for them
};

struct PatchCommand {
  const char* lineAsGiven = nullptr;  // echoed in error reports
  CommandKind kind = CommandKind::kPlain;
  std::int64_t offset = 0;
  const char* scanPoint = nullptr;  // where the last number conversion stopped
  const char* dataField = nullptr;  // at the terminator when the field is empty
  std::int64_t savedBias = 0;       // a block copy's outputBias when it was read
  // Where the offset's number ended: the caret of reports about the offset
  // that are made only once the data field is read.
  const char* offsetScanPoint = nullptr;
  // Where the offset's number begins: the caret of reports about where the
  // offset lies (past the end, before the start).
  const char* offsetAt = nullptr;
  IncludedBytes included;
};

}  // namespace welpor
