/*
 * Moves a run of bytes block by block through a stack buffer: moveBytes picks the order of the
 * blocks, and moveBlock reads each one whole from the target's view before writing it through
 * run.writer. The first failure ends the move with its code, and blocks already written are not
 * undone here.
 */
#include "patch/move_bytes.h"

#include <algorithm>

#include "patch/command_report.h"
#include "core/messages.h"
#include "patch/carry_out_unit.h"

namespace welpor {
namespace {

constexpr std::int64_t kBlockSize = 8192;

// The unit, counted from the block's start, that holds byte `done`.
std::int64_t unitStart(long done, int width) {
  // A negative count is taken as 0; with width 4, 10 bytes done give 8, the start of the unit cut
  // short.
  std::int64_t bytes = std::max(done, 0L);
  return bytes - bytes % width;
}

ResultCode moveBlock(FieldRun& run, std::int64_t from, std::int64_t to, std::int64_t count,
                     int width, std::uint8_t* buffer) {
  const char* line = run.command.lineAsGiven;
  std::size_t n = static_cast<std::size_t>(count);
  if (ResultCode code = checkReachable(run, from)) return code;
  SysResult<long> got = run.view()->read(from, buffer, n);
  if (got.value != count || got.failed()) {
    return reportUnableToRead(line, run.targetName(), from + unitStart(got.value, width), got.error);
  }
  if (ResultCode code = writeHeldBeforeDirectWrite(run)) return code;
  SysResult<bool> movedWriter = run.writer.moveTo(to);
  if (!movedWriter.value) {
    return reportUnableToScroll(line, run.targetName(), from, kUnableToScrollOutput,
                                movedWriter.error);
  }
  SysResult<long> put = run.writer.write(buffer, n);
  if (put.value != count || put.failed()) {
    std::int64_t unit = unitStart(put.value, width);
    return reportUnableToWrite(line, run.targetName(), buffer[unit], from + unit,
                               kUnableToWriteUnit, put.error);
  }
  return kSuccess;
}

}  // namespace

ResultCode moveBytes(FieldRun& run, std::int64_t from, std::int64_t to, std::int64_t count,
                     int width) {
  std::uint8_t buffer[kBlockSize];
  // Blocks hold whole units, so that a failure names the unit it hit.
  const std::int64_t blockSize = kBlockSize - kBlockSize % width;
  // Only an output in place that starts inside the source, above its start, needs this order. With
  // from 0, to 100, count 20000 and width 1, the blocks start at 11808, 3616 and 0, so each source
  // byte is read before a write reaches it.
  bool backwards = !run.where.separateNow() && to > from && to < from + count;
  for (std::int64_t done = 0; done < count;) {
    std::int64_t n = std::min(blockSize, count - done);
    std::int64_t start = backwards ? count - done - n : done;
    if (ResultCode code = moveBlock(run, from + start, to + start, n, width, buffer)) return code;
    done += n;
  }
  return kSuccess;
}

}  // namespace welpor
