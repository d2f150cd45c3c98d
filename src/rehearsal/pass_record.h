// What the first pass did, kept for the writing pass to be checked against:
// every file it read, as it stood then, and for each section the writes its
// commands made, in order. The writing pass must match it exactly, write by
// write, in place and in copies alike; a difference means something changed
// between the passes, and stops the run before a write nobody rehearsed.
// It also keeps each file the run uses, once, for the manifest of a trial.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/block_list.h"
#include "core/patch_job.h"
#include "platform/file_system.h"
#include "platform/sha256.h"

namespace welpor {

// A digest of a run of bytes: eight at a time, mixed into one word. It tells
// two runs of bytes apart, not an adversary's choice of bytes.
class RunningDigest {
 public:
  void add(std::uint64_t word) {
    value_ = (value_ ^ word) * 0x9e3779b97f4a7c15ull;
    value_ ^= value_ >> 29;
  }
  void add(std::int64_t number) { add(static_cast<std::uint64_t>(number)); }
  void add(const void* bytes, std::size_t count) {
    const auto* at = static_cast<const std::uint8_t*>(bytes);
    add(static_cast<std::uint64_t>(count));
    for (; count >= 8; count -= 8, at += 8) {
      std::uint64_t word;
      std::memcpy(&word, at, 8);
      add(word);
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, at, count);
    add(tail);
  }
  std::uint64_t value() const { return value_; }

 private:
  std::uint64_t value_ = 0xcbf29ce484222325ull;
};

// One write of a command: where its bytes went in the output, how many, and
// the bytes themselves for a unit's few, a digest of them for more.
struct WriteRecord {
  std::int64_t at = 0;
  std::int64_t length = 0;
  std::uint64_t bytes = 0;
  // `bytes` is the digest of where the bytes come from, not of the bytes: a
  // range of a file the run neither writes nor lets change (its status is
  // the same in both passes, or the writing pass stops), so that neither
  // pass reads the bytes to record them.
  bool byIdentity = false;

  bool operator==(const WriteRecord&) const = default;
};

// How the run uses a file, weakest first: a file used in several ways is
// listed under the strongest.
enum class FileUse { kRead, kPatchedInPlace, kMadeAsCopy };

// A file the run uses, as the run first met it.
struct FileMet {
  std::string name;         // as its earliest meeting spells it
  FileUse use = FileUse::kRead;
  bool existed = false;     // when the first pass met it
  std::uint64_t order = 0;  // of its earliest meeting: the manifest lists the files by it
};

// The files the run uses, one entry each, found again by any of their keys.
struct FilesMet {
  std::vector<FileMet> files;
  std::map<std::string, std::size_t> byKey;  // fileKeys' keys to indices of `files`
  std::uint64_t meetings = 0;                // the order the next meeting takes
};

// One section as the first pass did it: the record kept for the writing
// pass, which counts its own writes against it.
struct SectionRecord {
  // The first pass's, in the order made; held in blocks, so that a long
  // record grows without a copy of itself.
  BlockList<WriteRecord> writes;
  std::size_t checked = 0;  // the writing pass's, compared so far
  // Where the writes go, as the first pass found at the section's end: the
  // target patched in place (unless it is a copy an earlier section made,
  // whose temporary file the writes reach), or the copy it is rebuilt in.
  std::string target;
  std::string copy;  // none when patched in place
  bool onEarlierCopy = false;
  bool createIfMissing = false;  // a '!' section, which makes a missing target
  std::int64_t copySize = -1;    // the bytes of the copy it made; -1: none made
};

// What the first pass's units did, in bytes, for the summary of a trial.
struct RunTally {
  std::int64_t tested = 0;
  std::int64_t written = 0;  // plain writes and table patches
  std::int64_t inserted = 0;
  std::int64_t deleted = 0;
  std::int64_t copied = 0;   // by block copies
  // The bytes that the include-bytes form and slices took from each file,
  // in the order the files were first met.
  std::vector<std::pair<std::string, std::int64_t>> bytesFrom;
};

struct PassRecord {
  using Section = SectionRecord;
  struct FileRead {
    std::string name;
    bool existed = false;  // a missing '!' target reads as empty
    FileStatus status;
    bool script = false;   // the patch script or an included script
    std::string location;  // of the line that found it missing
  };

  std::vector<Section> sections;  // by section number
  std::vector<FileRead> filesRead;
  // The keys (as fileKeys gives them) of the files patched in place or made
  // as copies: once each, however many sections write a file.
  std::set<std::string> keysWritten;
  // The missing '!' targets patched in place: the writing pass creates each
  // before its first section, so that they are files for every section.
  std::vector<std::string> createdTargets;
  // The folders the writing pass makes for the files it creates, each after
  // the folder it is in, by their names as plainPath gives them.
  std::vector<std::string> foldersToMake;
  FilesMet filesMet;
  // The order taken by the open section: its target and copy come first
  // among the files it meets, as the writing pass opens them first.
  std::uint64_t sectionOrder = 0;
  // The digests the first pass's digest tests found, in the order made.
  // The writing pass sees the same bytes (it is held to this record and to
  // the files as they were), so it takes each from here instead of reading
  // the bytes once more.
  struct Digest {
    std::int64_t section = 0;
    std::int64_t from = 0;
    std::int64_t length = 0;
    Sha256Digest digest{};
  };
  std::vector<Digest> digests;
  RunTally tally;
};

// The record the job keeps of its first pass, made when first asked for (an
// empty one before); and the record of the open section, likewise.
PassRecord& firstPassOf(RunState& run);
const PassRecord& firstPassOf(const RunState& run);
SectionRecord& recordOf(SectionState& section);

}  // namespace welpor
