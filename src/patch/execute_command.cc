#include "patch/execute_command.h"

#include <cerrno>
#include <cstdint>
#include <limits>

#include "driver/character_class.h"
#include "driver/diagnostic_stream.h"
#include "patch/command_messages.h"
#include "patch/command_report.h"
#include "patch/execute_data_field.h"
#include "patch/included_bytes.h"
#include "patch/number.h"
#include "patch/patch_command.h"
#include "patch/width_letter.h"
#include "platform/system_error.h"

namespace welpor {
namespace {

enum class Kind { kPlain, kTest, kInsert, kDelete, kBlockCopy, kTablePatch, kTableSetting, kBase };

// What the reading of the line has found so far.
struct CommandReading {
  const char* line = nullptr;
  Kind kind = Kind::kPlain;
  bool relative = false;
  bool atPosition = false;  // a '+' right after the command character
  bool included = false;    // the include-bytes form
  std::int32_t number = 0;
  const char* scanPoint = nullptr;
};

// A line that the reading completes: the base command to the position, the
// bias report and the table setting.
constexpr ResultCode kComplete = 1000;

int modesOf(Kind kind, bool writing) {
  int modes = writing ? modeWriting : 0;
  switch (kind) {
    case Kind::kTest: return modes | modeTest;
    case Kind::kInsert: return modes | modeInsert;
    case Kind::kDelete: return modes | modeDelete;
    case Kind::kTablePatch:
    case Kind::kTableSetting: return modes | modeTable;
    case Kind::kBlockCopy: return modes | modeBlockCopy;
    default: return modes;
  }
}

bool takesAtPositionMark(Kind kind) {
  return kind == Kind::kInsert || kind == Kind::kDelete || kind == Kind::kBlockCopy ||
         kind == Kind::kBase;
}

bool fitsOffset(std::int64_t value) {
  return value >= std::numeric_limits<std::int32_t>::min() &&
         value <= std::numeric_limits<std::int32_t>::max();
}

// An offset that leaves the 32-bit range is reported as the conversion's
// overflow, since no such offset can be addressed.
ResultCode refuseOffsetOutOfRange(const CommandReading& reading) {
  setSystemError(ERANGE);
  return reportAtPlace(reading.line, reading.scanPoint, kUnableToConvertOffset, 1,
                       SystemErrorLine::kIfSet);
}

void reportBias(const PatchJob& job) {
  diagnostics() << "-- output bias is 0x" << Hex{static_cast<std::uint32_t>(job.outputBias)}
                << ".\n";
}

// The character at the scan point of a zero or absent leading number.
ResultCode readCommandCharacter(PatchJob& job, CommandReading& reading) {
  const char* at = reading.scanPoint;
  switch (*at) {
    case '?':
      reading.kind = Kind::kTest;
      reading.relative = true;
      break;
    case '>':
      reading.kind = Kind::kInsert;
      job.insertDeleteMode = modeInsert;
      break;
    case '<':
      reading.kind = Kind::kDelete;
      job.insertDeleteMode = modeDelete;
      break;
    case '@':
      reading.kind = Kind::kBlockCopy;
      break;
    case '.':
      if (at[1] == '\0') {
        job.baseOffset = job.position;
        return kComplete;
      }
      reading.kind = Kind::kBase;
      break;
    case '=':
      reading.kind = at[1] == '+' ? Kind::kTablePatch : Kind::kTableSetting;
      reading.relative = reading.relative || reading.kind == Kind::kTablePatch;
      break;
    case '#':
      reportBias(job);
      return kComplete;
    default:
      return kSuccess;  // a plain command at offset zero
  }
  reading.atPosition = takesAtPositionMark(reading.kind) && at[1] == '+';
  return kSuccess;
}

// Reads a number of the offset at `text` into the reading; an overflow is
// reported with the caret after the digit that overflowed.
ResultCode readOffsetNumber(CommandReading& reading, const char* text) {
  NumberReading read = readNumber(text);
  reading.scanPoint = read.end;
  if (read.overflowed) {
    return reportAtPlace(reading.line, read.end, kUnableToConvertOffset, 1,
                         SystemErrorLine::kIfSet);
  }
  reading.number = read.value;
  return kSuccess;
}

ResultCode readLeadingNumber(PatchJob& job, CommandReading& reading, const char* start) {
  reading.relative = *start == '+' || *start == '-';
  if (ResultCode code = readOffsetNumber(reading, start)) return code;
  if (reading.number != 0) return kSuccess;
  return readCommandCharacter(job, reading);
}

// Edits that a section rebuilt in a copy cannot take: a replacement after an
// insert or delete (first pass), and an insert or delete after an edit that
// went back in the section while it still looked as if patched in place.
ResultCode refuseOutOfOrder(const PatchJob& job, const CommandReading& reading) {
  bool replaces = reading.kind == Kind::kPlain || reading.kind == Kind::kBlockCopy;
  if (job.passNumber == 0 && replaces && job.insertDeleteMode != 0) {
    return reportAtPlace(reading.line, reading.scanPoint, kReplaceAfterInsertDelete, 12);
  }
  bool insertsOrDeletes = reading.kind == Kind::kInsert || reading.kind == Kind::kDelete;
  if (insertsOrDeletes && job.editWentBack) {
    return reportAtPlace(reading.line, reading.scanPoint, kOffsetWentBack, 13);
  }
  return kSuccess;
}

// "^name": the file's size gives the number of '.' and '='; for '>', '@'
// and '?' its bytes are the data. '<' has no use for bytes.
ResultCode readIncludedBytes(const PatchJob& job, CommandReading& reading, const char* caret,
                             IncludedBytes& included) {
  if (reading.kind == Kind::kDelete) return reportAtPlace(reading.line, caret, kNoDataValue, 8);
  if (ResultCode code = openIncludedBytes(caret + 1, included)) return code;
  reading.included = true;
  if (reading.kind != Kind::kBase && reading.kind != Kind::kTableSetting) return kSuccess;
  std::int64_t number = std::int64_t{job.baseOffset} + included.size;
  if (!fitsOffset(number)) return refuseOffsetOutOfRange(reading);
  reading.number = static_cast<std::int32_t>(number);
  return kSuccess;
}

// The number after the command character, or the include-bytes form.
ResultCode readSecondNumber(const PatchJob& job, CommandReading& reading,
                            IncludedBytes& included) {
  const char* text = reading.scanPoint + 1;
  if (*text == '^') return readIncludedBytes(job, reading, text, included);
  return readOffsetNumber(reading, text);
}

std::int64_t resolveOffset(const PatchJob& job, const CommandReading& reading) {
  bool placesBytes = reading.kind == Kind::kInsert || reading.kind == Kind::kBlockCopy ||
                     reading.kind == Kind::kTest;
  if (reading.included && placesBytes) return job.baseOffset;
  if (reading.atPosition || (reading.number == 0 && *reading.scanPoint == '+')) {
    return job.position;
  }
  if (reading.relative && reading.kind != Kind::kTablePatch) {
    return std::int64_t{job.baseOffset} + reading.number;
  }
  if (*reading.scanPoint == '>') return job.originalSize;
  return reading.number;
}

// The size and order checks, made before any byte is touched.
ResultCode checkOffset(const PatchJob& job, const CommandReading& reading, std::int64_t offset) {
  // A test only reads, and meets the end when it does. An insert is held to
  // the end here too: a rebuilt section's copy cannot be caught up past it.
  if (reading.kind != Kind::kTest && offset > job.originalSize) {
    return reportAtPlace(reading.line, reading.scanPoint, kFileTooSmall, 10);
  }
  if (reading.kind == Kind::kBase) return kSuccess;
  bool afterInsertOrDelete = (job.lastModes & (modeInsert | modeDelete)) != 0;
  if (offset < job.position && afterInsertOrDelete) {
    return reportAtPlace(reading.line, reading.scanPoint, kOffsetWentBack, 13);
  }
  return kSuccess;
}

// The character at the scan point is passed over whatever it is, then
// white space.
const char* locateDataField(const char* scanPoint) {
  if (*scanPoint == '\0') return scanPoint;
  const char* at = scanPoint + 1;
  while (isWhiteSpace(*at)) ++at;
  return at;
}

ResultCode hand(PatchJob& job, Handle outputHandle, const CommandReading& reading,
                std::int64_t offset, const IncludedBytes& included, bool writing) {
  PatchCommand command;
  command.lineAsGiven = reading.line;
  command.modes = modesOf(reading.kind, writing);
  command.offset = static_cast<std::int32_t>(offset);
  command.scanPoint = reading.scanPoint;
  command.offsetScanPoint = reading.scanPoint;
  command.dataField = reading.included ? "" : locateDataField(reading.scanPoint);
  command.savedBias = job.outputBias;
  command.included = included;
  return executeDataField(job, outputHandle, command, writing);
}

ResultCode readAndExecute(PatchJob& job, Handle outputHandle, CommandReading& reading,
                          const char* start, bool writing, IncludedBytes& included) {
  ResultCode code = readLeadingNumber(job, reading, start);
  if (code == kSuccess) code = refuseOutOfOrder(job, reading);
  if (code == kSuccess && reading.kind != Kind::kPlain) {
    code = readSecondNumber(job, reading, included);
  }
  if (code != kSuccess) return code;
  if (reading.kind == Kind::kTableSetting) {
    job.tableBase = reading.number;
    job.unitWidth = widthOfLetter(*reading.scanPoint);
    return kComplete;
  }
  std::int64_t offset = resolveOffset(job, reading);
  if (!fitsOffset(offset)) return refuseOffsetOutOfRange(reading);
  if (ResultCode checked = checkOffset(job, reading, offset)) return checked;
  if (reading.kind == Kind::kBase) {
    job.baseOffset = static_cast<std::int32_t>(offset);
    return kComplete;
  }
  return hand(job, outputHandle, reading, offset, included, writing);
}

}  // namespace

ResultCode executeCommand(PatchJob& job, Handle outputHandle, const char* line, bool writing) {
  const char* start = line;
  while (isWhiteSpace(*start)) ++start;
  if (*start == '\0') return kSuccess;
  CommandReading reading;
  reading.line = line;
  IncludedBytesGuard included;
  ResultCode code = readAndExecute(job, outputHandle, reading, start, writing, included.bytes);
  return code == kComplete ? kSuccess : code;
}

}  // namespace welpor
