#include "patch/carry_out_included.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "patch/carry_out_unit.h"
#include "patch/command_report.h"
#include "patch/included_bytes.h"

namespace welpor {
namespace {

// Large enough that a call's cost vanishes beside its bytes', small enough
// to stay in the processor's cache; the write gatherer's block size.
constexpr std::int64_t kRunBlock = 64 * 1024;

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
    std::int64_t at = run.offset + run.bias;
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

// Carries out the units of `data` that pass every check at once; `done` is
// how many, the rest being the units' to carry out one by one.
ResultCode carryOutBlock(FieldRun& run, const std::uint8_t* data, std::int64_t count,
                         std::vector<std::uint8_t>& original, std::int64_t& done) {
  done = unitsThatFit(run, count);
  if (done == 0) return kSuccess;
  if (compares(run)) {
    done = unitsThatPass(run, data, done, original);
    run.offset += done;
    return kSuccess;
  }
  bool inFront = goesInFront(run);
  KeptWrite place{run.offset + run.bias, {}};
  if (!inFront) place.replacedAt = run.offset;
  WriteSite site{run.command.lineAsGiven, run.offset, inFront ? 0 : 1};
  if (ResultCode code = run.output.writeUnit(site, place, data, static_cast<int>(done), true)) {
    return code;
  }
  if (inFront) {
    run.setBias(run.bias + done);
  } else {
    run.offset += done;
  }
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

CommandOutcome carryOutInBlocks(FieldRun& run, const IncludedBytes& included, const ByteImage& source,
                                const DataItem& unit) {
  std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min(included.size, kRunBlock)));
  std::vector<std::uint8_t> original;
  for (std::int64_t done = 0; done < included.size;) {
    std::int64_t count = std::min(kRunBlock, included.size - done);
    SysResult<long> n = source.read(included.start + done, block.data(), static_cast<std::size_t>(count));
    if (n.failed() || n.value != count) return reportUnableToInclude(included.name, n.error);
    if (CommandOutcome outcome = carryOutBytes(run, unit, block.data(), count, original)) {
      return outcome;
    }
    done += count;
  }
  return kSuccess;
}

CommandOutcome carryOutOneByOne(FieldRun& run, const IncludedBytes& included, const DataItem& unit) {
  IncludedByteStream bytes(included);
  std::uint8_t byte = 0;
  for (std::int64_t index = 0; index < included.size; ++index) {
    if (!bytes.byteAt(index, byte)) return bytes.failure();
    if (CommandOutcome outcome = carryOutUnit(run, unit, &byte)) return outcome;
  }
  return kSuccess;
}

}  // namespace

CommandOutcome carryOutIncluded(FieldRun& run, const IncludedBytes& included, const char* caret) {
  if (included.size == 0) return kSuccess;  // as an empty data field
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
  std::int64_t at = run.offset + run.bias;
  std::optional<ByteImage> ofFile;
  const ByteImage& source =
      included.image ? *included.image
                     : ofFile.emplace(run.job.pass.bytes->written, included.file,
                                      included.start + included.size);
  // The target's own bytes are read as the units change them, block by
  // block, in every pass alike: those go unit by unit, as do the units
  // that are recited.
  bool ownBytes = included.image != nullptr && included.image == run.view();
  if (writes && run.view() && !ownBytes) {
    ResultCode code = run.output.recordRun(run.command.lineAsGiven, at, source, included.start,
                                           included.size);
    if (code) return code;
    run.writesAsOne = true;
  }
  CommandOutcome outcome = ownBytes || run.job.reciting() ? carryOutOneByOne(run, included, unit)
                                                          : carryOutInBlocks(run, included, source, unit);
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
  return kSuccess;
}

}  // namespace welpor
