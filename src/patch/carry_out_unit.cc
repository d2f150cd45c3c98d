#include "patch/carry_out_unit.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include "driver/diagnostic_stream.h"
#include "patch/command_messages.h"
#include "patch/command_report.h"
#include "platform/system_error.h"

namespace welpor {
namespace {

constexpr std::int64_t kLargestFile = std::numeric_limits<std::int32_t>::max();

std::uint32_t lowBytesFirst(const std::uint8_t* bytes, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

ResultCode checkUnitSize(const FieldRun& run, const DataItem& item) {
  std::int64_t limit = run.job.originalSize;
  // A delete removes bytes that must be there; everything else may stand
  // at the end (where reading then fails, or an insert appends).
  bool tooFar = run.kind == modeDelete ? run.offset + item.width > limit : run.offset > limit;
  if (!tooFar) return kSuccess;
  return reportAtPlace(run.command.lineAsGiven, item.scanPoint, kFileTooSmall, 10);
}

// Fills `original` with the unit's bytes in the target, except for inserts
// and deletes, which read nothing there (their items have reached the
// offset before their first unit).
ResultCode readOriginal(FieldRun& run, int width, std::uint8_t* original) {
  const char* line = run.command.lineAsGiven;
  if (run.kind == modeInsert || run.kind == modeDelete) return kSuccess;
  clearSystemError();
  if (!run.reader.moveTo(run.offset)) {
    return reportUnableToScroll(line, run.targetName(), run.offset, 3);
  }
  clearSystemError();
  long n = run.reader.read(original, static_cast<std::size_t>(width));
  if (n != width || systemError() != 0) return reportUnableToRead(line, run.targetName(), run.offset);
  return kSuccess;
}

// Refuses, in every pass, a unit whose output position no file of ours can
// have; then, when writing, writes it there.
ResultCode placeUnit(FieldRun& run, const std::uint8_t* bytes, int width, bool write) {
  const char* line = run.command.lineAsGiven;
  std::int64_t at = run.offset + run.bias;
  if (at < 0 || at + width > kLargestFile) {
    setSystemError(at < 0 ? EINVAL : ERANGE);
    return reportUnableToScroll(line, run.targetName(), run.offset, 23);
  }
  if (!write) return kSuccess;
  clearSystemError();
  if (!run.writer->moveTo(at)) return reportUnableToScroll(line, run.targetName(), run.offset, 23);
  clearSystemError();
  long n = run.writer->write(bytes, static_cast<std::size_t>(width));
  if (n != width || systemError() != 0) {
    return reportUnableToWrite(line, run.targetName(), bytes[0], run.offset, 25);
  }
  return kSuccess;
}

// Every byte of the unit counts; inverted, any differing byte passes.
bool unitPasses(const FieldRun& run, const std::uint8_t* data, const std::uint8_t* original,
                int width) {
  bool same = std::memcmp(data, original, static_cast<std::size_t>(width)) == 0;
  return run.job.invertVerify ? !same : same;
}

void addTableBase(std::uint8_t* value, std::int32_t tableBase) {
  std::uint32_t sum = lowBytesFirst(value, 4) + static_cast<std::uint32_t>(tableBase);
  for (int i = 0; i < 4; ++i) value[i] = static_cast<std::uint8_t>(sum >> (8 * i));
}

// The action of the command's kind; `written` ends up at the unit's new bytes.
ResultCode act(FieldRun& run, const std::uint8_t* data, std::uint8_t* original, int width,
               const std::uint8_t*& written) {
  static constexpr std::uint8_t kNothing[4] = {};
  written = data;
  switch (run.kind) {
    case modeTest:
      return unitPasses(run, data, original, width) ? kSuccess : kTestFailed;
    case modeDelete:
      written = kNothing;
      if (run.writing) run.setBias(run.bias - width);
      return kSuccess;
    case modeTable:
      addTableBase(original, run.job.tableBase);
      written = original;
      return placeUnit(run, written, width, run.writing);
    case modeBlockCopy:
      written = original;
      return placeUnit(run, written, width, false);
    default:
      return placeUnit(run, written, width, run.writing);
  }
}

}  // namespace

ResultCode carryOutUnit(FieldRun& run, const DataItem& item, const std::uint8_t* data) {
  const int width = item.width;
  if (ResultCode code = checkUnitSize(run, item)) return code;
  std::uint8_t original[4] = {};
  if (ResultCode code = readOriginal(run, width, original)) return code;
  std::uint32_t originalValue = lowBytesFirst(original, width);
  const std::uint8_t* written = nullptr;
  if (ResultCode code = act(run, data, original, width, written)) return code;
  if (run.kind == modeInsert) run.setBias(run.bias + width);
  if (run.job.verbose) {
    reciteUnit(run.offset + run.bias, originalValue, lowBytesFirst(written, width), width);
  }
  if (run.kind != modeInsert) run.offset += width;
  return kSuccess;
}

void reciteUnit(std::int64_t outputPosition, std::uint32_t original, std::uint32_t value,
                int width) {
  diagnostics() << "- 0x" << Hex{static_cast<std::uint32_t>(outputPosition)} << ": 0x"
                << Hex{original, width} << " --> 0x" << Hex{value, width} << ".\n";
}

}  // namespace welpor
