#include "section/target_file.h"

#include <cstdint>
#include <limits>
#include <string>

#include "core/diagnostic_stream.h"
#include "core/messages.h"
#include "core/report.h"
#include "core/output_mode.h"
#include "rehearsal/pass_record.h"
#include "rehearsal/rehearsal.h"
#include "run/run_files.h"
#include "run/run_journal.h"
#include "section/copy_name.h"
#include "section/copy_room.h"
#include "section/image_copy.h"

namespace welpor {
namespace {

constexpr std::size_t kMaxNameLength = 255;

// A failure after the target was opened: the handles are released so that a
// failed run leaves nothing open behind it.
ResultCode failOpened(PatchJob& job, ResultCode code) {
  releaseTarget(job);
  return code;
}

// The first pass found that the section writes its target in place.
bool patchedInPlace(const RunState& run, std::int64_t number) {
  const std::vector<PassRecord::Section>& sections = firstPassOf(run).sections;
  if (number < 0 || static_cast<std::size_t>(number) >= sections.size()) return false;
  return !sections[static_cast<std::size_t>(number)].writes.empty();
}

// How the section uses its target, in this pass.
TargetUse targetUse(const RunState& run, const PassState& pass, const SectionState& section) {
  TargetUse use;
  use.inPlace = !section.insertsOrDeletes && !section.copyName.has_value();
  use.createIfMissing = section.createIfMissing;
  use.passWrites = pass.writes;
  use.patched = patchedInPlace(run, pass.sectionNumber);
  use.lockedAlone = !section.copyName.has_value();
  return use;
}

ResultCode reportUnopenedTarget(PatchJob& job, ErrorNumber error) {
  reportSystemError("welpor", error);
  ResultCode code = report(kUnableToOpenTarget, {*job.section.targetName});
  return failOpened(job, code.withHelpHint());
}

// Takes the target's size by a seek to its end.
ResultCode measureTarget(PatchJob& job) {
  SectionState& section = job.section;
  FileSystem& files = fileSystem();
  SysResult<std::int64_t> size = files.seek(section.readHandle(), 0, Whence::kEnd);
  if (size.failed()) return reportUnopenedTarget(job, size.error);
  SysResult<std::int64_t> start = files.seek(section.readHandle(), 0, Whence::kStart);
  if (start.value != 0) return reportUnopenedTarget(job, start.error);
  section.originalSize = size.value;
  section.view = std::make_shared<ByteImage>(job.pass.bytes->written, section.target, size.value);
  return kSuccess;
}

ResultCode nameCopy(PatchJob& job) {
  SectionState& section = job.section;
  section.copyRequested = section.copyName.has_value();
  if (section.copyRequested) return kSuccess;
  const std::string& target = *section.targetName;
  if (target.size() > kMaxNameLength) return failOpened(job, report(kTargetNameTooLong, {target}));
  section.copyName = deriveCopyName(target);
  return kSuccess;
}

void announceTarget(const std::string& scriptName, const PassState& pass,
                    const SectionState& section) {
  DiagnosticStream& out = diagnostics();
  out << "-- Running '" << Printable{scriptName} << "' on '"
      << Printable{*section.targetName} << "'\n";
  if (!pass.isFirst()) {
    if (section.copyRequested) {
      out << "-- Updating it in '" << Printable{*section.copyName} << "'.\n";
    } else {
      out << "-- No destination copy requested.\n";
      if (section.insertsOrDeletes) {
        out << "-- Rebuilding it in '" << Printable{*section.copyName} << "'.\n";
      }
    }
  }
  out << "-- Original size is " << section.originalSize << ".\n";
}

ResultCode reportUnopenedCopy(PatchJob& job, ErrorNumber error) {
  reportSystemError("welpor", error);
  const SectionState& section = job.section;
  const Message& message = section.copyRequested ? kUnableToOpenCopy : kUnableToOpenScratchCopy;
  return failOpened(job, report(message, {*section.copyName}).withHelpHint());
}

bool namesFile(const std::string& copy, const std::string& file) {
  return copy == file || fileSystem().sameFile(copy, file);
}

// Opening a copy that is a script being read would empty the script and cut
// short the pass that reads it.
bool copyNamesOpenScript(const std::string& copy, const RunState& run) {
  if (namesFile(copy, run.scriptName)) return true;
  for (const std::string& script : run.openScriptNames) {
    if (namesFile(copy, script)) return true;
  }
  return false;
}

// The checks that keep the opening of a copy from emptying a file in use:
// the target itself (opening a copy empties it), or a script being read.
ResultCode refuseCopyInUse(PatchJob& job) {
  const SectionState& section = job.section;
  if (namesFile(*section.copyName, *section.targetName)) {
    return failOpened(job, report(kCopyIsTarget, {*section.copyName}));
  }
  if (section.copyIsOpenScript) return failOpened(job, report(kCopyIsScript, {*section.copyName}));
  return kSuccess;
}

// The first pass's checks that make the writing pass's opening of the copy
// succeed, and keep it from emptying what an earlier section made.
ResultCode foreseeCopy(PatchJob& job) {
  if (ResultCode code = refuseCopyInUse(job)) return code;
  if (copyMadeEarlier(job.pass, *job.section.copyName)) {
    return failOpened(job, report(kCopyOfTwoSections, {*job.section.copyName}));
  }
  RunFileOpening opening = foreseeCopyFile(job, *job.section.copyName);
  if (opening.refused) return failOpened(job, opening.refused);
  if (!opening.opened) return reportUnopenedCopy(job, opening.error);
  return kSuccess;
}

ResultCode openCopy(PatchJob& job) {
  SectionState& section = job.section;
  if (ResultCode code = refuseCopyInUse(job)) return code;
  SysResult<int> permissions = fileSystem().permissions(section.readHandle());
  if (permissions.failed()) return reportUnopenedCopy(job, permissions.error);
  SysResult<Handle> opened =
      createCopyFile(job, *section.copyName, static_cast<unsigned>(permissions.value));
  if (opened.failed()) return reportUnopenedCopy(job, opened.error);
  section.copy = FileHandle(opened.value, true);
  SysResult<std::int64_t> free = fileSystem().freeSpace(section.copy.get());
  section.freeForCopy = free.failed() ? -1 : free.value;
  return kSuccess;
}

ResultCode openOutput(PatchJob& job) {
  SectionState& section = job.section;
  if (job.pass.isFirst()) {
    section.copyIsOpenScript = copyNamesOpenScript(*section.copyName, job.run);
    return section.copyRequested ? foreseeCopy(job) : kSuccess;
  }
  if (!job.pass.writes || !OutputMode(section).rebuiltByTheWritingPass()) return kSuccess;
  section.copyIsOpenScript = copyNamesOpenScript(*section.copyName, job.run);
  return openCopy(job);
}

// A target that an earlier section of a pass that rehearses changed is read
// from the image that section left, not from the real file.
ResultCode openRehearsedTarget(PatchJob& job, const ByteImage& image) {
  SectionState& section = job.section;
  section.view = std::make_shared<ByteImage>(image);
  section.originalSize = image.size();
  return nameCopy(job);
}

// An image of the target may outlive the section: it stops reading the
// held writes before they go.
void dropGatherer(SectionState& section) {
  if (section.view) section.view->seeHeldWrites(nullptr);
  section.gatherer.reset();
  section.outputBuffer.reset();
}

ResultCode openRealTarget(PatchJob& job) {
  SectionState& section = job.section;
  TargetFile file;
  RunFileOpening opening = openTargetFile(job, *section.targetName, targetUse(job.run, job.pass, section), file);
  if (opening.refused) return failOpened(job, opening.refused);
  if (!opening.opened) return reportUnopenedTarget(job, opening.error);
  section.target = std::move(file.handle);
  bool gathered = false;
  if (section.target->writable()) {
    noteWritingInPlace(job, *section.targetName);
    // Its writes are held back a block at a time where that is safe: in a
    // regular file, which the run holds locked.
    SysResult<FileStatus> status = fileSystem().statusOf(section.target->get());
    if (status.failed()) return reportUnopenedTarget(job, status.error);
    gathered = status.value.regular;
  }
  ResultCode code = measureTarget(job);
  if (!code && gathered) {
    section.gatherer = std::make_unique<WriteGatherer>(section.target->get(), section.originalSize);
    section.view->seeHeldWrites(section.gatherer.get());
  }
  if (!code) code = nameCopy(job);
  return code;
}

}  // namespace

ResultCode openTarget(PatchJob& job) {
  SectionState& section = job.section;
  startSectionRecord(job);
  if (!section.targetName) return kSuccess;
  if (job.pass.isFirst()) {
    if (ResultCode code = refuseSectionNames(job, *section.targetName, section.copyName)) {
      return code;
    }
  }
  std::shared_ptr<ByteImage> image =
      job.pass.rehearses() ? rehearsedImage(job.pass, *section.targetName) : nullptr;
  ResultCode code = image ? openRehearsedTarget(job, *image) : openRealTarget(job);
  if (code) return code;
  announceTarget(job.run.scriptName, job.pass, section);
  if (ResultCode opened = openOutput(job)) return opened;
  bool rebuilt = OutputMode(section).rebuiltByTheWritingPass();
  if (job.pass.rehearses() && rebuilt) beginRehearsedCopy(job.pass, section);
  return kSuccess;
}

void releaseTarget(PatchJob& job) {
  SectionState& section = job.section;
  dropGatherer(section);
  section.view.reset();
  section.rehearsedCopy.reset();
  section.copy.discard();
  // The run's journals may hold the same handle, for a rollback through it.
  if (section.target && section.target.use_count() == 1) section.target->discard();
  section.target.reset();
}

// Closes the target unless an image that a later section reads, or the
// run's lock, still holds it; they close it when they go. A target the
// writing pass patched in place is made durable first, and its failure to
// be is a failure of the run.
ResultCode closeTargetFile(PatchJob& job) {
  SectionState& section = job.section;
  // Held writes were written at the section's end, where a failure can name
  // its line; a section that ended on a failure drops them.
  dropGatherer(section);
  section.view.reset();
  section.rehearsedCopy.reset();
  bool written = section.target && section.target->writable();
  ErrorNumber synced = written && job.options.sync ? fileSystem().sync(section.target->get()) : 0;
  ErrorNumber closed = 0;
  if (section.target && section.target.use_count() == 1) closed = section.target->close();
  section.target.reset();
  if (closed != 0) diagnostics() << "--close handle did not answer 0.\n";
  ErrorNumber error = synced != 0 ? synced : (written ? closed : 0);
  if (error == 0) return kSuccess;
  reportSystemError("welpor", error);
  return report(kUnableToFinishTarget, {*section.targetName});
}

// In the first pass, a section that inserts or deletes is recorded, and its
// '@' copy foreseen: it is made only in the writing pass.
ResultCode foreseeScratchCopy(PatchJob& job) {
  SectionState& section = job.section;
  if (!job.pass.isFirst() || !section.insertsOrDeletes) return kSuccess;
  recordInsertDeleteSection(job.run, job.pass.sectionNumber);
  if (section.targetName && section.copyName && !section.copyRequested) return foreseeCopy(job);
  return kSuccess;
}

// The copy is made durable and closed; a copy that may not hold what was
// written is a failure, not a warning.
ResultCode closeCopy(const Options& options, SectionState& section) {
  if (!section.copy.isOpen()) return kSuccess;
  ErrorNumber error = options.sync ? fileSystem().sync(section.copy.get()) : 0;
  ErrorNumber closed = section.copy.close();
  if (closed != 0) diagnostics() << "--close modhandle did not answer 0.\n";
  if (error == 0) error = closed;
  if (error == 0) return kSuccess;
  reportSystemError("welpor", error);
  return report(kUnableToFinishCopy, {*section.copyName});
}

// In the first pass, a section that patches its target in place must be able
// to open it for writing in the writing pass: it is tried now, before
// anything is written. A close that fails fails the try too: a file system
// that fails to close a file it wrote nothing to would not close one it did.
ResultCode foreseeWritingInPlace(PatchJob& job) {
  SectionState& section = job.section;
  if (!job.pass.isFirst() || !section.viewChanged || OutputMode(section).rebuiltInCopy()) {
    return kSuccess;
  }
  if (!section.target || !section.readHandle()) return kSuccess;
  const std::string& name = *section.targetName;
  ErrorNumber error = tryOpeningForWriting(name, section.createIfMissing);
  if (error == 0) return kSuccess;
  reportSystemError("welpor", error);
  return failOpened(job, report(kUnableToOpenTarget, {name}));
}

ResultCode closeTarget(PatchJob& job) {
  SectionState& section = job.section;
  ResultCode code = foreseeScratchCopy(job);
  if (!code) code = foreseeWritingInPlace(job);
  if (!code) keepSectionImages(job);
  if (!code) code = refuseNamesThroughCreatedTarget(job);
  ResultCode closed = closeTargetFile(job);
  ResultCode copied = closeCopy(job.options, section);
  if (code) return code;
  return closed ? closed : copied;
}

ResultCode copyRestOfSection(PatchJob& job, ResultCode code) {
  SectionState& section = job.section;
  if (!OutputMode(section).separateNow()) return code;
  std::int64_t rest = std::int64_t{section.originalSize} - section.position;
  if (section.rehearsedCopy) {
    if (rest > 0) section.rehearsedCopy->appendFrom(*section.view, section.position, rest);
    return code;
  }
  CopyFailure failure = copyImageToFile(*section.view, section.position, rest, section.writeHandle());
  if (!failure.failed()) return code;
  reportCopyFailure(failure);
  tellOfNoRoomForCopy(job, failure.error);
  return code.withFailedRestCopy();
}

}  // namespace welpor
