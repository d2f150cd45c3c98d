// The commands of one section: for every edit, a test of the original bytes
// with its context and an else line, then the new bytes as writes (while the
// section has the same size) or as an insert and a delete. Offsets are the
// original's, in increasing order, as a section rebuilt into a copy needs.
#pragma once

#include <cstddef>
#include <string>

#include "diff/byte_view.h"
#include "diff/edit.h"
#include "diff/line_sink.h"

namespace welpor::diff {

struct CommandStyle {
  // Equal bytes tested on each side of every edit.
  std::size_t context = 8;
  // The name the else lines give the file (already safe for a script line).
  std::string fileName;
};

struct SectionSummary {
  std::size_t edits = 0;
  std::size_t testedBytes = 0;
  bool insertsOrDeletes = false;
  // False when every test and command of the section would also pass on the
  // changed bytes: the section cannot tell the changed file from the original.
  bool refusesChanged = false;
};

// Writes the commands for `edits` (sorted, not overlapping) to `sink`.
SectionSummary writeSectionCommands(LineSink& sink, ByteView original, ByteView changed,
                                    const EditList& edits, const CommandStyle& style);

// `offset` as the script writes it: 0x and lower-case hexadecimal digits.
std::string hexOffset(std::size_t offset);

}  // namespace welpor::diff
