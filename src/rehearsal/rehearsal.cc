#include "rehearsal/rehearsal.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "core/diagnostic_stream.h"
#include "core/messages.h"
#include "core/report.h"
#include "core/output_mode.h"
#include "platform/path_parts.h"
#include "rehearsal/trial_manifest.h"

namespace welpor {
namespace {

// The bytes of a write as the record keeps them: up to seven as they are,
// with their count, and more by their digest.
std::uint64_t recordedBytes(const std::uint8_t* bytes, std::int64_t length) {
  if (length <= 7) {
    std::uint64_t word = static_cast<std::uint64_t>(length) << 56;
    for (std::int64_t i = 0; i < length; ++i) word |= std::uint64_t{bytes[i]} << (8 * i);
    return word;
  }
  RunningDigest digest;
  digest.add(bytes, static_cast<std::size_t>(length));
  return digest.value();
}

const PassRecord::Section* firstPassSection(const RunState& run, std::int64_t number) {
  const std::vector<PassRecord::Section>& sections = firstPassOf(run).sections;
  if (number < 0 || static_cast<std::size_t>(number) >= sections.size()) return nullptr;
  return &sections[static_cast<std::size_t>(number)];
}

// A file whose identity or whole name cannot be learnt cannot be told from
// the others: the pass notes the first, and fails at its end.
void noteUnknownFile(PassState& pass, const std::string& name, ErrorNumber error) {
  // By its error: a name may be empty (a section line with none).
  if (pass.unknownFileError != 0) return;
  pass.unknownFile = name;
  pass.unknownFileError = error != 0 ? error : EIO;
}

// The name a file not made yet is known by: the whole name the system would
// resolve it to, so that "c.bin" and "sub/../c.bin" are one file (as written,
// made plain, where that cannot be had, which the pass notes).
std::string nameKeyOf(PassState& pass, const std::string& name) {
  SysResult<std::string> whole = fileSystem().canonicalPath(name);
  if (whole.failed()) noteUnknownFile(pass, name, whole.error);
  return "name " + (whole.failed() ? plainPath(name) : whole.value);
}

// The keys of a file: its identity when its status is known, and its name
// (a file that exists is told by its identity, and its name is as written).
std::vector<std::string> keysOf(PassState& pass, const std::string& name,
                                const FileStatus* status) {
  std::vector<std::string> keys;
  if (status) {
    keys.push_back("file " + std::to_string(status->device) + ":" + std::to_string(status->inode));
  }
  keys.push_back(status ? "name " + plainPath(name) : nameKeyOf(pass, name));
  return keys;
}

// Only a file that exists has an identity among its keys.
bool namesExistingFile(const std::vector<std::string>& keys) { return keys.size() > 1; }

// The writing pass opens a section's copy right after its target: the copy
// takes the order between the target's and that of the next file met.
std::uint64_t orderOf(const RunState& run, FileUse use) {
  return firstPassOf(run).sectionOrder + (use == FileUse::kMadeAsCopy ? 1 : 0);
}

void keepImage(PatchJob& job, const std::string& name, std::shared_ptr<ByteImage> image,
               FileUse use) {
  std::vector<std::string> keys = fileKeys(job.pass, name);
  for (const std::string& key : keys) job.pass.bytes->images[key] = image;
  if (!job.pass.isFirst()) return;
  PassRecord& record = firstPassOf(job.run);
  meetFile(record.filesMet, name, keys, use, namesExistingFile(keys), orderOf(job.run, use));
  record.keysWritten.insert(keys.begin(), keys.end());
}

// A '!' target missing in the first pass, of a section patched in place: the
// writing pass creates it, written or not. It was met by its name alone when
// it was found missing (a target that an image stands for, found by its
// identity, exists).
void meetTargetCreated(PatchJob& job) {
  const SectionState& section = job.section;
  if (!job.pass.isFirst() || !section.createIfMissing || OutputMode(section).rebuiltInCopy()) {
    return;
  }
  FilesMet& met = firstPassOf(job.run).filesMet;
  std::vector<std::string> keys = keysOf(job.pass, *section.targetName, nullptr);
  auto found = met.byKey.find(keys.front());
  if (found == met.byKey.end() || met.files[found->second].existed) return;
  meetFile(met, *section.targetName, keys, FileUse::kPatchedInPlace, false,
           orderOf(job.run, FileUse::kPatchedInPlace));
}

// `folder` is one of the leading parts of `name`; a name that ends in "/"
// names a folder, and so leads through its own last part too.
bool leadsThrough(const std::string& name, const std::string& folder) {
  std::string path = plainPath(name);
  if (!name.empty() && name.back() == '/') path += '/';
  std::string through = plainPath(folder) + "/";
  return path.size() >= through.size() && path.compare(0, through.size(), through) == 0;
}

bool readAsMissing(const PassRecord& record, const std::string& name) {
  std::string plain = plainPath(name);
  return std::any_of(record.filesRead.begin(), record.filesRead.end(),
                     [&](const PassRecord::FileRead& read) {
                       return !read.existed && plainPath(read.name) == plain;
                     });
}

}  // namespace

std::vector<std::string> fileKeys(PassState& pass, const std::string& name) {
  SysResult<FileStatus> status = fileSystem().status(name);
  if (status.failed() && status.error != ENOENT) noteUnknownFile(pass, name, status.error);
  return keysOf(pass, name, status.failed() ? nullptr : &status.value);
}

ResultCode refuseUnknownFile(const PassState& pass) {
  if (pass.unknownFileError == 0) return kSuccess;
  reportSystemError("welpor", pass.unknownFileError);
  return report(kUnknownFile, {pass.unknownFile});
}

std::shared_ptr<ByteImage> rehearsedImage(PassState& pass, const std::string& name) {
  if (pass.bytes->images.empty()) return nullptr;
  for (const std::string& key : fileKeys(pass, name)) {
    auto found = pass.bytes->images.find(key);
    if (found != pass.bytes->images.end()) return found->second;
  }
  return nullptr;
}

void noteFileRead(PatchJob& job, const std::string& name, Handle handle, bool script,
                  bool missing) {
  if (!job.pass.isFirst()) return;
  PassRecord::FileRead file{name, !missing, {}, script, {}};
  if (missing && job.run.locateLine) file.location = job.run.locateLine();
  bool known = false;
  if (file.existed) {
    // What was read is the open file. One whose status cannot be had keeps a
    // status that nothing matches, so that the writing pass stops for it.
    SysResult<FileStatus> status = fileSystem().statusOf(handle);
    if (!status.failed()) file.status = status.value;
    known = !status.failed();
  }
  PassRecord& record = firstPassOf(job.run);
  FilesMet& met = record.filesMet;
  meetFile(met, name, keysOf(job.pass, name, known ? &file.status : nullptr), FileUse::kRead, file.existed,
           met.meetings);
  met.meetings += 2;  // the odd orders are kept for the copies of sections
  record.filesRead.push_back(std::move(file));
}

ResultCode checkFilesUnchanged(const RunState& run) {
  for (const PassRecord::FileRead& file : firstPassOf(run).filesRead) {
    SysResult<FileStatus> now = fileSystem().status(file.name);
    // A file whose status cannot be had may be there now: it is not known to
    // be unchanged, even if it was missing.
    if (now.failed() && now.error != ENOENT) {
      reportSystemError("welpor", now.error);
      return report(kUnknownFile, {file.name});
    }
    bool same = now.failed() ? !file.existed
                             : file.existed && now.value.unchangedFrom(file.status);
    if (!same) return report(kFileChangedBetweenPasses, {file.name});
  }
  return kSuccess;
}

ResultCode refuseWrittenScripts(PassState& pass, const RunState& run) {
  const PassRecord& record = firstPassOf(run);
  for (const PassRecord::FileRead& read : record.filesRead) {
    if (!read.script) continue;
    for (const std::string& key : fileKeys(pass, read.name)) {
      if (record.keysWritten.count(key) != 0) return report(kWritesScript, {read.name});
    }
  }
  return kSuccess;
}

void beginRehearsedCopy(const PassState& pass, SectionState& section) {
  if (!pass.rehearses() || section.rehearsedCopy || !section.view) return;
  section.rehearsedCopy = std::make_unique<ByteImage>(pass.bytes->written);
  section.rehearsedCopy->appendFrom(*section.view, 0, section.position);
}

void startSectionRecord(PatchJob& job) {
  // A section the first pass has no record of may make no write at all.
  static const SectionRecord kNone;
  const PassRecord::Section* rehearsed = job.pass.isFirst() ? nullptr : firstPassSection(job.run, job.pass.sectionNumber);
  job.section.record = std::make_shared<SectionRecord>();
  job.section.rehearsed = job.pass.isFirst() ? nullptr : rehearsed ? rehearsed : &kNone;
  // The next file met is the section's target, unless an image stands for it.
  if (job.pass.isFirst()) firstPassOf(job.run).sectionOrder = firstPassOf(job.run).filesMet.meetings;
}


namespace {

// The record of a write: kept by the first pass, compared by the writing pass.
inline ResultCode noteRecord(PatchJob& job, const char* line, const WriteRecord& write) {
  SectionRecord& record = recordOf(job.section);
  if (job.pass.isFirst()) {
    record.writes.push_back(write);
    return kSuccess;
  }
  if (job.section.rehearsed == nullptr) return kSuccess;  // a command run on its own, outside a section
  const BlockList<WriteRecord>& rehearsed = job.section.rehearsed->writes;
  std::size_t index = record.checked++;
  if (index < rehearsed.size() && rehearsed[index] == write) return kSuccess;
  ReportScope reporting;
  diagnostics() << Printable{line} << "\n";
  return report(kWriteNotRehearsed);
}

}  // namespace

ResultCode noteWrite(PatchJob& job, const char* line, std::int64_t at, const std::uint8_t* bytes,
                     std::int64_t length) {
  return noteRecord(job, line, WriteRecord{at, length, recordedBytes(bytes, length)});
}

ResultCode noteWriteFrom(PatchJob& job, const char* line, std::int64_t at, const ByteImage& image,
                         std::int64_t from, std::int64_t length) {
  RunningDigest digest;
  // Large enough that a call's cost vanishes beside its bytes' (a slice of
  // many megabytes is read twice for this, once in each pass).
  static constexpr std::size_t kBlock = 256 * 1024;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::int64_t>(kBlock, length)));
  std::uint8_t* block = buffer.data();
  for (std::int64_t done = 0; done < length;) {
    std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(kBlock, length - done));
    SysResult<long> read = image.read(from + done, block, n);
    if (read.value != static_cast<long>(n)) {
      reportSystemError("welpor", read.error);
      return report(kWriteNotRehearsed);
    }
    digest.add(block, n);
    done += static_cast<std::int64_t>(n);
  }
  return noteRecord(job, line, WriteRecord{at, length, digest.value()});
}

