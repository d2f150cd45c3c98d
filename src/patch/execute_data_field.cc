#include "patch/execute_data_field.h"

#include <optional>
#include <vector>

#include "core/messages.h"
#include "core/report.h"
#include "patch/carry_out_included.h"
#include "patch/carry_out_unit.h"
#include "patch/command_report.h"
#include "patch/data_item.h"
#include "patch/field_run.h"
#include "patch/slice.h"

namespace welpor {
namespace {

bool endsDataField(char c) { return c == '\0' || c == '\r' || c == '\n'; }

std::uint8_t firstDataByte(const DataItem& item) {
  if (item.data == ItemData::kString) return static_cast<std::uint8_t>(item.text[0]);
  if (item.data == ItemData::kValue) return item.valueBytes[0];
  return 0;
}

const std::uint8_t* unitData(const DataItem& item, std::uint32_t unit) {
  if (item.data == ItemData::kString) return reinterpret_cast<const std::uint8_t*>(item.text + unit);
  return item.valueBytes;
}

// The bytes of an item of 1-byte units, repeated as it says: a bundle's
// inline bytes, carried out as a run rather than unit by unit.
bool goesAsByteRun(const FieldRun& run, const DataItem& item) {
  bool kind = run.kind == CommandKind::kPlain || run.kind == CommandKind::kInsert ||
              run.kind == CommandKind::kTest;
  return kind && item.width == 1 && item.units() > 1 && !run.job.reciting() &&
         (item.data == ItemData::kString || item.data == ItemData::kValue);
}

std::vector<std::uint8_t> byteRunOf(const DataItem& item) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(item.units()));
  for (std::uint32_t repetition = 0; repetition < item.repeat; ++repetition) {
    for (std::uint32_t unit = 0; unit < item.unitCount; ++unit) bytes.push_back(*unitData(item, unit));
  }
  return bytes;
}

CommandOutcome carryOutUnits(FieldRun& run, const DataItem& item) {
  if (goesAsByteRun(run, item)) {
    std::vector<std::uint8_t> bytes = byteRunOf(item);
    return carryOutByteRun(run, item, bytes.data(), static_cast<std::int64_t>(bytes.size()));
  }
  for (std::uint32_t repetition = 0; repetition < item.repeat; ++repetition) {
    for (std::uint32_t unit = 0; unit < item.unitCount; ++unit) {
      if (CommandOutcome outcome = carryOutUnit(run, item, unitData(item, unit))) return outcome;
    }
  }
  return kSuccess;
}

CommandOutcome carryOutPlainItem(FieldRun& run, const DataItem& item) {
  bool isTable = itemsAre<ItemNumber::kEntryOffset>(run.kind);
  if (isTable) run.offset = item.entryOffset;
  if (!traitOf<&KindTraits::onlyReads>(run.kind)) {
    const char* caret = isTable ? item.scanPoint : run.command.offsetAt;
    if (ResultCode code = refuseGoingBack(run, run.offset, caret)) return code;
    if (ResultCode code = run.output.catchUp(run.siteAt(run.offset), run.offset, firstDataByte(item))) {
      return code;
    }
  }
  if (ResultCode code = reachOffset(run)) return code;
  if (CommandOutcome outcome = carryOutUnits(run, item)) return outcome;
  advancePosition(run);
  return kSuccess;
}

// A later item reading what an earlier one of the same command has already
// written would copy changed bytes in place but original ones into a copy.
bool readsEarlierItems(const FieldRun& run, const DataItem& item, std::int64_t bytes) {
  std::int64_t written = run.command.offset;
  return bytes > 0 && run.destination > written && item.copyFrom < run.destination &&
         item.copyFrom > written - bytes;
}

// A block copy item: its units read and recited from the source, then moved
// to where the previous item's units ended (the command's offset at first).
CommandOutcome carryOutCopyItem(FieldRun& run, const DataItem& item) {
  std::int64_t destination = run.destination;
  std::int64_t bytes = item.units() * item.width;
  const char* line = run.command.lineAsGiven;
  if (ResultCode code = refuseGoingBack(run, destination, run.command.offsetAt)) {
    return code;
  }
  if (readsEarlierItems(run, item, bytes)) {
    return reportAtPlace(line, item.scanPoint, kOffsetWentBack);
  }
  if (ResultCode code = run.output.catchUp(run.siteAt(item.copyFrom), destination, 0)) return code;
  // Where the copy lands in the output: past what the section's inserts and
  // deletes have moved so far.
  std::int64_t landing = destination + run.job.section.outputBias;
  run.offset = item.copyFrom;
  std::int64_t copyBias = 0;
  // A source that far below the start is refused as its first unit would be.
  if (__builtin_sub_overflow(landing, item.copyFrom, &copyBias)) return checkReachable(run, item.copyFrom);
  run.setBias(copyBias);
  for (std::int64_t unit = 0; unit < item.units(); ++unit) {
    if (CommandOutcome outcome = carryOutUnit(run, item, nullptr)) return outcome;
  }
  if (bytes > 0) {
    ResultCode code = run.output.copyWithin(run.siteAt(item.copyFrom), item.copyFrom,
                                            KeptWrite{landing, destination}, bytes, item.width);
    if (code) return code;
  }
  run.destination = destination + bytes;
  run.job.section.position = run.destination;
  return kSuccess;
}

// A slice: its file opened for the item, its bytes carried out as a run.
CommandOutcome carryOutSliceItem(FieldRun& run, const DataItem& item) {
  IncludedBytes included;
  if (ResultCode code = openSlice(run.job, run.command.lineAsGiven, item.slice, included)) {
    return code;
  }
  return carryOutIncluded(run, included, item.slice.wordAt);
}

// An item without units reads, writes and moves nothing, so that it cannot
// move the position where no byte was read or written.
CommandOutcome carryOutItem(FieldRun& run, const DataItem& item) {
  if (item.data == ItemData::kSlice) return carryOutSliceItem(run, item);
  if (item.units() == 0) return kSuccess;
  return run.kind == CommandKind::kBlockCopy ? carryOutCopyItem(run, item)
                                             : carryOutPlainItem(run, item);
}

CommandOutcome carryOutItems(FieldRun& run) {
  const char* place = run.command.dataField;
  while (!endsDataField(*place)) {
    DataItem item;
    if (ResultCode code = readDataItem(run.job, run.command, place, item)) return code;
    run.command.scanPoint = item.scanPoint;
    if (CommandOutcome outcome = carryOutItem(run, item)) return outcome;
    if (*item.scanPoint == '\0') break;
    place = item.scanPoint + 1;
  }
  return kSuccess;
}

}  // namespace

CommandOutcome executeDataField(PatchJob& job, PatchCommand& command) {
  FieldRun run(job, command);
  CommandOutcome outcome = command.included.given
                               ? carryOutIncluded(run, command.included, command.scanPoint)
                               : carryOutItems(run);
  if (outcome) return outcome;
  if (traitOf<&KindTraits::ownBias>(command.kind)) job.section.outputBias = command.savedBias;
  job.pass.lastKind = command.kind;
  bool compared = traitOf<&KindTraits::compares>(run.kind);
  return CommandOutcome::verdict(compared ? Verdict::kPassed : Verdict::kNone);
}

}  // namespace welpor
