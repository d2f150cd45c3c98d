// The one door through which a section's bytes reach its output. Each write
// goes where the pass needs it: into the section's record (kept by the first
// pass, held to by the writing pass), into the section's images (which later
// reads and later sections see), and in the writing pass into the block of
// held in-place writes or straight into the output file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/output_mode.h"
#include "core/patch_job.h"
#include "core/result_code.h"
#include "patch/file_cursor.h"

namespace welpor {

// What a failure of a write names besides the target: the command's line
// and the target offset the write stands for.
struct WriteSite {
  const char* line;
  std::int64_t offset;
  // The bytes are 1-byte units written at once, of which a failure names the
  // one it hit: the target offset moves by `offsetStep` from one to the next
  // (1 for a write, 0 for an insert's).
  bool unitsAtOnce = false;
  std::int64_t offsetStep = 0;
};

// Where a write lands in the section's images: at `outputAt` in the copy a
// pass that rehearses builds, and over the view's bytes at `replacedAt`
// (none for bytes that go in front of the target's, an insert's).
struct KeptWrite {
  std::int64_t outputAt = 0;
  std::optional<std::int64_t> replacedAt;
};

class SectionOutput {
 public:
  explicit SectionOutput(PatchJob& job) : job_(job), file_(job.section.writeHandle()) {}
  SectionOutput(const SectionOutput&) = delete;
  SectionOutput& operator=(const SectionOutput&) = delete;

  OutputMode mode() const { return OutputMode(job_.section); }

  // A unit's `width` bytes, landing at `place`. Unless the command records
  // its units as one run, the write is recorded and kept in the images; in
  // the writing pass it then goes to the held block or to the file. Several
  // 1-byte units may come at once (see WriteSite).
  ResultCode writeUnit(const WriteSite& site, const KeptWrite& place, const std::uint8_t* bytes,
                       int width, bool recordedAsOneRun);
  // The units of one run, `count` bytes of `source` from `from` landing at
  // `at`, are recorded as one write before any of them is written...
  ResultCode recordRun(const char* line, std::int64_t at, const ByteImage& source,
                       std::int64_t from, std::int64_t count);
  // Or recorded by where they come from: `count` bytes of the open file
  // `file` from `from`, which the run does not change (see WriteRecord)...
  ResultCode recordRunOfFile(const char* line, std::int64_t at, Handle file, std::int64_t from,
                             std::int64_t count);
  // ...and kept in the images as one, once they all were.
  void keepRun(const KeptWrite& place, const ByteImage& source, std::int64_t from,
               std::int64_t count);

  // A block copy's `count` bytes from target offset `from` to `place`: to
  // its output position, over the target's bytes at its target offset
  // (past an insert or delete of the section the two differ): recorded by
  // their digest, moved in the file when the pass writes, and kept in the
  // images.
  ResultCode copyWithin(const WriteSite& site, std::int64_t from, const KeptWrite& place,
                        std::int64_t count, int width);

  // Brings a separate output up to target offset `target` with the target's
  // bytes from the section's position on: the real copy in the writing pass,
  // its image in a pass that rehearses. `firstByte` is named if it fails.
  ResultCode catchUp(const WriteSite& site, std::int64_t target, std::uint8_t firstByte) {
    return mode().separateNow() ? catchUpSeparate(site, target, firstByte) : kSuccess;
  }

  // A write is about to be made directly to the output: the block of held
  // in-place writes, whose bytes it may change, is written first.
  ResultCode writeHeldFirst();

  // The real output: the target in place, or the copy.
  FileCursor& file() { return file_; }

 private:
  // The name in messages about the target.
  std::string_view targetName() const;
  ResultCode catchUpSeparate(const WriteSite& site, std::int64_t target, std::uint8_t firstByte);
  // The rehearsed copy takes the bytes before the view changes, since a
  // copy within the view reads its bytes as they were.
  void keep(const KeptWrite& place, const std::uint8_t* bytes, std::size_t count) {
    SectionState& section = job_.section;
    if (section.rehearsedCopy) section.rehearsedCopy->write(place.outputAt, bytes, count);
    if (place.replacedAt && mode().viewTakesWrites(job_.pass)) {
      section.view->write(*place.replacedAt, bytes, count);
      section.viewChanged = true;
    }
  }
  void keep(const KeptWrite& place, const ByteImage& source, std::int64_t from,
            std::int64_t count);
  ResultCode writeToFile(const WriteSite& site, std::int64_t at, const std::uint8_t* bytes,
                         int width);
  ResultCode holdCatchUp(const WriteSite& site, std::int64_t gap, std::uint8_t firstByte, bool& held);
  ResultCode holdForCopy(const WriteSite& site, const KeptWrite& place, const std::uint8_t* bytes,
                         int width);
  ResultCode moveWithin(const ByteImage& view, const WriteSite& site, std::int64_t from,
                        std::int64_t to, std::int64_t count, int width);
  ResultCode outputStandsAtItsEnd(const WriteSite& site, bool& atEnd);

  PatchJob& job_;
  FileCursor file_;
};

// The end of a section's output, the one step both ends of a section take:
// the held writes written, the rest of the target copied into a separate
// output, and the section's record kept (first pass) or checked.
ResultCode endSectionOutput(PatchJob& job);

}  // namespace welpor
