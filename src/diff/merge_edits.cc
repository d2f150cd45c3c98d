/*
 * Stretches the last edit over a near newcomer: with gap 16, [0,4) and [20,22) become [0,22).
 */
#include "diff/merge_edits.h"

namespace welpor::diff {

void EditCollector::add(const Edit& edit) {
  if (!edits_.empty() && edit.originalStart - edits_.back().originalEnd <= gap_) {
    edits_.back().originalEnd = edit.originalEnd;
    edits_.back().changedEnd = edit.changedEnd;
  } else {
    edits_.push_back(edit);
  }
}

}  // namespace welpor::diff
