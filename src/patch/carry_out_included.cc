#include "patch/carry_out_included.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/messages.h"
#include "patch/carry_out_unit.h"
#include "patch/command_report.h"
#include "patch/included_bytes.h"
#include "platform/copy_block.h"
#include "rehearsal/rehearsal.h"
#include "rehearsal/trial_summary.h"

namespace welpor {
namespace {

// Large enough that a call's cost vanishes beside its bytes', small enough
// to stay in the processor's cache: the write gatherer's block.
constexpr std::int64_t kRunBlock = WriteGatherer::kBlockSize;

bool goesInFront(const FieldRun& run) { return traitOf<&KindTraits::goesInFront>(run.kind); }
bool compares(const FieldRun& run) { return traitOf<&KindTraits::compares>(run.kind); }

// How many of the next `count` units, from the run's offset on, pass the
// checks that each meets on its own in carryOutUnit: within the target as
// the section reads it, and landing where a file of ours can hold them.
std::int64_t unitsThatFit(const FieldRun& run, std::int64_t count) {
  if (run.view() == nullptr || run.offset < 0) return 0;
  std::int64_t fit = count;
  const std::int64_t originalSize = run.job.section.originalSize;
  if (goesInFront(run)) {
    if (run.offset > originalSize) return 0;
  } else {
    fit = std::min(fit, std::min(originalSize + 1, run.view()->size()) - run.offset);
  }
  if (!compares(run)) {
    std::int64_t at = run.outputAt(run.offset);
    if (at < 0) return 0;
    fit = std::min(fit, kLargestFile - at);
  }
  return std::max<std::int64_t>(fit, 0);
}

// How many of the `count` test units at the run's offset pass: every byte
// the same, or with -a every byte different.
std::int64_t unitsThatPass(const FieldRun& run, const std::uint8_t* data, std::int64_t count,
                           std::vector<std::uint8_t>& original) {
  original.resize(static_cast<std::size_t>(count));
  SysResult<long> n = run.view()->read(run.offset, original.data(), original.size());
  std::int64_t read = std::max<std::int64_t>(n.value, 0);
  bool inverted = run.job.options.invertVerify;
  for (std::int64_t i = 0; i < read; ++i) {
    if ((data[i] == original[static_cast<std::size_t>(i)]) == inverted) return i;
  }
  return read;
}

// After `count` units carried out at once: the next unit's offset, or for
// an insert the bias, moves past them, and the summary counts them.
void passUnits(FieldRun& run, std::int64_t count) {
  if (goesInFront(run)) {
    run.setBias(run.bias + count);
  } else {
    run.offset += count;
  }
  tallyUnits(run.job, run.kind, count);
}

// Carries out the units of `data` that pass every check at once; `done` is
// how many, the rest being the units' to carry out one by one.
ResultCode carryOutBlock(FieldRun& run, const std::uint8_t* data, std::int64_t count,
                         std::vector<std::uint8_t>& original, std::int64_t& done) {
  done = unitsThatFit(run, count);
  if (done == 0) return kSuccess;
  if (compares(run)) {
    done = unitsThatPass(run, data, done, original);
    passUnits(run, done);
    return kSuccess;
  }
  bool inFront = goesInFront(run);
  KeptWrite place{run.outputAt(run.offset), {}};
  if (!inFront) place.replacedAt = run.offset;
  WriteSite site{run.command.lineAsGiven, run.offset, true, inFront ? 0 : 1};
  ResultCode code = run.output.writeUnit(site, place, data, static_cast<int>(done), run.writesAsOne);
  if (code) return code;
  passUnits(run, done);
  return kSuccess;
}

// The units of `count` bytes, as many at once as pass every check; the unit
// that does not is carried out on its own, to fail as it would.
CommandOutcome carryOutBytes(FieldRun& run, const DataItem& unit, const std::uint8_t* data,
                             std::int64_t count, std::vector<std::uint8_t>& original) {
  for (std::int64_t done = 0; done < count;) {
    std::int64_t passed = 0;
    if (ResultCode code = carryOutBlock(run, data + done, count - done, original, passed)) {
      return code;
    }
    done += passed;
    if (done == count) break;
    if (CommandOutcome outcome = carryOutUnit(run, unit, data + done)) return outcome;
    ++done;
  }
  return kSuccess;
}

}  // namespace

CommandOutcome carryOutByteRun(FieldRun& run, const DataItem& unit, const std::uint8_t* data,
                               std::int64_t count) {
  std::vector<std::uint8_t> original;
  return carryOutBytes(run, unit, data, count, original);
}

namespace {

// The data of the command a block at a time: the included bytes, or a
// delta's sums of them and the target's bytes.
class DataBlocks {
 public:
  DataBlocks(const FieldRun& run, const IncludedBytes& included, const ByteImage& source)
      : run_(run), included_(included), source_(source) {}

