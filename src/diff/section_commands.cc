#include "diff/section_commands.h"

#include <algorithm>
#include <cstring>

#include "diff/concat.h"
#include "diff/data_encoding.h"

namespace welpor::diff {

namespace {

// The largest count a command takes.
constexpr std::size_t kMaxCount = 65535;

class SectionWriter {
 public:
  SectionWriter(LineSink& sink, ByteView original, ByteView changed, const CommandStyle& style)
      : sink_(sink), original_(original), changed_(changed), style_(style) {}

  void add(const Edit& edit) {
    ++summary_.edits;
    std::size_t testStart =
        std::max(edit.originalStart - std::min(edit.originalStart, style_.context), testedUpTo_);
    std::size_t testEnd = std::min(edit.originalEnd + style_.context, original_.size());
    addTest(testStart, testEnd);
    testedUpTo_ = std::max(testEnd, edit.originalEnd);
    ByteView replacement = changed_.subspan(edit.changedStart, edit.changedLength());
    // A write after an insert or delete is refused: from then on every edit
    // is an insert and a delete, the insert first, as offsets may not go back.
    if (edit.keepsSize() && !summary_.insertsOrDeletes) {
      addCommands("", edit.originalStart, replacement, true);
      noteOnChanged(edit.originalEnd <= changed_.size());
      return;
    }
    summary_.insertsOrDeletes = true;
    addCommands(">", edit.originalStart, replacement, false);
    noteOnChanged(edit.originalStart <= changed_.size());
    if (edit.originalLength() > 0) {
      addDeletes(edit.originalStart, edit.originalLength());
      noteOnChanged(edit.originalEnd <= changed_.size());
    }
  }

  const SectionSummary& summary() const { return summary_; }

 private:
  void addTest(std::size_t start, std::size_t end) {
    if (start >= end) return;
    summary_.testedBytes += end - start;
    ByteView expected = original_.subspan(start, end - start);
    std::size_t at = start;
    DataLineEncoder encoder(expected);
    for (DataLine line; encoder.next(line);) {
      sink_.add(concat("?", hexOffset(at), " ", line.text));
      sink_.add(concat("  Expected the bytes of ", style_.fileName, " at ", hexOffset(at),
                       ": the file may be patched already, or be another version."));
      at += line.byteCount;
    }
    noteOnChanged(end <= changed_.size() &&
                  std::memcmp(original_.data() + start, changed_.data() + start, end - start) == 0);
  }

  // Writes (or, with `advance` false, inserts at one offset) `bytes`.
  void addCommands(const std::string& command, std::size_t offset, ByteView bytes, bool advance) {
    DataLineEncoder encoder(bytes);
    for (DataLine line; encoder.next(line);) {
      sink_.add(concat(command, hexOffset(offset), " ", line.text));
      if (advance) offset += line.byteCount;
    }
  }

  // Deletes `count` bytes from `offset` on, in deletes whose counts the
  // reader takes (it reads them as 16-bit numbers), each from where the last
  // one ended.
  void addDeletes(std::size_t offset, std::size_t count) {
    while (count > 0) {
      std::size_t part = std::min(count, kMaxCount);
      sink_.add(concat("<", hexOffset(offset), " ", std::to_string(part)));
      offset += part;
      count -= part;
    }
  }

  // Follows the run of the script on the changed bytes themselves: the
  // first step that fails there refuses the run.
  void noteOnChanged(bool passes) {
    if (!passes) summary_.refusesChanged = true;
  }

  LineSink& sink_;
  ByteView original_;
  ByteView changed_;
  const CommandStyle& style_;
  SectionSummary summary_;
  std::size_t testedUpTo_ = 0;
};

}  // namespace

std::string hexOffset(std::size_t offset) {
  static const char kDigits[] = "0123456789abcdef";
  std::string digits;
  // The loop runs at least once, so that 0 gives "0x0" rather than a bare prefix.
  do {
    digits.insert(digits.begin(), kDigits[offset & 15]);
    offset >>= 4;
  } while (offset != 0);
  return concat("0x", digits);
}

SectionSummary writeSectionCommands(LineSink& sink, ByteView original, ByteView changed,
                                    const EditList& edits, const CommandStyle& style) {
  SectionWriter writer(sink, original, changed, style);
  for (const Edit& edit : edits) writer.add(edit);
  return writer.summary();
}

}  // namespace welpor::diff
