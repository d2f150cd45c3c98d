// The bytes of a file in a case, written as a sequence of terms: texts,
// hexadecimal bytes, slices of files as they were before the run, runs of one
// byte, a counting pattern. Parsing checks the form; evaluation needs the files
// that slices refer to and checks the slices against them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "line_cursor.h"
#include "error_or.h"

namespace welpor::e2e {

struct SliceTerm {
  std::string name;
  std::optional<std::uint64_t> from;  // none: from the start
  std::optional<std::uint64_t> to;    // none: to the end; exclusive
};

struct FillTerm {
  std::uint64_t count = 0;
  unsigned char value = 0;
};

struct PatternTerm {
  std::uint64_t count = 0;
};

// Zeros that a file holds as a hole: laid out by passing over them, so that
// a case can have a sparse image of many gigabytes.
struct HoleTerm {
  std::uint64_t count = 0;
};

// A plain string holds bytes given literally.
using ByteTerm = std::variant<std::string, SliceTerm, FillTerm, PatternTerm, HoleTerm>;

struct ByteExpression {
  std::vector<ByteTerm> terms;
};

// The bytes of the file `name`, or null when there is no such file.
using FileLookup = std::function<const std::string*(const std::string& name)>;

// Reads terms up to the end of the line or a trailing comment.
ErrorOr<ByteExpression> parseByteExpression(LineCursor& cursor);
ErrorOr<std::string> evaluate(const ByteExpression& expression, const FileLookup& files);

// An expression with a hole: its size and its bytes apart from the holes,
// each run of them at its offset.
struct SparseBytes {
  std::uint64_t size = 0;
  std::vector<std::pair<std::uint64_t, std::string>> pieces;
};
bool hasHoles(const ByteExpression& expression);
ErrorOr<SparseBytes> evaluateSparse(const ByteExpression& expression, const FileLookup& files);

// Byte i of pattern(N): distinct across the 8192-byte blocks of a copy.
inline unsigned char patternByte(std::uint64_t index) {
  return static_cast<unsigned char>(index % 251);
}

}  // namespace welpor::e2e