  // Reads the `count` bytes from `done` on into `into`.
  ResultCode read(std::int64_t done, std::int64_t count, std::uint8_t* into) {
    SysResult<long> n = source_.read(included_.start + done, into, static_cast<std::size_t>(count));
    if (n.failed() || n.value != count) return reportUnableToInclude(included_.name, n.error);
    if (!included_.addedTo) return kSuccess;
    std::int64_t at = *included_.addedTo + done;
    SysResult<long> read{count, 0};
    const std::uint8_t* target = targetBytes(at, count, read);
    if (read.failed() || read.value != count) {
      return reportUnableToRead(run_.command.lineAsGiven, run_.targetName(),
                                at + std::max<long>(read.value, 0), read.error);
    }
    for (std::int64_t i = 0; i < count; ++i) {
      into[i] = static_cast<std::uint8_t>(into[i] + target[i]);
    }
    return kSuccess;
  }

  // A delta written over the target bytes it adds to reads them all before
  // its first write, so that every sum is of the bytes as they stood.
  void readTargetFirstWhereWritten() {
    if (!included_.addedTo || run_.kind != CommandKind::kPlain) return;
    std::int64_t from = *included_.addedTo;
    std::int64_t size = included_.size;
    if (from >= run_.offset + size || run_.offset >= from + size) return;
    whole_.resize(static_cast<std::size_t>(size));
    wholeRead_ = run_.view()->read(from, whole_.data(), whole_.size());
  }

 private:
  const std::uint8_t* targetBytes(std::int64_t at, std::int64_t count, SysResult<long>& read) {
    if (!whole_.empty()) {
      std::int64_t within = at - *included_.addedTo;
      read = {std::clamp<long>(wholeRead_.value - within, 0, count), wholeRead_.error};
      return whole_.data() + within;
    }
    block_.resize(static_cast<std::size_t>(count));
    read = run_.view()->read(at, block_.data(), block_.size());
    return block_.data();
  }

  const FieldRun& run_;
  const IncludedBytes& included_;
  const ByteImage& source_;
  std::vector<std::uint8_t> block_;
  std::vector<std::uint8_t> whole_;
  SysResult<long> wholeRead_;
};

// The block's units one by one, as a recital shows each of them.
CommandOutcome carryOutEach(FieldRun& run, const DataItem& unit, const std::uint8_t* data,
                            std::int64_t count) {
  for (std::int64_t i = 0; i < count; ++i) {
    if (CommandOutcome outcome = carryOutUnit(run, unit, data + i)) return outcome;
  }
  return kSuccess;
}

// A pass that writes nothing, and shows no unit, needs only the checks of
// units that write a file's bytes as a run, not the bytes themselves.
bool needsNoBytes(const FieldRun& run) {
  return !run.job.pass.writes && !compares(run) && !run.job.reciting() && run.writesAsOne;
}

CommandOutcome carryOutInBlocks(FieldRun& run, const IncludedBytes& included, const ByteImage& source,
                                const DataItem& unit) {
  DataBlocks data(run, included, source);
  data.readTargetFirstWhereWritten();
  std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min(included.size, kRunBlock)));
  std::vector<std::uint8_t> original;
  bool eachUnit = run.job.reciting();
  bool checksOnly = needsNoBytes(run);
  for (std::int64_t done = 0; done < included.size;) {
    std::int64_t count = std::min(kRunBlock, included.size - done);
    if (!checksOnly) {
      if (ResultCode code = data.read(done, count, block.data())) return code;
    }
    CommandOutcome outcome = eachUnit ? carryOutEach(run, unit, block.data(), count)
                                      : carryOutBytes(run, unit, block.data(), count, original);
    if (outcome) return outcome;
    done += count;
  }
  return kSuccess;
}

// A run of a file the first pass found unchanged by the run is recorded by
// where its bytes come from; the writing pass follows the first pass's
// record, so that both record a run alike (a file an earlier section wrote
// is an image in the first pass, a file in the writing pass).
bool recordedByIdentity(FieldRun& run, const IncludedBytes& included) {
  if (included.image != nullptr || !included.file) return false;
  return run.job.pass.isFirst() || nextWriteRecordedByIdentity(run.job);
}

// The writing pass moves a file's bytes into a copy inside the kernel, where
// every unit passes its checks: it then reads none of them itself.
bool copiesByKernel(const FieldRun& run, const IncludedBytes& included) {
  return run.job.pass.writes && run.job.section.copy.isOpen() && !compares(run) &&
         !run.job.reciting() && unitsThatFit(run, included.size) == included.size;
}

