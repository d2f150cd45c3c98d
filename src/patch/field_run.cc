#include "patch/field_run.h"

namespace welpor {
namespace {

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
  const Name& name = job.section.targetName;
  return name ? std::string_view(*name) : std::string_view();
}

void FieldRun::setBias(std::int64_t newBias) {
  bias = newBias;
  if (traitOf<&KindTraits::ownBias>(kind)) return;
  job.section.outputBias = static_cast<std::int32_t>(newBias);
}

}  // namespace welpor
