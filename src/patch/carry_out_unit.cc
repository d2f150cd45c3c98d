#include "patch/carry_out_unit.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include "core/diagnostic_stream.h"
#include "core/messages.h"
#include "core/offset_text.h"
#include "core/report.h"
#include "patch/command_report.h"
#include "rehearsal/rehearsal.h"
#include "rehearsal/trial_summary.h"

namespace welpor {
namespace {

ResultCode checkUnitSize(const FieldRun& run, const DataItem& item) {
  std::int64_t limit = run.job.section.originalSize;
  // A delete removes bytes that must be there; everything else may stand
  // at the end (where reading then fails, or an insert appends).
  bool tooFar = removesBytes(run.kind) ? run.offset > limit - item.width : run.offset > limit;
  if (!tooFar) return kSuccess;
  std::int64_t end = removesBytes(run.kind) ? run.offset + item.width : run.offset;
  // A table's items are its offsets; any other command's caret is under its offset.
  bool underItem = run.kind == CommandKind::kTablePatch || !run.command.offsetAt;
  return reportPastEnd(run.command.lineAsGiven, underItem ? item.scanPoint : run.command.offsetAt,
                       end, run.targetName(), limit);
}

// Fills `original` with the unit's bytes in the target, except for inserts
// and deletes, which read nothing there (their items have reached the
// offset before their first unit), and for a write that is not recited,
// whose old bytes nothing uses: such a unit must only lie within the
// target, as the read would have found.
ResultCode readOriginal(FieldRun& run, int width, std::uint8_t* original) {
  const char* line = run.command.lineAsGiven;
  if (insertsOrDeletes(run.kind)) return kSuccess;
  if (ResultCode code = checkReachable(run, run.offset)) return code;
  if (traitOf<&KindTraits::originalOnlyRecited>(run.kind) && !run.job.reciting()) {
    if (run.offset <= run.view()->size() - width) return kSuccess;
    return reportUnableToRead(line, run.targetName(), run.offset, 0);
  }
  SysResult<long> n = run.view()->read(run.offset, original, static_cast<std::size_t>(width));
  if (n.value != width || n.failed()) {
    return reportUnableToRead(line, run.targetName(), run.offset, n.error);
  }
  return kSuccess;
}

// Refuses, in every pass, a unit whose output position no file of ours can
// have; then, for a unit that writes, hands it to the section's output.
ResultCode placeUnit(FieldRun& run, const std::uint8_t* bytes, int width, bool write) {
  std::int64_t at = run.outputAt(run.offset);
  if (at < 0 || at > kLargestFile - width) {
    return reportUnableToScroll(run.command.lineAsGiven, run.targetName(), run.offset,
                                kUnableToScrollOutput, at < 0 ? EINVAL : ERANGE);
  }
  if (!write || !run.view()) return kSuccess;
  KeptWrite place{at, {}};
  if (!traitOf<&KindTraits::goesInFront>(run.kind)) place.replacedAt = run.offset;
  return run.output.writeUnit(run.siteAt(run.offset), place, bytes, width, run.writesAsOne);
}

// Every byte of the unit counts; inverted, any differing byte passes.
bool unitPasses(const FieldRun& run, const std::uint8_t* data, const std::uint8_t* original,
                int width) {
  bool same = std::memcmp(data, original, static_cast<std::size_t>(width)) == 0;
  return run.job.options.invertVerify ? !same : same;
}

// The entry's value in its own order, the sum cut to its width: what a
// carry past the top byte would add is lost, as in the unit itself.
void addTableBase(std::uint8_t* value, const DataItem& item, std::int64_t tableBase) {
  UnitValue sum = unitValueOf(value, item.width, item.order) + static_cast<UnitValue>(tableBase);
  storeUnit(sum, value, item.width, item.order);
}

TestMismatch unitMismatch(const FieldRun& run, const std::uint8_t* data,
                          const std::uint8_t* original, const DataItem& item) {
  TestMismatch mismatch;
  mismatch.at = run.outputAt(run.offset);
  mismatch.found = unitValueOf(original, item.width, item.order);
  mismatch.expected = unitValueOf(data, item.width, item.order);
  mismatch.width = item.width;
  mismatch.inverted = run.job.options.invertVerify;
  return mismatch;
}

// The action of the command's kind; `written` ends up at the unit's new bytes.
CommandOutcome actOnUnit(FieldRun& run, const std::uint8_t* data, std::uint8_t* original,
                         const DataItem& item, const std::uint8_t*& written) {
  static constexpr std::uint8_t kNothing[kMaxUnitWidth] = {};
  const int width = item.width;
  written = data;
  switch (run.kind) {
    case CommandKind::kTest:
      if (unitPasses(run, data, original, width)) return {};
      return CommandOutcome::failedTest(unitMismatch(run, data, original, item));
    case CommandKind::kDelete:
      written = kNothing;
      return {};
    case CommandKind::kTablePatch:
      addTableBase(original, item, run.job.pass.tableBase);
      written = original;
      return placeUnit(run, written, width, true);
    case CommandKind::kBlockCopy:
      written = original;
      return placeUnit(run, written, width, false);
    default:
      return placeUnit(run, written, width, true);
  }
}

}  // namespace

CommandOutcome carryOutUnit(FieldRun& run, const DataItem& item, const std::uint8_t* data) {
  const int width = item.width;
  if (ResultCode code = checkUnitSize(run, item)) return code;
  std::uint8_t original[kMaxUnitWidth] = {};
  if (ResultCode code = readOriginal(run, width, original)) return code;
  UnitValue originalValue = unitValueOf(original, width, item.order);
  const std::uint8_t* written = nullptr;
  // Where the unit lands in the output, before an insert moves the rest on,
  // or where a deleted one is taken out of it.
  std::int64_t landed = run.outputAt(run.offset);
  if (CommandOutcome outcome = actOnUnit(run, data, original, item, written)) return outcome;
  tallyUnits(run.job, run.kind, width);
  if (insertsOrDeletes(run.kind)) run.setBias(run.bias + traitsOf(run.kind).biasStep * width);
  bool inFront = traitOf<&KindTraits::goesInFront>(run.kind);
  if (run.job.reciting()) {
    bool namesLanding = inFront || run.kind == CommandKind::kDelete;
    std::int64_t place = namesLanding ? landed : run.outputAt(run.offset);
    reciteUnit(place, originalValue, unitValueOf(written, width, item.order), width);
  }
  if (!inFront) run.offset += width;
  return {};
}

void reciteUnit(std::int64_t outputPosition, UnitValue original, UnitValue value, int width) {
  diagnostics() << "- 0x" << positionHex(outputPosition) << ": 0x"
                << Hex{original, width} << " --> 0x" << Hex{value, width} << ".\n";
}

}  // namespace welpor
