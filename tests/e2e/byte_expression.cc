/*
 * Turns the text of a byte expression into the contents of a file, in two stages. Parsing reads
 * terms separated by blanks off a LineCursor and looks no file up, so a slice of a missing file is
 * found out only on evaluation. Evaluation then makes the bytes term by term and in order, taking
 * slices from the files that the FileLookup hands out. It can give one whole string, or a sparse
 * form in which a hole costs no memory. In both stages the first failure ends the work and its
 * message goes back in the ErrorOr, with no partial result.
 */
#include "byte_expression.h"

#include "difference_report.h"
#include "entry_name.h"

namespace welpor::e2e {
namespace {

// Files are held in memory, by the harness and in its snapshots.
constexpr std::uint64_t kMaxGeneratedBytes = std::uint64_t{1} << 30;

ErrorOr<ByteTerm> fail(std::string message) { return failure<ByteTerm>(std::move(message)); }

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The ceiling of 2^30 is checked while parsing, so fill and pattern terms never reach evaluation
// with a count too large to allocate. An error from parseNumber is passed on as it is.
ErrorOr<std::uint64_t> parseCount(std::string_view text) {
  auto count = parseNumber(trimBlanks(text));
  if (count.ok() && count.value > kMaxGeneratedBytes) {
    return failure<std::uint64_t>("a count above " + std::to_string(kMaxGeneratedBytes));
  }
  return count;
}

// Each pair of digits makes one byte, so x:0aff gives the two bytes 0x0a and 0xff. An odd number
// of digits is refused first, which keeps every substr(i, 2) below a full pair.
ErrorOr<ByteTerm> readHex(LineCursor& cursor) {
  cursor.advance(2);  // "x:"
  std::string_view digits = cursor.readBare();
  if (digits.empty() || digits.size() % 2 != 0) {
    return fail("x: needs an even, nonzero number of hexadecimal digits");
  }
  std::string bytes;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    auto byte = parseNumber("0x" + std::string(digits.substr(i, 2)));
    if (!byte.ok()) return fail("x: holds the non-hexadecimal '" + std::string(digits) + "'");
    bytes += static_cast<char>(byte.value);
  }
  return success<ByteTerm>(std::move(bytes));
}

ErrorOr<ByteTerm> readFill(LineCursor& cursor) {
  cursor.advance(5);  // "fill("
  auto inside = cursor.readUntil(')');
  if (!inside.ok()) return fail("fill( has " + inside.error);
  std::size_t comma = inside.value.find(',');
  if (comma == std::string_view::npos) return fail("fill(N,B) needs a count and a byte");
  auto count = parseCount(inside.value.substr(0, comma));
  auto value = parseNumber(trimBlanks(inside.value.substr(comma + 1)));
  if (!count.ok()) return fail("fill: " + count.error);
  // The range is checked before the cast to unsigned char, which would otherwise turn 256 into 0
  // without a word.
  if (!value.ok() || value.value > 255) {
    return fail("fill: the byte must be a number from 0 to 255");
  }
  return success<ByteTerm>(FillTerm{count.value, static_cast<unsigned char>(value.value)});
}

ErrorOr<ByteTerm> readPattern(LineCursor& cursor) {
  cursor.advance(8);  // "pattern("
  auto inside = cursor.readUntil(')');
  if (!inside.ok()) return fail("pattern( has " + inside.error);
  auto count = parseCount(inside.value);
  if (!count.ok()) return fail("pattern: " + count.error);
  return success<ByteTerm>(PatternTerm{count.value});
}

// hole(N): any size a file may have, since it costs nothing.
ErrorOr<ByteTerm> readHole(LineCursor& cursor) {
  cursor.advance(5);  // "hole("
  auto inside = cursor.readUntil(')');
  if (!inside.ok()) return fail("hole( has " + inside.error);
  auto count = parseNumber(trimBlanks(inside.value));
  // This bound is far above kMaxGeneratedBytes because evaluateSparse only adds the count to a
  // size. A hole over 2^30 therefore parses, and is refused by evaluateTerm if it has to become
  // real bytes.
  if (!count.ok() || count.value > (std::uint64_t{1} << 62)) {
    return fail("hole(N) needs a count of at most 2^62");
  }
  return success<ByteTerm>(HoleTerm{count.value});
}

// An empty text is a success that holds no value, not an error, so evaluateSlice can put in the
// start or the end of the file.
ErrorOr<std::optional<std::uint64_t>> parseBound(std::string_view text) {
  if (text.empty()) return success(std::optional<std::uint64_t>());
  auto number = parseNumber(text);
  if (!number.ok()) return failure<std::optional<std::uint64_t>>(number.error);
  return success(std::optional<std::uint64_t>(number.value));
}

// NAME, or NAME[a:b] with either bound left out.
ErrorOr<ByteTerm> readSlice(LineCursor& cursor, const std::string& rawName) {
  auto name = normaliseEntryName(rawName);
  if (!name.ok()) return fail(name.error);
  SliceTerm slice{name.value, std::nullopt, std::nullopt};
  // Without a bracket both bounds stay unset, which means the whole file.
  if (cursor.peek() != '[') return success<ByteTerm>(std::move(slice));
  cursor.advance(1);
  auto inside = cursor.readUntil(']');
  if (!inside.ok()) return fail("a slice of '" + rawName + "' has " + inside.error);
  std::size_t colon = inside.value.find(':');
  if (colon == std::string_view::npos) return fail("a slice needs a ':', as in NAME[a:b]");
  auto from = parseBound(inside.value.substr(0, colon));
  auto to = parseBound(inside.value.substr(colon + 1));
  if (!from.ok()) return fail("slice start: " + from.error);
  if (!to.ok()) return fail("slice end: " + to.error);
  slice.from = from.value;
  slice.to = to.value;
  return success<ByteTerm>(std::move(slice));
}

ErrorOr<ByteTerm> readQuotedTerm(LineCursor& cursor) {
  auto text = cursor.readQuoted();
  if (!text.ok()) return fail(text.error);
  // A quoted word right before '[' names a file (one with blanks, say).
  if (cursor.peek() == '[') return readSlice(cursor, text.value);
  return success<ByteTerm>(std::move(text.value));
}

// The prefixes are tried before file names, so a file called x:1 can't be named bare. It has to be
// quoted and sliced, as in "x:1"[:].
ErrorOr<ByteTerm> readTerm(LineCursor& cursor) {
  if (cursor.peek() == '"') return readQuotedTerm(cursor);
  if (cursor.startsWith("x:")) return readHex(cursor);
  if (cursor.startsWith("fill(")) return readFill(cursor);
  if (cursor.startsWith("pattern(")) return readPattern(cursor);
  if (cursor.startsWith("hole(")) return readHole(cursor);
  std::string word(cursor.readBare("[\""));
  if (cursor.peek() == '"') return fail("a quote inside the term '" + word + "'");
  // Before '[' the word is an ordinary file name, so empty[:] takes the bytes of a file called
  // empty.
  if (word == "empty" && cursor.peek() != '[') return success<ByteTerm>(std::string());
  return readSlice(cursor, word);
}

// The end is exclusive: [2:5] of a 10-byte file gives the 3 bytes at 2, 3 and 4, and [10:10] gives
// none.
ErrorOr<std::string> evaluateSlice(const SliceTerm& slice, const FileLookup& files) {
  const std::string* bytes = files(slice.name);
  if (bytes == nullptr) {
    return failure<std::string>("no file '" + slice.name + "' before the run to take bytes from");
  }
  std::uint64_t from = slice.from.value_or(0);
  std::uint64_t to = slice.to.value_or(bytes->size());
  // Refusing from > to also keeps to - from below from wrapping round.
  if (from > to || to > bytes->size()) {
    return failure<std::string>("the slice [" + std::to_string(from) + ":" + std::to_string(to) +
                                "] lies outside '" + slice.name + "' of " +
                                countOfBytes(bytes->size()));
  }
  return success(bytes->substr(from, to - from));
}

ErrorOr<std::string> evaluateTerm(const ByteTerm& term, const FileLookup& files) {
  if (const auto* literal = std::get_if<std::string>(&term)) return success(*literal);
  if (const auto* slice = std::get_if<SliceTerm>(&term)) return evaluateSlice(*slice, files);
  if (const auto* fill = std::get_if<FillTerm>(&term)) {
    return success(std::string(fill->count, static_cast<char>(fill->value)));
  }
  if (const auto* hole = std::get_if<HoleTerm>(&term)) {
    if (hole->count > kMaxGeneratedBytes) {
      return failure<std::string>("a hole of more than " + std::to_string(kMaxGeneratedBytes) +
                                  " bytes in a file held in memory");
    }
    return success(std::string(hole->count, '\0'));
  }
  // Pattern is what remains after the tests above. An alternative added to ByteTerm without its
  // own branch would make this std::get throw.
  const auto& pattern = std::get<PatternTerm>(term);
  std::string bytes(pattern.count, '\0');
  for (std::uint64_t i = 0; i < pattern.count; ++i) bytes[i] = static_cast<char>(patternByte(i));
  return success(std::move(bytes));
}

}  // namespace

