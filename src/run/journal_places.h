// The names a run's journal of a file takes: beside the file, named after
// it (or after a digest of its name where that would be too long), or in
// the user's own state folder under the digest name, for a file whose
// folder is not writable. A recovery acts only on journals at these names.
#pragma once

#include <string>

#include "run/journal_record.h"

namespace welpor {

// Where the journal of `file` (an absolute name) is kept: beside it, or in
// the per-user folder when it cannot be. Each has a ".new" twin while it is
// being written.
struct JournalPlaces {
  std::string beside;
  std::string perUser;  // empty when no per-user folder is known
};
JournalPlaces journalPlaces(const std::string& file, JournalKind kind);
// The per-user folder: $XDG_STATE_HOME/welpor, or ~/.local/state/welpor.
std::string perUserFolder();

}  // namespace welpor
