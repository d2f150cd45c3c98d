// The door through which a run opens the files it reads: the patch script,
// an included script and a file of included bytes. For the name as the
// script or the command line gives it and a purpose, the door checks the name
// against the run's policy, opens the file (under its temporary name where a
// section of the writing pass made it as a copy), vets it for the purpose,
// notes the read for the rehearsal and takes the run's lock on it, so that a
// caller holds an open handle and never opens by name itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/patch_job.h"
#include "core/result_code.h"
#include "platform/file_handle.h"

namespace welpor {

enum class FilePurpose {
  kPatchScript,     // the command line's script, read whole
  kIncludedScript,  // the script of an include line, read whole
  kIncludedBytes,   // the bytes of an include-bytes command, read in blocks
};

// A file the door opened, and what the caller needs of it.
struct RunFile {
  std::shared_ptr<FileHandle> handle;
  std::int64_t size = 0;  // included bytes: their count, by a seek to the end
};

// How an opening ended: with the file, with the error of an open or vetting
// that failed (the caller says so in its own words; 0 where none was told),
// or with a failure the door has reported itself (a file another run holds,
// a lock that failed).
struct RunFileOpening {
  bool opened = false;
  ErrorNumber error = 0;
  ResultCode refused;
};

// In the first pass: reports (29) a name in a script that the run's policy
// refuses (see safe_names.h). The writing pass meets only names it passed.
ResultCode refuseScriptName(const PatchJob& job, const std::string& name);

// Opens `name` for `purpose`. A script is a regular file (a folder opens and
// fails at its first read, as it always has; a device is refused with
// EINVAL); included bytes are a file whose first byte can be read, measured
// and left at its start.
RunFileOpening openRunFile(PatchJob& job, const std::string& name, FilePurpose purpose,
                           RunFile& file);

}  // namespace welpor
