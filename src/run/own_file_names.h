// The names the tool keeps for its own files: the temporary file a copy is
// made under, and the journals and commit marks of a run. Every part of the
// tool that makes such a name spells it from here, and a run refuses to make
// or patch a file of such a form, so that a recovery never takes a user's
// file for one of a run's own.
#pragma once

#include <string>
#include <string_view>

#include "platform/temporary_file.h"

namespace welpor {

// A temporary file is ".welpor-PID-N.tmp" in its final name's folder: its
// form is the platform's (kTemporaryPrefix, kTemporarySuffix).

// A journal: ".NAME" (or ".DIGEST") followed by one of these.
inline constexpr std::string_view kInPlaceJournalSuffix = ".welpor-journal";
inline constexpr std::string_view kCopyJournalSuffix = ".welpor-copy-journal";
// A journal still being written has this after its name.
inline constexpr const char* kNewSuffix = ".new";
// The name the run's first journal takes when the run commits.
inline constexpr const char* kCommitSuffix = ".commit";

// The last part of `name` has the form of a temporary file, a journal (being
// written or not) or a commit mark.
bool hasOwnFileForm(std::string_view name);

}  // namespace welpor