ResultCode noteWriteOfFile(PatchJob& job, const char* line, std::int64_t at, Handle file,
                           std::int64_t from, std::int64_t length) {
  SysResult<FileStatus> status = fileSystem().statusOf(file);
  if (status.failed()) {
    reportSystemError("welpor", status.error);
    return report(kWriteNotRehearsed);
  }
  RunningDigest digest;
  for (std::uint64_t word : {status.value.device, status.value.inode}) digest.add(word);
  for (std::int64_t number : {status.value.size, status.value.modifiedNanoseconds,
                              status.value.changedNanoseconds, from}) {
    digest.add(number);
  }
  return noteRecord(job, line, WriteRecord{at, length, digest.value(), true});
}

bool nextWriteRecordedByIdentity(PatchJob& job) {
  if (job.pass.isFirst() || job.section.rehearsed == nullptr) return false;
  const BlockList<WriteRecord>& rehearsed = job.section.rehearsed->writes;
  std::size_t index = recordOf(job.section).checked;
  return index < rehearsed.size() && rehearsed[index].byIdentity;
}

ResultCode finishSectionRecord(PatchJob& job) {
  SectionState& section = job.section;
  if (job.pass.isFirst()) {
    std::vector<PassRecord::Section>& sections = firstPassOf(job.run).sections;
    std::size_t number = static_cast<std::size_t>(job.pass.sectionNumber);
    if (sections.size() <= number) sections.resize(number + 1);
    PassRecord::Section& kept = sections[number] = std::move(recordOf(section));
    kept.target = *section.targetName;
    kept.createIfMissing = section.createIfMissing;
    if (OutputMode(section).rebuiltInCopy()) {
      kept.copy = *section.copyName;
      if (section.rehearsedCopy) kept.copySize = section.rehearsedCopy->size();
    } else {
      kept.onEarlierCopy = copyMadeEarlier(job.pass, kept.target);
    }
  } else {
    // Fewer writes than rehearsed leave a rehearsed one unmade.
    std::size_t rehearsed = section.rehearsed ? section.rehearsed->writes.size() : 0;
    if (recordOf(section).checked != rehearsed) return report(kWriteNotRehearsed);
  }
  section.record.reset();
  return kSuccess;
}

