// The script for one pair of files as a bundle: a script that tests the
// original's size and SHA-256 and the size and SHA-256 of what it makes,
// then says each change in one line (a stretch of the original, from
// anywhere in it, with its differences; or new bytes), and a data file
// beside it that holds the bytes too many for readable lines. No change
// carries a test of its own: the digests cover every byte.
#pragma once

#include <cstddef>
#include <string>

#include "diff/byte_view.h"
#include "diff/file_script.h"
#include "diff/index_ceiling.h"
#include "diff/line_sink.h"

namespace welpor::diff {

// What the bundle holds, for its maker's report and its tests.
struct BundleSummary {
  std::size_t pieces = 0;      // of the original, moved or in place, with their differences
  std::size_t newBytes = 0;    // that no piece of the original gives
  std::size_t dataBytes = 0;   // in the data file
  bool insertsOrDeletes = false;
};

// Writes the script's lines into `sink` and the data file's bytes into
// `data`; `dataName` is the data file's name beside the script, as the
// script names it ("" when the bytes must all stand in the script's lines).
// `indexCeiling` bounds the index of the original's seeds.
BundleSummary writeBundleScript(LineSink& sink, std::string& data, ByteView original,
                                ByteView changed, const FileScriptNames& names,
                                const std::string& dataName,
                                std::size_t indexCeiling = kIndexCeiling);

}  // namespace welpor::diff
