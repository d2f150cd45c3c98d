// The script for one pair of files: a header comment that names the files,
// the command line that applies the script and what it checks, then the
// commands of one section.
#pragma once

#include <cstddef>
#include <string>

#include "diff/byte_view.h"
#include "diff/edit.h"
#include "diff/index_ceiling.h"
#include "diff/line_sink.h"
#include "diff/section_commands.h"

namespace welpor::diff {

struct Tuning {
  std::size_t context = 8;
  std::size_t mergeGap = 16;
  // The most memory an index of the original takes (index_ceiling.h).
  std::size_t indexCeiling = kIndexCeiling;
};

// The edits that turn `original` into `changed`, nearby ones joined: a
// byte-by-byte compare for equal sizes, an alignment otherwise, whose index
// of the original takes at most `indexCeiling` bytes.
EditList findEdits(ByteView original, ByteView changed, std::size_t mergeGap,
                   std::size_t indexCeiling = kIndexCeiling);

struct FileScriptNames {
  std::string original;
  std::string changed;
  std::string script;       // empty when written to standard output
  std::string commandLine;  // how the script was made
};

SectionSummary writeFileScript(LineSink& sink, ByteView original, ByteView changed,
                               const FileScriptNames& names, const Tuning& tuning);

// A name as the header comments show it: quoted and made safe for a comment.
std::string shown(const std::string& name);
// A name inside a command line shown in a comment: quoted for the shell,
// then made safe, so that a plain name reads as it is.
std::string shownArgument(const std::string& name);

// The first lines of a pair's header: both names and sizes, and the command
// line that made the script.
void addMadeFromComment(LineSink& sink, const FileScriptNames& names, std::size_t originalSize,
                        std::size_t changedSize);

// The header's lines on what the commands check, shared with folder scripts.
void addChecksComment(LineSink& sink, const SectionSummary& summary, std::size_t context);

}  // namespace welpor::diff
