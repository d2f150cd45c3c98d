// Where a section's output goes: the one answer to "is this section's output
// a separate file", asked wherever an edit, a catch-up copy or the copy of
// the rest of the section depends on it; and the one way a write is laid
// into the section's images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/patch_job.h"

namespace welpor {

class SectionOutput {
 public:
  explicit SectionOutput(const SectionState& section) : section_(section) {}

  // The output goes to a file other than the target now, in this pass: the
  // writing pass opens one for a requested copy and for every section that
  // inserts or deletes; a pass that rehearses builds its image instead, once
  // it knows the section is one of those.
  bool separateNow() const { return section_.copy.isOpen() || section_.rehearsedCopy != nullptr; }

  // The section's replacements are laid over its view, so that its later
  // reads see them: always, except where the writing pass patches the
  // target in place, whose real bytes then hold them (or the writes held
  // back a block at a time, which the view reads through).
  bool viewTakesWrites(const PassState& pass) const {
    return pass.rehearses() || section_.copy.isOpen();
  }

  // The writing pass rebuilds the section in a copy: a copy was asked for,
  // or the section inserts or deletes.
  bool rebuiltByTheWritingPass() const {
    return section_.copyRequested || section_.insertsOrDeletes;
  }

  // The section is, or will be in the writing pass, rebuilt front to back in
  // a copy, so that no edit may go back below the position.
  bool rebuiltInCopy() const { return rebuiltByTheWritingPass() || separateNow(); }

 private:
  const SectionState& section_;
};

// Where a write lands in the section's images: at `outputAt` in the copy a
// pass that rehearses builds, and over the view's bytes at `replacedAt`
// (none for bytes that go in front of the target's, an insert's).
struct KeptWrite {
  std::int64_t outputAt = 0;
  std::optional<std::int64_t> replacedAt;
};

// Lays a write into the section's images, as a pass that rehearses must see
// it and a copy open in the writing pass reads it back: `count` bytes, or
// `source`'s [from, from + count). The rehearsed copy takes them before the
// view changes, since a copy within the view reads its bytes as they were.
inline void keepInImages(SectionState& section, const PassState& pass, const KeptWrite& write,
                         const std::uint8_t* bytes, std::size_t count) {
  if (section.rehearsedCopy) section.rehearsedCopy->write(write.outputAt, bytes, count);
  if (write.replacedAt && SectionOutput(section).viewTakesWrites(pass)) {
    section.view->write(*write.replacedAt, bytes, count);
    section.viewChanged = true;
  }
}
inline void keepInImages(SectionState& section, const PassState& pass, const KeptWrite& write,
                         const ByteImage& source, std::int64_t from, std::int64_t count) {
  if (section.rehearsedCopy) section.rehearsedCopy->copyFrom(write.outputAt, source, from, count);
  if (write.replacedAt && SectionOutput(section).viewTakesWrites(pass)) {
    section.view->copyFrom(*write.replacedAt, source, from, count);
    section.viewChanged = true;
  }
}

}  // namespace welpor
