#include "patch/field_run.h"

#include <cerrno>
#include <limits>

#include "core/messages.h"
#include "patch/command_report.h"

namespace welpor {
namespace {

// A block copy fed from a named file has its units carried out as plain writes.
CommandKind unitKind(const PatchCommand& command) {
  bool includedFile = command.included.given;
  if (includedFile && command.kind == CommandKind::kBlockCopy) return CommandKind::kPlain;
  return command.kind;
}

}  // namespace

FieldRun::FieldRun(PatchJob& runJob, PatchCommand& runCommand)
    : job(runJob),
      command(runCommand),
      output(runJob),
      kind(unitKind(runCommand)),
      offset(runCommand.offset),
      bias(runJob.section.outputBias),
      destination(runCommand.offset) {}

std::string_view FieldRun::targetName() const {
  return nameOrNone(job.section.targetName);
}

void FieldRun::setBias(std::int64_t newBias) {
  bias = newBias;
  if (traitOf<&KindTraits::ownBias>(kind)) return;
  job.section.outputBias = newBias;
}

std::int64_t FieldRun::outputAt(std::int64_t at) const {
  std::int64_t landing = 0;
  if (!__builtin_add_overflow(at, bias, &landing)) return landing;
  return bias > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

ResultCode checkReachable(const FieldRun& run, std::int64_t offset) {
  if (run.view() && offset >= 0) return kSuccess;
  if (run.view() && run.command.offsetAt) {
    return reportBeforeStart(run.command.lineAsGiven, run.command.offsetAt, offset, run.targetName(),
                             run.job.section.baseOffset);
  }
  return reportUnableToScroll(run.command.lineAsGiven, run.targetName(), offset,
                              kUnableToScrollTarget, run.view() ? EINVAL : EBADF);
}

ResultCode refuseGoingBack(FieldRun& run, std::int64_t target, const char* caret) {
  if (target >= run.job.section.position) return kSuccess;
  if (run.output.mode().rebuiltInCopy()) {
    const SectionState& section = run.job.section;
    return reportOffsetBelowPrevious(run.command.lineAsGiven, caret, target, section.position,
                                     section.copyRequested && !section.insertsOrDeletes);
  }
  run.job.section.editWentBack = true;
  return kSuccess;
}

ResultCode reachOffset(FieldRun& run) {
  if (!insertsOrDeletes(run.kind)) return kSuccess;
  return checkReachable(run, run.offset);
}

void advancePosition(FieldRun& run) {
  if (traitOf<&KindTraits::onlyReads>(run.kind)) return;
  run.job.section.position = run.offset;
}

}  // namespace welpor