ErrorOr<ByteExpression> parseByteExpression(LineCursor& cursor) {
  ByteExpression expression;
  cursor.skipBlanks();
  while (!cursor.atCommentOrEnd()) {
    auto term = readTerm(cursor);
    if (!term.ok()) return failure<ByteExpression>(term.error);
    // Terms that touch, such as "ab""cd", are refused here instead of being joined.
    if (!cursor.atWordEnd()) return failure<ByteExpression>("terms must be separated by blanks");
    expression.terms.push_back(std::move(term.value));
    cursor.skipBlanks();
  }
  if (expression.terms.empty()) {
    return failure<ByteExpression>("no bytes given (write 'empty' for an empty file)");
  }
  return success(std::move(expression));
}

ErrorOr<std::string> evaluate(const ByteExpression& expression, const FileLookup& files) {
  std::string bytes;
  for (const ByteTerm& term : expression.terms) {
    auto part = evaluateTerm(term, files);
    if (!part.ok()) return part;
    bytes += part.value;
  }
  return success(std::move(bytes));
}

// Looks only at the parsed terms, so it needs no files; hole(0) counts too.
bool hasHoles(const ByteExpression& expression) {
  for (const ByteTerm& term : expression.terms) {
    if (std::holds_alternative<HoleTerm>(term)) return true;
  }
  return false;
}

// Each piece is an offset and its bytes, and terms with no hole between them share a piece. For
// "ab" hole(10) "cd" "e" the pieces are "ab" at 0 and "cde" at 12, and the size is 15. A hole at
// the end shows only in the size.
ErrorOr<SparseBytes> evaluateSparse(const ByteExpression& expression, const FileLookup& files) {
  SparseBytes sparse;
  // Starts true so that the first term with bytes opens a piece; back() would otherwise be called
  // on an empty vector.
  bool afterHole = true;
  for (const ByteTerm& term : expression.terms) {
    if (const auto* hole = std::get_if<HoleTerm>(&term)) {
      sparse.size += hole->count;
      afterHole = true;
      continue;
    }
    auto part = evaluateTerm(term, files);
    if (!part.ok()) return failure<SparseBytes>(part.error);
    // The size is still the offset where this term begins, so the piece must be opened before the
    // size grows.
    if (afterHole) sparse.pieces.emplace_back(sparse.size, std::string());
    sparse.pieces.back().second += part.value;
    sparse.size += part.value.size();
    afterHole = false;
  }
  return success(std::move(sparse));
}

}  // namespace welpor::e2e
