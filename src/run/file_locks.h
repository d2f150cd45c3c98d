// The run's whole-file locks: one per file (by device and inode), taken when
// the first pass first opens it and held to the end of the run, exclusive
// on the files the run may write and shared on the files it only reads (and
// on every file of a trial). They keep two runs of the tool from patching
// one file at once; other programs do not take them.
#pragma once

#include <memory>
#include <cstdint>
#include <string>
#include <vector>

#include "core/patch_job.h"
#include "core/result_code.h"
#include "platform/file_handle.h"
#include "run/lock_wait.h"

namespace welpor {

// The locks the run holds, by the handles kept here.
struct FileLocks {
  struct Held {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::shared_ptr<FileHandle> handle;
    bool exclusive = false;
  };
  std::vector<Held> held;
};

// The run's locks (none held before the first is taken).
FileLocks& locksOf(RunState& run);

// Locks the open file `handle`, named `name`, unless the run holds its lock
// already (an exclusive lock is taken over a shared one). The run keeps the
// handle, and so the lock. Reports a file another run holds.
ResultCode lockFile(PatchJob& job, const std::string& name, std::shared_ptr<FileHandle> handle,
                    bool exclusive);

// Locks, exclusively, the file at the name `name` of a copy to be made,
// when one is there, by a read-only handle of its own: a link there is not
// followed, as the copy replaces it.
ResultCode lockCopyName(PatchJob& job, const std::string& name);

}  // namespace welpor
