#include "rehearsal/trial_summary.h"

#include <algorithm>

#include "core/diagnostic_stream.h"
#include "rehearsal/pass_record.h"

namespace welpor {

void tallyUnits(PatchJob& job, CommandKind kind, std::int64_t bytes) {
  if (!job.pass.isFirst()) return;
  RunTally& tally = firstPassOf(job.run).tally;
  switch (kind) {
    case CommandKind::kTest: tally.tested += bytes; break;
    case CommandKind::kInsert: tally.inserted += bytes; break;
    case CommandKind::kDelete: tally.deleted += bytes; break;
    case CommandKind::kBlockCopy: tally.copied += bytes; break;
    default: tally.written += bytes; break;
  }
}

void tallyBytesFrom(PatchJob& job, const std::string& name, std::int64_t bytes) {
  if (!job.pass.isFirst()) return;
  auto& from = firstPassOf(job.run).tally.bytesFrom;
  auto found = std::find_if(from.begin(), from.end(), [&](const auto& file) { return file.first == name; });
  if (found == from.end()) {
    from.emplace_back(name, bytes);
  } else {
    found->second += bytes;
  }
}

void printTrialSummary(const RunState& run) {
  const RunTally& tally = firstPassOf(run).tally;
  DiagnosticStream& out = diagnostics();
  out << "-- Summary of the run, in bytes: " << std::to_string(tally.tested) << " tested, "
      << std::to_string(tally.written) << " written, " << std::to_string(tally.inserted)
      << " inserted, " << std::to_string(tally.deleted) << " deleted, "
      << std::to_string(tally.copied) << " copied.\n";
  for (const auto& [name, bytes] : tally.bytesFrom) {
    out << "--   " << std::to_string(bytes) << " from '" << Printable{name} << "'\n";
  }
}

}  // namespace welpor
