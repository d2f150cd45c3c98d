// The copies of the writing pass are made whole before they take their own
// names: each is written to a new temporary file in its own folder, made
// durable when its section closes, and renamed into place only when the
// whole run has succeeded. A run that fails, or is stopped by a signal,
// removes them, so an existing copy is left as it was and a new copy is
// never half there.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/patch_job.h"
#include "core/result_code.h"
#include "platform/file_system.h"
#include "platform/temporary_file.h"

namespace welpor {

// How durable the run's new names are made: synced unless the user chose speed.
inline Durability durabilityOf(const Options& options) {
  return options.sync ? Durability::kSynced : Durability::kAsIs;
}

// A file, or a link even one that leads nowhere, has the name `name`.
SysResult<bool> nameTaken(const std::string& name);

// Creates the temporary file for the copy `name`: exclusively, never through
// a link, with `permissions` less the set-user-ID and set-group-ID bits. A
// copy the journals name is made under the temporary name they `planned`
// for it (empty: none), so that a recovery finds it.
SysResult<Handle> createPendingCopy(std::vector<PendingCopy>& copies, const std::string& name,
                                    unsigned permissions, const std::string& planned);

// The name to open `name` under in the writing pass: a copy that an earlier
// section made is read from its temporary file. `copies` are those of the
// earlier sections.
std::string currentName(std::span<const PendingCopy> copies, const std::string& name);

// Puts every pending copy in place, in the order made, and makes the
// folders' new names durable as `durability` says. Reports the first that fails, and removes the
// copies not yet in place, unless the run has `committed`: they then stay
// for a recovery to place. `allPlaced`, when given, tells whether every
// copy took its name (a folder that could not be synced still fails).
ResultCode commitPendingCopies(std::vector<PendingCopy>& copies, Durability durability,
                               bool committed, bool* allPlaced = nullptr);

// Removes the temporary files of every pending copy.
void discardPendingCopies(std::vector<PendingCopy>& copies);

}  // namespace welpor
