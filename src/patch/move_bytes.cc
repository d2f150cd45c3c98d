#include "patch/move_bytes.h"

#include <algorithm>

#include "patch/command_report.h"
#include "platform/system_error.h"

namespace welpor {
namespace {

constexpr std::int64_t kBlockSize = 8192;

// The unit, counted from the block's start, that holds byte `done`.
std::int64_t unitStart(long done, int width) {
  std::int64_t bytes = std::max(done, 0L);
  return bytes - bytes % width;
}

ResultCode moveBlock(FieldRun& run, std::int64_t from, std::int64_t to, std::int64_t count,
                     int width, std::uint8_t* buffer) {
  const char* line = run.command.lineAsGiven;
  std::size_t n = static_cast<std::size_t>(count);
  clearSystemError();
  if (!run.reader.moveTo(from)) return reportUnableToScroll(line, run.targetName(), from, 3);
  clearSystemError();
  long got = run.reader.read(buffer, n);
  if (got != count || systemError() != 0) {
    return reportUnableToRead(line, run.targetName(), from + unitStart(got, width));
  }
  clearSystemError();
  if (!run.writer->moveTo(to)) return reportUnableToScroll(line, run.targetName(), from, 23);
  clearSystemError();
  long put = run.writer->write(buffer, n);
  if (put != count || systemError() != 0) {
    std::int64_t unit = unitStart(put, width);
    return reportUnableToWrite(line, run.targetName(), buffer[unit], from + unit, 25);
  }
  return kSuccess;
}

}  // namespace

ResultCode moveBytes(FieldRun& run, std::int64_t from, std::int64_t to, std::int64_t count,
                     int width) {
  std::uint8_t buffer[kBlockSize];
  // Blocks hold whole units, so that a failure names the unit it hit.
  const std::int64_t blockSize = kBlockSize - kBlockSize % width;
  bool backwards = run.writer == &run.reader && to > from && to < from + count;
  for (std::int64_t done = 0; done < count;) {
    std::int64_t n = std::min(blockSize, count - done);
    std::int64_t start = backwards ? count - done - n : done;
    if (ResultCode code = moveBlock(run, from + start, to + start, n, width, buffer)) return code;
    done += n;
  }
  return kSuccess;
}

}  // namespace welpor
