#include "patch/field_run.h"

namespace welpor {

FieldRun::FieldRun(PatchJob& runJob, Handle outputHandle, PatchCommand& runCommand,
                   bool runWriting)
    : job(runJob),
      command(runCommand),
      writing(runWriting),
      kind(kindOf(runCommand.modes)),
      reader(runJob.readHandle),
      copyWriter(outputHandle),
      writer(outputHandle == runJob.readHandle ? &reader : &copyWriter),
      offset(runCommand.offset),
      bias(runJob.outputBias),
      destination(runCommand.offset),
      startPosition(runJob.position) {
  // Bytes from a file written over the target are plain writes.
  if (command.included.handle != kNoHandle && kind == modeBlockCopy) kind = 0;
}

bool FieldRun::separateOutput() const {
  return job.copyRequested || job.insertDeleteMode != 0 || writer != &reader;
}

std::string_view FieldRun::targetName() const {
  return job.targetName ? std::string_view(*job.targetName) : std::string_view();
}

void FieldRun::setBias(std::int64_t newBias) {
  bias = newBias;
  if (kind != modeBlockCopy) job.outputBias = static_cast<std::int32_t>(newBias);
}

}  // namespace welpor
