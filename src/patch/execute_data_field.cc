#include "patch/execute_data_field.h"

#include <optional>
#include <vector>

#include "core/messages.h"
#include "core/report.h"
#include "patch/carry_out_unit.h"
#include "patch/command_report.h"
#include "patch/data_item.h"
#include "patch/field_run.h"
#include "patch/included_bytes.h"
#include "patch/move_bytes.h"

#include "section/image_copy.h"
#include "rehearsal/rehearsal.h"

namespace welpor {
namespace {

bool endsDataField(char c) { return c == '\0' || c == '\r' || c == '\n'; }

// An edit below `position` would land inside what a separate output already
// holds; in place it is allowed, but remembered, since a later insert or
// delete would rebuild the section in a copy.
ResultCode refuseGoingBack(FieldRun& run, std::int64_t target, const char* caret) {
  if (target >= run.job.section.position) return kSuccess;
  if (run.where.rebuiltInCopy()) return reportAtPlace(run.command.lineAsGiven, caret, kOffsetWentBack);
  run.job.section.editWentBack = true;
  return kSuccess;
}

// The catch-up copy extends only an output that stands at its end; one that
// does not is put back where it stood and left as it is.
ResultCode outputStandsAtItsEnd(FieldRun& run, std::int64_t messageOffset, bool& atEnd) {
  FileCursor& output = run.writer;
  SysResult<std::int64_t> noted = output.current();
  SysResult<std::int64_t> end = output.end();
  atEnd = noted.value >= 0 && noted.value == end.value;
  if (atEnd) return kSuccess;
  ErrorNumber error = end.failed() ? end.error : noted.error;  // the last call that failed
  if (noted.value >= 0 && end.value >= 0) {
    SysResult<bool> back = output.moveTo(noted.value);
    if (back.value) return kSuccess;
    error = back.error;
  }
  return reportUnableToScroll(run.command.lineAsGiven, run.targetName(), messageOffset,
                              kUnableToScrollOutput, error);
}

// Brings a separate output up to `target` with the target's bytes from
// `position` on: the real copy in the writing pass, its image in a pass that
// rehearses.
ResultCode catchUp(FieldRun& run, std::int64_t target, std::uint8_t firstByte,
                   std::int64_t messageOffset) {
  if (!run.where.separateNow()) return kSuccess;
  SectionState& section = run.job.section;
  std::int32_t position = section.position;
  std::int64_t gap = target - position;
  if (section.rehearsedCopy) {
    if (gap > 0) section.rehearsedCopy->appendFrom(*section.view, position, gap);
    return kSuccess;
  }
  bool atEnd = false;
  if (ResultCode code = outputStandsAtItsEnd(run, messageOffset, atEnd)) return code;
  if (!atEnd || gap <= 0) return kSuccess;
  CopyFailure failure = copyImageToFile(*section.view, position, gap, run.writer.handle());
  if (failure.failed()) {
    run.writer.forget();
    reportCopyFailure(failure);
    return reportUnableToWrite(run.command.lineAsGiven, run.targetName(), firstByte, messageOffset,
                               kUnableToCatchUp, failure.error);
  }
  run.writer.advance(gap);
  return kSuccess;
}

std::uint8_t firstDataByte(const DataItem& item) {
  if (item.data == ItemData::kString) return static_cast<std::uint8_t>(item.text[0]);
  if (item.data == ItemData::kValue) return item.valueBytes[0];
  return 0;
}

const std::uint8_t* unitData(const DataItem& item, std::uint32_t unit) {
  if (item.data == ItemData::kString) return reinterpret_cast<const std::uint8_t*>(item.text + unit);
  return item.valueBytes;
}

CommandOutcome carryOutUnits(FieldRun& run, const DataItem& item) {
  for (std::uint32_t repetition = 0; repetition < item.repeat; ++repetition) {
    for (std::uint32_t unit = 0; unit < item.unitCount; ++unit) {
      if (CommandOutcome outcome = carryOutUnit(run, item, unitData(item, unit))) return outcome;
    }
  }
  return kSuccess;
}

// The job's position after a non-test item: where its units ended, which an
// insert does not advance.
void advancePosition(FieldRun& run) {
  if (traitOf<&KindTraits::onlyReads>(run.kind)) return;
  run.job.section.position = static_cast<std::int32_t>(run.offset);
}

// Inserts and deletes read nothing, but their offset must be one the target
// can be positioned at, in every pass; once per item is enough, since their
// units never go below it.
ResultCode reachOffset(FieldRun& run) {
  if (!insertsOrDeletes(run.kind)) return kSuccess;
  return checkReachable(run, run.offset);
}

CommandOutcome carryOutPlainItem(FieldRun& run, const DataItem& item) {
  bool isTable = itemsAre<ItemNumber::kEntryOffset>(run.kind);
  if (isTable) run.offset = item.entryOffset;
  if (!traitOf<&KindTraits::onlyReads>(run.kind)) {
    const char* caret = isTable ? item.scanPoint : run.command.offsetScanPoint;
    if (ResultCode code = refuseGoingBack(run, run.offset, caret)) return code;
    if (ResultCode code = catchUp(run, run.offset, firstDataByte(item), run.offset)) return code;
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
         item.copyFrom + bytes > written;
}

// The digest of the bytes a block copy item moves, as the first pass must
// record them and the writing pass compare them before it moves any.
ResultCode noteCopiedBytes(FieldRun& run, std::int64_t from, std::int64_t to, std::int64_t count) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
  SysResult<long> n = run.view()->read(from, bytes.data(), bytes.size());
  if (n.failed() || n.value != count) {
    return reportUnableToRead(run.command.lineAsGiven, run.targetName(), from, n.error);
  }
  return noteWrite(run.job, run.command.lineAsGiven, to, bytes.data(), count);
}

// The bytes of a block copy item: moved in the real output when writing, and
// laid into the section's images, so that later reads see them.
ResultCode copyItemBytes(FieldRun& run, std::int64_t from, std::int64_t to, std::int64_t count,
                         int width) {
  SectionState& section = run.job.section;
  if (ResultCode code = noteCopiedBytes(run, from, to, count)) return code;
  if (run.writes()) {
    if (ResultCode code = moveBytes(run, from, to, count, width)) return code;
    // A copy to the end grows a file patched in place; its view reads on.
    if (!run.where.viewTakesWrites(run.job.pass)) section.view->growWithFile(to + count);
  }
  keepInImages(section, run.job.pass, KeptWrite{to, to}, *section.view, from, count);
  return kSuccess;
}

// A block copy item: its units read and recited from the source, then moved
// to where the previous item's units ended (the command's offset at first).
CommandOutcome carryOutCopyItem(FieldRun& run, const DataItem& item) {
  std::int64_t destination = run.destination;
  std::int64_t bytes = item.units() * item.width;
  const char* line = run.command.lineAsGiven;
  if (ResultCode code = refuseGoingBack(run, destination, run.command.offsetScanPoint)) {
    return code;
  }
  if (readsEarlierItems(run, item, bytes)) {
    return reportAtPlace(line, item.scanPoint, kOffsetWentBack);
  }
  if (ResultCode code = catchUp(run, destination, 0, item.copyFrom)) return code;
  run.offset = item.copyFrom;
  run.setBias(destination - item.copyFrom);
  for (std::int64_t unit = 0; unit < item.units(); ++unit) {
    if (CommandOutcome outcome = carryOutUnit(run, item, nullptr)) return outcome;
  }
  if (bytes > 0) {
    if (ResultCode code = copyItemBytes(run, item.copyFrom, destination, bytes, item.width)) {
      return code;
    }
  }
  run.destination = destination + bytes;
  run.job.section.position = static_cast<std::int32_t>(run.destination);
  return kSuccess;
}

// An item without units reads, writes and moves nothing, so that it cannot
// move the position where no byte was read or written.
CommandOutcome carryOutItem(FieldRun& run, const DataItem& item) {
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

// The bytes of the include-bytes form, in the section's images as the units
// left them: references to where they come from, not copies, so that a
// whole file costs no memory.
void keepIncludedBytes(FieldRun& run, const ByteImage& source, std::int64_t from, std::int64_t at,
                       std::int64_t count) {
  KeptWrite write{at, {}};
  if (!traitOf<&KindTraits::goesInFront>(run.kind)) write.replacedAt = from;
  keepInImages(run.job.section, run.job.pass, write, source, 0, count);
}

// The include-bytes form: each byte of the named file is a 1-byte unit
// placed at the command's offset.
CommandOutcome carryOutIncludedBytes(FieldRun& run) {
  const IncludedBytes& included = run.command.included;
  if (included.size == 0) return kSuccess;  // as an empty data field
  IncludedByteStream bytes(included);
  DataItem item;
  item.scanPoint = run.command.scanPoint;
  std::uint8_t byte = 0;
  if (!bytes.byteAt(0, byte)) return bytes.failure();
  bool writes = !traitOf<&KindTraits::onlyReads>(run.kind);
  if (writes) {
    if (ResultCode code = refuseGoingBack(run, run.offset, item.scanPoint)) return code;
    if (ResultCode code = catchUp(run, run.offset, byte, run.offset)) return code;
  }
  if (ResultCode code = reachOffset(run)) return code;
  std::int64_t from = run.offset;
  std::int64_t at = run.offset + run.bias;
  std::optional<ByteImage> ofFile;
  const ByteImage& source =
      included.image ? *included.image
                     : ofFile.emplace(run.job.pass.bytes->written, included.file, included.size);
  // The target's own bytes are read as the units change them, block by
  // block, in every pass alike: those go unit by unit.
  bool ownBytes = included.image != nullptr && included.image == run.view();
  if (writes && run.view() && !ownBytes) {
    if (ResultCode code = noteWriteFrom(run.job, run.command.lineAsGiven, at, source, 0,
                                        included.size)) {
      return code;
    }
    run.writesAsOne = true;
  }
  for (std::int64_t index = 0; index < included.size; ++index) {
    if (!bytes.byteAt(index, byte)) return bytes.failure();
    if (CommandOutcome outcome = carryOutUnit(run, item, &byte)) return outcome;
  }
  if (run.writesAsOne) keepIncludedBytes(run, source, from, at, included.size);
  advancePosition(run);
  return kSuccess;
}

}  // namespace

CommandOutcome executeDataField(PatchJob& job, PatchCommand& command) {
  FieldRun run(job, command);
  CommandOutcome outcome = command.included.given ? carryOutIncludedBytes(run) : carryOutItems(run);
  if (outcome) return outcome;
  if (traitOf<&KindTraits::ownBias>(command.kind)) job.section.outputBias = command.savedBias;
  job.pass.lastKind = command.kind;
  bool compared = traitOf<&KindTraits::compares>(run.kind);
  return CommandOutcome::verdict(compared ? Verdict::kPassed : Verdict::kNone);
}

}  // namespace welpor
