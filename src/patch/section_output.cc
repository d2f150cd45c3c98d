#include "patch/section_output.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "core/messages.h"
#include "core/report.h"
#include "patch/command_report.h"
#include "rehearsal/rehearsal.h"
#include "section/copy_room.h"
#include "section/image_copy.h"
#include "section/target_file.h"

namespace welpor {
namespace {

// A held write failed, made later than its line: reports the unit it
// stands for and where that unit's line was written, and says so in the
// code, so that the pass does not name the line it stands at.
ResultCode reportHeldUnit(const HeldUnit& unit, std::string_view targetName, const Message& message,
                          ErrorNumber error) {
  ResultCode code = reportUnableToWrite(unit.line.c_str(), targetName, unit.firstByte, unit.offset,
                                        message, error);
  reportWhere(unit.location);
  return code.withLocationGiven();
}

// A block of in-place writes held back failed: the first unit it held.
ResultCode reportHeldUnitFailure(const SectionState& section, std::string_view targetName,
                                 ErrorNumber error) {
  return reportHeldUnit(section.gatherer->failedUnit(), targetName, kUnableToWriteUnit, error);
}

// The writes held for a separate output failed: the unit the write hit, or
// the catch-up it was part of.
ResultCode reportBufferedUnitFailure(const OutputBuffer& buffer, std::string_view targetName,
                                     ErrorNumber error) {
  if (!buffer.failedInCatchUp()) return reportHeldUnit(buffer.failedUnit(), targetName, kUnableToWriteUnit, error);
  reportCopyFailure({CopyFailure::Side::kWrite, error});
  return reportHeldUnit(buffer.failedUnit(), targetName, kUnableToCatchUp, error);
}

// Writes the unit writes held for a separate output.
ResultCode writeBufferedUnits(const PatchJob& job) {
  const SectionState& section = job.section;
  OutputBuffer* buffer = section.outputBuffer.get();
  if (buffer == nullptr) return kSuccess;
  ErrorNumber error = 0;
  if (buffer->flush(error)) return kSuccess;
  ResultCode code = reportBufferedUnitFailure(*buffer, nameOrNone(section.targetName), error);
  tellOfNoRoomForCopy(job, error);
  return code;
}

// Writes the in-place writes the section holds back, at its end, and the
// writes held for a separate output.
ResultCode writeHeldUnits(const PatchJob& job) {
  const SectionState& section = job.section;
  if (ResultCode code = writeBufferedUnits(job)) return code;
  WriteGatherer* gatherer = section.gatherer.get();
  if (gatherer == nullptr || !section.targetName) return kSuccess;
  ErrorNumber error = gatherer->flush();
  if (error == 0) return kSuccess;
  return reportHeldUnitFailure(section, *section.targetName, error);
}

constexpr std::int64_t kBlockSize = 8192;
// A catch-up up to this long between units held for a copy is held with
// them; a longer one is copied inside the kernel after them.
constexpr std::int64_t kHeldCatchUp = 64 * 1024;

// The unit, counted from the block's start, that holds byte `done`.
std::int64_t unitStart(long done, int width) {
  std::int64_t bytes = std::max(done, 0L);
  return bytes - bytes % width;
}

ResultCode moveBlock(SectionOutput& output, const ByteImage& view, const WriteSite& site,
                     std::string_view target,
                     std::int64_t from, std::int64_t to, std::int64_t count, int width,
                     std::uint8_t* buffer) {
  std::size_t n = static_cast<std::size_t>(count);
  if (from < 0) {
    return reportUnableToScroll(site.line, target, from, kUnableToScrollTarget, EINVAL);
  }
  SysResult<long> got = view.read(from, buffer, n);
  if (got.value != count || got.failed()) {
    return reportUnableToRead(site.line, target, from + unitStart(got.value, width),
                              got.error);
  }
  if (ResultCode code = output.writeHeldFirst()) return code;
  FileCursor& file = output.file();
  SysResult<bool> movedWriter = file.moveTo(to);
  if (!movedWriter.value) {
    return reportUnableToScroll(site.line, target, from, kUnableToScrollOutput,
                                movedWriter.error);
  }
  SysResult<long> put = file.write(buffer, n);
  if (put.value != count || put.failed()) {
    std::int64_t unit = unitStart(put.value, width);
    return reportUnableToWrite(site.line, target, buffer[unit], from + unit,
                               kUnableToWriteUnit, put.error);
  }
  return kSuccess;
}

}  // namespace

std::string_view SectionOutput::targetName() const { return nameOrNone(job_.section.targetName); }

void SectionOutput::keep(const KeptWrite& place, const ByteImage& source, std::int64_t from,
                         std::int64_t count) {
  SectionState& section = job_.section;
  if (section.rehearsedCopy) section.rehearsedCopy->copyFrom(place.outputAt, source, from, count);
  if (place.replacedAt && mode().viewTakesWrites(job_.pass)) {
    section.view->copyFrom(*place.replacedAt, source, from, count);
    section.viewChanged = true;
  }
}

ResultCode SectionOutput::writeUnit(const WriteSite& site, const KeptWrite& place,
                                    const std::uint8_t* bytes, int width, bool recordedAsOneRun) {
  std::int64_t at = place.outputAt;
  if (!recordedAsOneRun) {
    if (ResultCode code = noteWrite(job_, site.line, at, bytes, width)) return code;
    keep(place, bytes, static_cast<std::size_t>(width));
  }
  if (!job_.pass.writes) return kSuccess;
  if (job_.section.copy.isOpen()) return holdForCopy(site, place, bytes, width);
  WriteGatherer* gatherer = job_.section.gatherer.get();
  if (gatherer == nullptr) return writeToFile(site, at, bytes, width);
  ErrorNumber error = 0;
  WriteGatherer::Taken taken = gatherer->take(at, bytes, static_cast<std::size_t>(width), error);
  if (taken == WriteGatherer::Taken::kUnreadable) {
    return reportUnableToRead(site.line, targetName(), site.offset, error);
  }
  if (error != 0) return reportHeldUnitFailure(job_.section, targetName(), error);
  if (taken == WriteGatherer::Taken::kHeldFirst) {
    HeldUnit& first = gatherer->firstHeld();
    first.line = site.line;
    first.location = job_.run.locateLine ? job_.run.locateLine() : std::string();
    first.offset = site.offset;
    first.firstByte = bytes[0];
  }
  if (taken != WriteGatherer::Taken::kDirect) return kSuccess;
  if (ResultCode code = writeHeldFirst()) return code;
  return writeToFile(site, at, bytes, width);
}

// A separate output grows front to back: its units are held in the
// section's buffer and written a buffer at a time.
ResultCode SectionOutput::holdForCopy(const WriteSite& site, const KeptWrite& place,
                                      const std::uint8_t* bytes, int width) {
  std::int64_t at = place.outputAt;
  SectionState& section = job_.section;
  if (!section.outputBuffer) section.outputBuffer = std::make_unique<OutputBuffer>(section.copy.get());
  OutputBuffer& buffer = *section.outputBuffer;
  std::size_t count = static_cast<std::size_t>(width);
  if (!buffer.takes(at) || buffer.full(count)) {
    if (ResultCode code = writeHeldFirst()) return code;
  }
  int unitWidth = site.unitsAtOnce ? 1 : width;
  // An insert's units all stand before one target offset.
  std::int64_t step = site.unitsAtOnce ? site.offsetStep : (place.replacedAt ? width : 0);
  HeldRun run;
  if (!buffer.continuesLastRun(job_.pass.linesCarriedOut, site.offset, unitWidth, step)) {
    run = {0, unitWidth, site.offset, step, job_.pass.linesCarriedOut, site.line,
           job_.run.locateLine ? job_.run.locateLine() : std::string()};
  }
  buffer.hold(at, bytes, count, std::move(run));
  return kSuccess;
}

ResultCode SectionOutput::writeToFile(const WriteSite& site, std::int64_t at,
                                      const std::uint8_t* bytes, int width) {
  SysResult<bool> moved = file_.moveTo(at);
  if (!moved.value) {
    return reportUnableToScroll(site.line, targetName(), site.offset, kUnableToScrollOutput,
                                moved.error);
  }
  SysResult<long> n = file_.write(bytes, static_cast<std::size_t>(width));
  if (n.value != width || n.failed()) {
    std::int64_t unit = site.unitsAtOnce ? std::clamp<std::int64_t>(n.value, 0, width - 1) : 0;
    return reportUnableToWrite(site.line, targetName(), bytes[unit],
                               site.offset + unit * site.offsetStep, kUnableToWriteUnit, n.error);
  }
  return kSuccess;
}

ResultCode SectionOutput::recordRun(const char* line, std::int64_t at, const ByteImage& source,
                                    std::int64_t from, std::int64_t count) {
  return noteWriteFrom(job_, line, at, source, from, count);
}

ResultCode SectionOutput::recordRunOfFile(const char* line, std::int64_t at, Handle file,
                                          std::int64_t from, std::int64_t count) {
  return noteWriteOfFile(job_, line, at, file, from, count);
}

void SectionOutput::keepRun(const KeptWrite& place, const ByteImage& source, std::int64_t from,
                            std::int64_t count) {
  keep(place, source, from, count);
}

ResultCode SectionOutput::copyWithin(const WriteSite& site, std::int64_t from, const KeptWrite& place,
                                     std::int64_t count, int width) {
  const std::int64_t to = place.outputAt;
  SectionState& section = job_.section;
  ByteImage& view = *section.view;
  // The digest of the bytes it moves, as the first pass must record them
  // and the writing pass compare them before it moves any.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
  SysResult<long> n = view.read(from, bytes.data(), bytes.size());
  if (n.failed() || n.value != count) {
    return reportUnableToRead(site.line, targetName(), from, n.error);
  }
  if (ResultCode code = noteWrite(job_, site.line, to, bytes.data(), count)) return code;
  if (job_.pass.writes) {
    if (ResultCode code = moveWithin(view, site, from, to, count, width)) return code;
    // A copy to the end grows a file patched in place; its view reads on.
    if (!mode().viewTakesWrites(job_.pass)) view.growWithFile(to + count);
  }
  keep(place, view, from, count);
  return kSuccess;
}

// The bytes are moved in blocks, from the end backwards where they would
// otherwise overwrite their own source, so that they land as they stood
// before the command.
ResultCode SectionOutput::moveWithin(const ByteImage& view, const WriteSite& site,
                                     std::int64_t from, std::int64_t to, std::int64_t count, int width) {
  std::uint8_t buffer[kBlockSize];
  // Blocks hold whole units, so that a failure names the unit it hit.
  const std::int64_t blockSize = kBlockSize - kBlockSize % width;
  bool backwards = !mode().separateNow() && to > from && to < from + count;
  for (std::int64_t done = 0; done < count;) {
    std::int64_t n = std::min(blockSize, count - done);
    std::int64_t start = backwards ? count - done - n : done;
    if (ResultCode code = moveBlock(*this, view, site, targetName(), from + start, to + start, n, width, buffer)) {
      return code;
    }
    done += n;
  }
  return kSuccess;
}

// The catch-up copy extends only an output that stands at its end; one that
// does not is put back where it stood and left as it is.
ResultCode SectionOutput::outputStandsAtItsEnd(const WriteSite& site, bool& atEnd) {
  SysResult<std::int64_t> noted = file_.current();
  SysResult<std::int64_t> end = file_.end();
  atEnd = noted.value >= 0 && noted.value == end.value;
  if (atEnd) return kSuccess;
  ErrorNumber error = end.failed() ? end.error : noted.error;  // the last call that failed
  if (noted.value >= 0 && end.value >= 0) {
    SysResult<bool> back = file_.moveTo(noted.value);
    if (back.value) return kSuccess;
    error = back.error;
  }
  return reportUnableToScroll(site.line, targetName(), site.offset, kUnableToScrollOutput, error);
}

ResultCode SectionOutput::catchUpSeparate(const WriteSite& site, std::int64_t target,
                                          std::uint8_t firstByte) {
  SectionState& section = job_.section;
  std::int64_t position = section.position;
  std::int64_t gap = target - position;
  if (section.rehearsedCopy) {
    if (gap > 0) section.rehearsedCopy->appendFrom(*section.view, position, gap);
    return kSuccess;
  }
  // Nothing to bring up: the writes held stay held.
  if (gap <= 0) return kSuccess;
  if (gap <= kHeldCatchUp && section.outputBuffer && !section.outputBuffer->empty()) {
    bool held = false;
    if (ResultCode code = holdCatchUp(site, gap, firstByte, held)) return code;
    if (held) return kSuccess;
  }
  if (ResultCode code = writeHeldFirst()) return code;
  bool atEnd = false;
  if (ResultCode code = outputStandsAtItsEnd(site, atEnd)) return code;
  if (!atEnd) return kSuccess;
  CopyFailure failure = copyImageToFile(*section.view, position, gap, file_.handle(), section.copyEnds);
  if (failure.failed()) {
    file_.forget();
    reportCopyFailure(failure);
    ResultCode code = reportUnableToWrite(site.line, targetName(), firstByte, site.offset,
                                          kUnableToCatchUp, failure.error);
    tellOfNoRoomForCopy(job_, failure.error);
    return code;
  }
  file_.advance(gap);
  return kSuccess;
}

// A short catch-up between units held for a copy is held with them: the
// target's bytes read now (a read that fails is reported as the catch-up's,
// at once), written with the buffer.
ResultCode SectionOutput::holdCatchUp(const WriteSite& site, std::int64_t gap, std::uint8_t firstByte,
                                      bool& held) {
  SectionState& section = job_.section;
  OutputBuffer& buffer = *section.outputBuffer;
  std::int64_t at = std::int64_t{section.position} + section.outputBias;
  std::size_t count = static_cast<std::size_t>(gap);
  held = buffer.takes(at) && !buffer.full(count);
  if (!held) return kSuccess;
  std::vector<std::uint8_t> bytes(count);
  SysResult<long> n = section.view->read(section.position, bytes.data(), count);
  if (n.failed() || n.value != gap) {
    held = false;
    reportCopyFailure({CopyFailure::Side::kRead, n.error});
    return reportUnableToWrite(site.line, targetName(), firstByte, site.offset, kUnableToCatchUp, n.error);
  }
  HeldRun run{0, 1, site.offset, 0, job_.pass.linesCarriedOut, site.line,
              job_.run.locateLine ? job_.run.locateLine() : std::string(), true, firstByte};
  buffer.hold(at, bytes.data(), count, std::move(run));
  return kSuccess;
}

ResultCode SectionOutput::writeHeldFirst() {
  if (job_.section.outputBuffer) {
    if (ResultCode code = writeBufferedUnits(job_)) return code;
    file_.forget();
  }
  WriteGatherer* gatherer = job_.section.gatherer.get();
  if (gatherer == nullptr) return kSuccess;
  if (ErrorNumber error = gatherer->beforeDirectWrite()) {
    return reportHeldUnitFailure(job_.section, targetName(), error);
  }
  file_.forget();  // the block's write moved the handle
  return kSuccess;
}

ResultCode endSectionOutput(PatchJob& job) {
  ResultCode code = writeHeldUnits(job);
  if (!code) code = copyRestOfSection(job, kSuccess);
  if (!code && job.section.targetName) code = finishSectionRecord(job);
  return code;
}

}  // namespace welpor