CommandOutcome copyIntoCopyByKernel(FieldRun& run, const IncludedBytes& included, std::uint8_t first) {
  SectionOutput& output = run.output;
  if (ResultCode code = output.writeHeldFirst()) return code;
  const char* line = run.command.lineAsGiven;
  SysResult<bool> moved = output.file().moveTo(run.outputAt(run.offset));
  if (!moved.value) {
    return reportUnableToScroll(line, run.targetName(), run.offset, kUnableToScrollOutput, moved.error);
  }
  Handle source = included.file->get();
  SysResult<std::int64_t> start = fileSystem().seek(source, included.start, Whence::kStart);
  if (start.failed() || start.value != included.start) return reportUnableToInclude(included.name, start.error);
  CopyFailure failure = copyBlock(source, output.file().handle(), included.size);
  output.file().forget();
  if (failure.side == CopyFailure::Side::kRead) return reportUnableToInclude(included.name, failure.error);
  if (failure.failed()) {
    return reportUnableToWrite(line, run.targetName(), first, run.offset, kUnableToWriteUnit, failure.error);
  }
  passUnits(run, included.size);
  return kSuccess;
}

// The target's own bytes, read as the units change them, block by block,
// in every pass alike.
CommandOutcome carryOutOneByOne(FieldRun& run, const IncludedBytes& included, const DataItem& unit) {
  IncludedByteStream bytes(included);
  std::uint8_t byte = 0;
  for (std::int64_t index = 0; index < included.size; ++index) {
    if (!bytes.byteAt(index, byte)) return bytes.failure();
    if (CommandOutcome outcome = carryOutUnit(run, unit, &byte)) return outcome;
  }
  return kSuccess;
}

// A delta adds to bytes the target holds: all of them, as the section reads it.
ResultCode refuseDeltaPastEnd(const FieldRun& run, const IncludedBytes& included) {
  if (!included.addedTo) return kSuccess;
  std::int64_t size = run.view() ? run.view()->size() : 0;
  if (*included.addedTo <= size && included.size <= size - *included.addedTo) return kSuccess;
  return reportPastEnd(run.command.lineAsGiven, included.addedToAt, *included.addedTo + included.size,
                       run.targetName(), size);
}

}  // namespace

CommandOutcome carryOutIncluded(FieldRun& run, const IncludedBytes& included, const char* caret) {
  if (included.size == 0) return kSuccess;  // as an empty data field
  if (ResultCode code = refuseDeltaPastEnd(run, included)) return code;
  DataItem unit;
  unit.scanPoint = caret;
  std::uint8_t first = 0;
  {
    IncludedByteStream bytes(included);
    if (!bytes.byteAt(0, first)) return bytes.failure();
  }
  bool writes = !traitOf<&KindTraits::onlyReads>(run.kind);
  if (writes) {
    if (ResultCode code = refuseGoingBack(run, run.offset, caret)) return code;
    if (ResultCode code = run.output.catchUp(run.siteAt(run.offset), run.offset, first)) return code;
  }
  if (ResultCode code = reachOffset(run)) return code;
  std::int64_t from = run.offset;
  std::int64_t at = run.outputAt(run.offset);
  std::optional<ByteImage> ofFile;
  const ByteImage& source =
      included.image ? *included.image
                     : ofFile.emplace(run.job.pass.bytes->written, included.file,
                                      included.start + included.size);
  // The target's own bytes are read as the units change them: those go
  // unit by unit. A delta's sums are no bytes of a file: they are recorded
  // and kept as the units' own.
  bool ownBytes = included.image != nullptr && included.image == run.view() && !included.addedTo;
  bool byIdentity = false;
  if (writes && run.view() && !ownBytes && !included.addedTo) {
    byIdentity = recordedByIdentity(run, included);
    ResultCode code = byIdentity ? run.output.recordRunOfFile(run.command.lineAsGiven, at, included.file->get(),
                                                              included.start, included.size)
                                 : run.output.recordRun(run.command.lineAsGiven, at, source,
                                                        included.start, included.size);
    if (code) return code;
    run.writesAsOne = true;
  }
  CommandOutcome outcome;
  if (ownBytes) {
    outcome = carryOutOneByOne(run, included, unit);
  } else if (byIdentity && copiesByKernel(run, included)) {
    outcome = copyIntoCopyByKernel(run, included, first);
  } else {
    outcome = carryOutInBlocks(run, included, source, unit);
  }
  if (outcome) return outcome;
  // In the section's images as the units left them: references to where
  // the bytes come from, not copies, so that a whole file costs no memory.
  if (run.writesAsOne) {
    KeptWrite place{at, {}};
    if (!traitOf<&KindTraits::goesInFront>(run.kind)) place.replacedAt = from;
    run.output.keepRun(place, source, included.start, included.size);
    run.writesAsOne = false;
  }
  advancePosition(run);
  tallyBytesFrom(run.job, included.name, included.size);
  return kSuccess;
}

}  // namespace welpor