bool createdByAnEarlierSection(const RunState& run, const std::string& name) {
  const std::vector<std::string>& created = firstPassOf(run).createdTargets;
  std::string plain = plainPath(name);
  return std::any_of(created.begin(), created.end(),
                     [&](const std::string& target) { return plainPath(target) == plain; });
}

bool readAsMissingFile(const RunState& run, const std::string& name) {
  return readAsMissing(firstPassOf(run), name);
}

ErrorNumber throughCreatedTarget(const RunState& run, const std::string& name) {
  for (const std::string& created : firstPassOf(run).createdTargets) {
    if (leadsThrough(name, created)) return ENOTDIR;
  }
  return 0;
}

ResultCode refuseNamesThroughCreatedTarget(PatchJob& job) {
  const SectionState& section = job.section;
  if (!job.pass.isFirst() || !section.targetName || !section.createIfMissing ||
      OutputMode(section).rebuiltInCopy()) {
    return kSuccess;
  }
  PassRecord& record = firstPassOf(job.run);
  const std::string& target = *section.targetName;
  if (!readAsMissing(record, target)) return kSuccess;
  record.createdTargets.push_back(target);
  for (const PassRecord::FileRead& read : record.filesRead) {
    if (read.existed || !leadsThrough(read.name, target)) continue;
    reportSystemError("welpor", ENOTDIR);
    ResultCode code = report(kUnableToOpenTarget, {read.name}).withHelpHint();
    reportWhere(read.location);
    return code.withLocationGiven();
  }
  return kSuccess;
}

std::int64_t rehearsedCopySize(const RunState& run, std::int64_t number) {
  const PassRecord::Section* section = firstPassSection(run, number);
  return section ? section->copySize : -1;
}

bool copyMadeEarlier(PassState& pass, const std::string& copyName) {
  const std::vector<std::string>& made = pass.copyKeys;
  for (const std::string& key : fileKeys(pass, copyName)) {
    if (std::find(made.begin(), made.end(), key) != made.end()) return true;
  }
  return false;
}

void keepSectionImages(PatchJob& job) {
  SectionState& section = job.section;
  if (!job.pass.rehearses() || !section.targetName) return;
  if (section.rehearsedCopy && section.copyName) {
    keepImage(job, *section.copyName, std::shared_ptr<ByteImage>(std::move(section.rehearsedCopy)),
              FileUse::kMadeAsCopy);
    for (const std::string& key : fileKeys(job.pass, *section.copyName)) job.pass.copyKeys.push_back(key);
  } else if (section.viewChanged && !OutputMode(section).rebuiltInCopy()) {
    keepImage(job, *section.targetName, section.view, FileUse::kPatchedInPlace);
  } else {
    meetTargetCreated(job);
  }
}

}  // namespace welpor
