#include "diff/file_script.h"

#include "diff/align.h"
#include "diff/concat.h"
#include "diff/linear_compare.h"
#include "diff/merge_edits.h"
#include "diff/script_name.h"

namespace welpor::diff {

namespace {

constexpr std::size_t kShownNameLimit = 100;


// The copy the header proposes: the original's name with "-patched" before
// its extension, so that the run makes a new file and writes over neither
// input (nor the script); "-patched2" and on where that name is taken.
std::string proposedOutput(const FileScriptNames& names) {
  std::size_t slash = names.original.rfind('/');
  std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = names.original.rfind('.');
  bool hasExtension = dot != std::string::npos && dot > base;
  std::string stem = hasExtension ? names.original.substr(0, dot) : names.original;
  std::string extension = hasExtension ? names.original.substr(dot) : std::string();
  for (int number = 1;; ++number) {
    std::string mark = number == 1 ? "-patched" : concat("-patched", std::to_string(number));
    std::string candidate = concat(stem, mark, extension);
    if (candidate != names.changed && candidate != names.script) return candidate;
  }
}

}  // namespace

std::string shown(const std::string& name) {
  return concat("'", commentSafeName(name, kShownNameLimit), "'");
}

std::string shownArgument(const std::string& name) {
  return commentSafeName(shellQuoted(name), kShownNameLimit);
}

void addMadeFromComment(LineSink& sink, const FileScriptNames& names, std::size_t originalSize,
                        std::size_t changedSize) {
  sink.add(concat("- welpor script made by welpor-diff: it turns ", shown(names.original), " (",
                  std::to_string(originalSize), " bytes)"));
  sink.add(concat("- into ", shown(names.changed), " (", std::to_string(changedSize), " bytes)."));
  sink.add(concat("- Made with:  ", commentSafeName(names.commandLine, 2 * kShownNameLimit)));
}

EditList findEdits(ByteView original, ByteView changed, std::size_t mergeGap,
                   std::size_t indexCeiling) {
  return original.size() == changed.size()
             ? compareEqualSize(original, changed, mergeGap)
             : alignBytes(original, changed, mergeGap, indexCeiling);
}

void addChecksComment(LineSink& sink, const SectionSummary& summary, std::size_t context) {
  sink.add(concat("- Checks: ", std::to_string(summary.edits),
                  " change(s); each first tests the bytes it replaces and up to ",
                  std::to_string(context), " equal bytes on each side (",
                  std::to_string(summary.testedBytes), " bytes tested in all)."));
  sink.add("- A file of another size, or one that differs at a tested byte, is refused");
  sink.add("- (result 9) before anything is written.");
  if (!summary.refusesChanged && summary.edits > 0)
    sink.add(
        "- Warning: these tests also pass on the changed file itself, so running the"
        " script twice is not refused.");
}

SectionSummary writeFileScript(LineSink& sink, ByteView original, ByteView changed,
                               const FileScriptNames& names, const Tuning& tuning) {
  EditList edits = findEdits(original, changed, tuning.mergeGap, tuning.indexCeiling);
  CommandStyle style{tuning.context, commentSafeName(names.original, kShownNameLimit)};
  // The header tells what the commands check, so they are made twice: once
  // to learn it, then to write them, which keeps memory bounded.
  NullSink uncounted;
  SectionSummary summary = writeSectionCommands(uncounted, original, changed, edits, style);
  // The size test refuses a changed file of another size.
  summary.refusesChanged = summary.refusesChanged || original.size() != changed.size();

  std::string script = names.script.empty() ? "SCRIPT" : shownArgument(names.script);
  addMadeFromComment(sink, names, original.size(), changed.size());
  sink.add(concat("- Run:  welpor -o ", shownArgument(proposedOutput(names)), " ",
                  shownArgument(names.original), " ", script));
  if (summary.insertsOrDeletes)
    sink.add(
        "- It inserts and deletes bytes, so welpor rebuilds the file into a copy: without"
        " -o, the @ copy.");
  else
    sink.add(concat("- or, in place:  welpor ", shownArgument(names.original), " ", script));
  addChecksComment(sink, summary, tuning.context);
  if (edits.empty()) sink.add("- The two files are the same: there is nothing to change.");
  // The tests beside the changes leave the bytes past the last one unread:
  // only the size keeps a shorter file from passing them.
  sink.add(concat("?size ", hexOffset(original.size())));
  sink.add(concat("  Not the file this script was made for: ", shown(names.original), " has ",
                  std::to_string(original.size()), " bytes."));
  writeSectionCommands(sink, original, changed, edits, style);
  return summary;
}

}  // namespace welpor::diff
