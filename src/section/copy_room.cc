#include "section/copy_room.h"

#include <cerrno>
#include <string>

#include "core/diagnostic_stream.h"
#include "rehearsal/rehearsal.h"

namespace welpor {

void tellOfNoRoomForCopy(const PatchJob& job, ErrorNumber error) {
  const SectionState& section = job.section;
  if ((error != ENOSPC && error != EDQUOT) || !section.copyName) return;
  std::int64_t size = rehearsedCopySize(job.run, job.pass.sectionNumber);
  if (size < 0 && section.freeForCopy < 0) return;
  ReportScope reporting;
  DiagnosticStream& out = diagnostics();
  out << "-- The copy '" << Printable{*section.copyName} << "'";
  if (size >= 0) out << " takes " << std::to_string(size) << " bytes";
  if (section.freeForCopy >= 0) {
    out << (size >= 0 ? ";" : ":") << " its file system had " << std::to_string(section.freeForCopy)
        << " bytes free when it was begun";
  }
  out << ".\n";
}

}  // namespace welpor
