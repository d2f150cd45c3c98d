#include "rehearsal/pass_record.h"

namespace welpor {

PassRecord& firstPassOf(RunState& run) {
  if (!run.firstPass) run.firstPass = std::make_shared<PassRecord>();
  return *run.firstPass;
}

const PassRecord& firstPassOf(const RunState& run) {
  static const PassRecord kNone;
  return run.firstPass ? *run.firstPass : kNone;
}

SectionRecord& recordOf(SectionState& section) {
  if (!section.record) section.record = std::make_shared<SectionRecord>();
  return *section.record;
}

}  // namespace welpor
