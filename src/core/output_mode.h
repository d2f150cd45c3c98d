// Where a section's output goes: the one answer to "is this section's output
// a separate file", asked wherever an edit, a catch-up copy or the copy of
// the rest of the section depends on it.
#pragma once

#include "core/patch_job.h"

namespace welpor {

class OutputMode {
 public:
  explicit OutputMode(const SectionState& section) : section_(section) {}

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

}  // namespace welpor
