// The door through which a run opens the files it touches: the patch
// script, an included script, a file of included bytes, a section's target
// and its copy. For the name as the script or the command line gives it and
// a purpose, the door checks the name against the run's policy, opens the
// file (under its temporary name where a section of the writing pass made it
// as a copy), vets it for the purpose, notes the read for the rehearsal and
// takes the run's lock on it, so that a caller holds an open handle and never
// opens by name itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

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
// The same for a name beside the patch script, as the script writes it.
ResultCode refuseBesideName(const PatchJob& job, std::string_view written);

// Opens `name` for `purpose`. A script is a regular file (a folder opens and
// fails at its first read, as it always has; a device is refused with
// EINVAL); included bytes are a file whose first byte can be read, measured
// and left at its start.
RunFileOpening openRunFile(PatchJob& job, const std::string& name, FilePurpose purpose,
                           RunFile& file);

// In the first pass: reports (29) a section's target or copy that the run's
// policy refuses: one that leads outside the current folder, or one named as
// the tool's own files are.
ResultCode refuseSectionNames(const PatchJob& job, const std::string& target, const Name& copy);

// How a section uses its target, as the section decides it.
struct TargetUse {
  bool inPlace = false;          // no copy: the section patches the target itself
  bool createIfMissing = false;  // a '!' section: a missing target reads as empty
  bool passWrites = false;       // the writing pass of a run that writes
  bool patched = false;          // the first pass found that the section writes it
  bool lockedAlone = false;      // the section may write it: no other run may use it
};

struct TargetFile {
  // Writable only where the writing pass patches the target in place.
  std::shared_ptr<FileHandle> handle;
  bool missing = false;  // a missing '!' target, read as empty and not locked
};

// Opens a section's target. It is opened for writing only by the writing
// pass of a section that patches it in place; every other pass and section
// only reads it. A '!' target is created only by the pass that writes, and
// only where it is patched in place, written or not; the other passes see a
// missing one as an empty file and create nothing (a pass that rehearses one
// the writing pass will create makes sure it can be). A folder is refused.
RunFileOpening openTargetFile(PatchJob& job, const std::string& name, const TargetUse& use,
                              TargetFile& file);

// In the first pass: 0 when the target `name` opens for writing, and closes
// again (a file system that cannot close a file nothing was written to is no
// place to write); the error otherwise. A missing '!' target is made by the
// writing pass: whether it can be was tried when it was found missing.
ErrorNumber tryOpeningForWriting(const std::string& name, bool createIfMissing);

// In the first pass: the writing pass will be able to make the copy `name`
// (an open's error otherwise), and the run holds its lock.
RunFileOpening foreseeCopyFile(PatchJob& job, const std::string& name);

// In the writing pass: makes the temporary file the copy `name` is written
// to (see pending_copies.h), with `permissions`.
SysResult<Handle> createCopyFile(PatchJob& job, const std::string& name, unsigned permissions);

}  // namespace welpor
