#include "patch/execute_command.h"

#include <cerrno>
#include <cstdint>
#include <limits>

#include "core/character_class.h"
#include "core/diagnostic_stream.h"
#include "core/offset_text.h"
#include "core/messages.h"
#include "patch/amount.h"
#include "patch/command_report.h"
#include "patch/execute_data_field.h"
#include "patch/included_bytes.h"
#include "patch/number.h"
#include "patch/patch_command.h"
#include "patch/size_and_digest.h"
#include "patch/width_letter.h"
#include "rehearsal/rehearsal.h"

namespace welpor {
namespace {

using Kind = CommandKind;

// What the reading of the line has found so far.
struct CommandReading {
  const char* line = nullptr;
  Kind kind = Kind::kPlain;
  bool relative = false;
  bool atPosition = false;  // a '+' right after the command character
  bool included = false;    // the include-bytes form
  std::int64_t number = 0;
  const char* scanPoint = nullptr;
  const char* offsetAt = nullptr;  // where the offset's number begins
  // The reading carried the line out itself: the base command to the
  // position, the bias report and the table setting have no data field.
  bool complete = false;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }


// An offset that leaves the 64-bit range is reported as the conversion's
// overflow, since no such offset can be addressed.
ResultCode refuseOffsetOutOfRange(const CommandReading& reading) {
  return reportAtPlace(reading.line, reading.scanPoint, kUnableToConvertOffset, ERANGE);
}

void reportBias(const SectionState& section) {
  diagnostics() << "-- output bias is 0x" << biasHex(section.outputBias) << ".\n";
}

// An insert or delete makes the section one that is rebuilt in a copy; a pass
// that rehearses starts building the copy's image from the output so far.
void startRebuilding(const PassState& pass, SectionState& section) {
  section.insertsOrDeletes = true;
  beginRehearsedCopy(pass, section);
}

// The character at the scan point of a zero or absent leading number.
ResultCode readCommandCharacter(PatchJob& job, CommandReading& reading) {
  const char* at = reading.scanPoint;
  switch (*at) {
    case '?':
      reading.kind = Kind::kTest;
      break;
    case '>':
      reading.kind = Kind::kInsert;
      break;
    case '<':
      reading.kind = Kind::kDelete;
      break;
    case '@':
      reading.kind = Kind::kBlockCopy;
      break;
    case '.':
      if (at[1] == '\0') {
        job.section.baseOffset = job.section.position;
        reading.complete = true;
        return kSuccess;
      }
      reading.kind = Kind::kBase;
      break;
    case '=':
      reading.kind = at[1] == '+' ? Kind::kTablePatch : Kind::kTableSetting;
      break;
    case '#':
      reportBias(job.section);
      reading.complete = true;
      return kSuccess;
    default:
      return kSuccess;  // a plain command at offset zero
  }
  reading.relative = reading.relative || traitOf<&KindTraits::alwaysRelative>(reading.kind);
  if (insertsOrDeletes(reading.kind)) startRebuilding(job.pass, job.section);
  reading.atPosition = traitOf<&KindTraits::takesPositionMark>(reading.kind) && at[1] == '+';
  // The command would act at the position and pass the number over.
  if (reading.atPosition && isDigit(at[2])) {
    return reportAtPlace(reading.line, at + 2, kNumberAfterAtPosition);
  }
  return kSuccess;
}

// Reads a number of the offset at `text` into the reading; an overflow is
// reported with the caret after the digit that overflowed.
ResultCode readOffsetNumber(CommandReading& reading, const char* text) {
  reading.offsetAt = skipWhiteSpace(text);
  NumberReading read = readNumber(text);
  reading.scanPoint = read.end;
  if (read.overflowed) return reportAtPlace(reading.line, read.end, kUnableToConvertOffset, ERANGE);
  if (read.fault != NumberFault::kNone) {
    return reportNumberFault(reading.line, read, kUnableToConvertOffset);
  }
  reading.number = read.value;
  return kSuccess;
}

ResultCode readLeadingNumber(PatchJob& job, CommandReading& reading, const char* start) {
  reading.relative = *start == '+' || *start == '-';
  if (ResultCode code = readOffsetNumber(reading, start)) return code;
  if (reading.number != 0) return kSuccess;
  if (ResultCode code = readCommandCharacter(job, reading)) return code;
  // Anything else at the start would make a plain command at offset 0.
  bool nothingRead = reading.scanPoint == start && !reading.relative;
  bool characterRead = traitOf<&KindTraits::offsetAfterCharacter>(reading.kind);
  if (nothingRead && !characterRead && !reading.complete) {
    ResultCode code = reportAtPlace(reading.line, start, kUnableToConvertOffset);
    diagnostics() << kHintCommandStart.text << "\n";
    return code;
  }
  return kSuccess;
}

// Edits that a section rebuilt in a copy cannot take: a replacement after an
// insert or delete (first pass), and an insert or delete after an edit that
// went back in the section while it still looked as if patched in place.
ResultCode refuseOutOfOrder(const PatchJob& job, const CommandReading& reading) {
  bool replaces = traitOf<&KindTraits::replacesInPlace>(reading.kind) && reading.kind != Kind::kBlockCopy;
  if (job.pass.isFirst() && replaces && job.section.insertsOrDeletes) {
    return reportAtPlace(reading.line, reading.scanPoint, kReplaceAfterInsertDelete);
  }
  if (insertsOrDeletes(reading.kind) && job.section.editWentBack) {
    return reportAtPlace(reading.line, reading.scanPoint, kOffsetWentBack);
  }
  return kSuccess;
}

// "^name": the file's size gives the number of '.' and '='; for '>', '@'
// and '?' its bytes are the data. '<' has no use for bytes.
ResultCode readIncludedBytes(PatchJob& job, CommandReading& reading, const char* caret,
                             IncludedBytes& included) {
  IncludedFile use = traitsOf(reading.kind).includedFile;
  if (use == IncludedFile::kRefused) return reportAtPlace(reading.line, caret, kNoDataValue);
  if (ResultCode code = openIncludedBytes(job, caret + 1, included)) return code;
  reading.included = true;
  if (use != IncludedFile::kSize) return kSuccess;
  if (__builtin_add_overflow(job.section.baseOffset, included.size, &reading.number)) {
    return refuseOffsetOutOfRange(reading);
  }
  return kSuccess;
}

// The number after the command character, or the include-bytes form.
ResultCode readSecondNumber(PatchJob& job, CommandReading& reading,
                            IncludedBytes& included) {
  const char* text = reading.scanPoint + 1;
  if (*text == '^') return readIncludedBytes(job, reading, text, included);
  return readOffsetNumber(reading, text);
}

bool placesIncludedBytes(Kind kind) {
  return traitsOf(kind).includedFile == IncludedFile::kData;
}

// The offset the command acts at; false when the base plus a relative offset
// leaves the 64-bit range.
bool resolveOffset(const PatchJob& job, const CommandReading& reading, std::int64_t& offset) {
  const SectionState& section = job.section;
  if (reading.included && placesIncludedBytes(reading.kind)) {
    offset = section.baseOffset;
  } else if (reading.atPosition || (reading.number == 0 && *reading.scanPoint == '+')) {
    offset = section.position;
  } else if (reading.relative && !traitOf<&KindTraits::offsetIgnoresBase>(reading.kind)) {
    return !__builtin_add_overflow(section.baseOffset, reading.number, &offset);
  } else if (*reading.scanPoint == '>') {
    offset = section.originalSize;
  } else {
    offset = reading.number;
  }
  return true;
}

// The size and order checks, made before any byte is touched.
ResultCode checkOffset(const PatchJob& job, const CommandReading& reading, std::int64_t offset) {
  // A test only reads, and meets the end when it does. An insert is held to
  // the end here too: a rebuilt section's copy cannot be caught up past it.
  if (!traitOf<&KindTraits::mayStandPastEnd>(reading.kind) && offset > job.section.originalSize) {
    return reportPastEnd(reading.line, reading.offsetAt, offset, nameOrNone(job.section.targetName),
                         job.section.originalSize);
  }
  if (traitOf<&KindTraits::noDataField>(reading.kind)) return kSuccess;
  if (offset < job.section.position && insertsOrDeletes(job.pass.lastKind)) {
    return reportOffsetBelowPrevious(reading.line, reading.offsetAt, offset, job.section.position,
                                     false);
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

// The command read, with its offset resolved, goes to the data field.
CommandOutcome executeAtOffset(PatchJob& job, const CommandReading& reading, std::int64_t offset,
                               const IncludedBytes& included) {
  PatchCommand command;
  command.lineAsGiven = reading.line;
  command.kind = reading.kind;
  command.offset = offset;
  command.scanPoint = reading.scanPoint;
  command.offsetScanPoint = reading.scanPoint;
  command.offsetAt = reading.offsetAt ? reading.offsetAt : reading.scanPoint;
  command.dataField = reading.included ? "" : locateDataField(reading.scanPoint);
  command.savedBias = job.section.outputBias;
  command.included = included;
  return executeDataField(job, command);
}

CommandOutcome readAndExecute(PatchJob& job, CommandReading& reading, const char* start,
                              IncludedBytes& included) {
  ResultCode code = readLeadingNumber(job, reading, start);
  if (!code && reading.kind == Kind::kTest && *reading.scanPoint == '?' &&
      startsSizeOrDigestTest(reading.scanPoint + 1)) {
    return executeSizeOrDigestTest(job, reading.line, reading.scanPoint + 1);
  }
  if (!code && !reading.complete) code = refuseOutOfOrder(job, reading);
  if (!code && !reading.complete && traitOf<&KindTraits::offsetAfterCharacter>(reading.kind)) {
    code = readSecondNumber(job, reading, included);
  }
  if (code || reading.complete) return code;
  if (reading.kind == Kind::kTableSetting) {
    job.pass.tableBase = reading.number;
    job.pass.unitWidth = widthOfLetter(*reading.scanPoint);
    job.pass.unitOrder = orderOfLetter(*reading.scanPoint);
    return {};
  }
  std::int64_t offset = 0;
  if (!resolveOffset(job, reading, offset)) return refuseOffsetOutOfRange(reading);
  if (ResultCode checked = checkOffset(job, reading, offset)) return checked;
  if (reading.kind == Kind::kBase) {
    job.section.baseOffset = offset;
    return {};
  }
  return executeAtOffset(job, reading, offset, included);
}

}  // namespace

CommandOutcome executeCommand(PatchJob& job, const char* line) {
  const char* start = line;
  while (isWhiteSpace(*start)) ++start;
  if (*start == '\0') return {};
  CommandReading reading;
  reading.line = line;
  IncludedBytes included;
  return readAndExecute(job, reading, start, included);
}

}  // namespace welpor
