#include "patch/field_run.h"

namespace welpor {
namespace {

CommandKind unitKind(const PatchCommand& command) {
  bool includedFile = command.included.handle != kNoHandle;
  if (includedFile && command.kind == CommandKind::kBlockCopy) return CommandKind::kPlain;
  return command.kind;
}

}  // namespace

FieldRun::FieldRun(PatchJob& runJob, PatchCommand& runCommand)
    : job(runJob),
      command(runCommand),
      output(runJob.section),
      kind(unitKind(runCommand)),
      reader(runJob.section.readHandle()),
      copyWriter(runJob.section.writeHandle()),
      writer(output.separateNow() ? &copyWriter : &reader),
      offset(runCommand.offset),
      bias(runJob.section.outputBias),
      destination(runCommand.offset),
      startPosition(runJob.section.position) {}

std::string_view FieldRun::targetName() const {
  const Name& name = job.section.targetName;
  return name ? std::string_view(*name) : std::string_view();
}

void FieldRun::setBias(std::int64_t newBias) {
  bias = newBias;
  if (kind != CommandKind::kBlockCopy) job.section.outputBias = static_cast<std::int32_t>(newBias);
}

}  // namespace welpor
