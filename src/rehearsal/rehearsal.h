// The first pass as a rehearsal of the writing pass: the images that show a
// pass that writes nothing what each earlier write would have made of a
// file, the record of what the first pass read and wrote, and the checks
// that hold the writing pass to that record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/patch_job.h"
#include "rehearsal/pass_record.h"
#include "core/result_code.h"

namespace welpor {

// The keys under which a file's image is kept: its identity when it exists,
// and its name, so that a copy not made yet is found by the name it will have.
// A file whose identity cannot be learnt is noted in the run, which then
// fails at the end of the pass.
std::vector<std::string> fileKeys(PassState& pass, const std::string& name);
// Reports the file fileKeys could not tell, if any.
ResultCode refuseUnknownFile(const PassState& pass);

// The image a pass that rehearses has made of `name` so far, or null.
std::shared_ptr<ByteImage> rehearsedImage(PassState& pass, const std::string& name);

// The first pass notes each file it reads as it stands, for the writing pass
// to find it unchanged, and as a file the run meets; a missing '!' target is
// noted as missing.
void noteFileRead(PatchJob& job, const std::string& name, Handle handle, bool script = false,
                  bool missing = false);
// At the start of the writing pass: every file the first pass read is as it
// was. Reports the first that is not.
ResultCode checkFilesUnchanged(const RunState& run);

// At the end of the first pass: no section changes a script of the run, in
// place or as its copy, since the scripts run as the run first read them,
// not as its own writes would leave them.
ResultCode refuseWrittenScripts(PassState& pass, const RunState& run);

// A section that rehearses its rebuilding in a copy starts the copy with the
// output so far: the target's bytes up to the position.
void beginRehearsedCopy(const PassState& pass, SectionState& section);

// A section opens: its record starts empty, and in the writing pass it is
// held to the first pass's record of the same section.
void startSectionRecord(PatchJob& job);
// A write is about to be made at output position `at`. In the writing pass
// it must be the write the first pass made at this point of the section;
// otherwise it is reported (after `line`) and not made.
ResultCode noteWrite(PatchJob& job, const char* line, std::int64_t at, const std::uint8_t* bytes,
                     std::int64_t length);
// The same for a write of `length` bytes of `image` from `from` on.
ResultCode noteWriteFrom(PatchJob& job, const char* line, std::int64_t at, const ByteImage& image,
                         std::int64_t from, std::int64_t length);
// The same for `length` bytes of the open file `file` from `from`, recorded
// by the file's identity and status and the range, without reading them.
ResultCode noteWriteOfFile(PatchJob& job, const char* line, std::int64_t at, Handle file,
                           std::int64_t from, std::int64_t length);
// In the writing pass: the next write the first pass recorded for the
// section was recorded by where its bytes come from.
bool nextWriteRecordedByIdentity(PatchJob& job);

// At the end of a section: the first pass keeps its record; the writing pass
// must have made every write it rehearsed. Reports a difference.
ResultCode finishSectionRecord(PatchJob& job);

// At the end of a section, in a pass that rehearses: the image of the copy it
// made, or of its target patched in place, stands for that file in the
// sections after it. The first pass also notes what the section does to
// those files: made as a copy, patched in place, or created in place.
void keepSectionImages(PatchJob& job);

// The writing pass creates every missing '!' target patched in place before
// its first section, so that a name leading through one cannot be opened in
// any section. ENOTDIR, as that open would fail, for a name that leads
// through a target the first pass has found created so far; else 0.
ErrorNumber throughCreatedTarget(const RunState& run, const std::string& name);
// The first pass has read `name` as a missing file: a '!' target, read as empty.
bool readAsMissingFile(const RunState& run, const std::string& name);
// An earlier section of the first pass creates `name` in place, empty: the
// writing pass finds it there.
bool createdByAnEarlierSection(const RunState& run, const std::string& name);
// At the end of a section of the first pass that creates its target: notes
// it created, and refuses a missing target of an earlier section that leads
// through it, at the line that named that target.
ResultCode refuseNamesThroughCreatedTarget(PatchJob& job);

// The bytes of the copy the first pass made in section `number`; -1 when
// it made none, or none is known.
std::int64_t rehearsedCopySize(const RunState& run, std::int64_t number);

// The copy names a file an earlier section of this pass made as its copy.
bool copyMadeEarlier(PassState& pass, const std::string& copyName);

}  // namespace welpor
