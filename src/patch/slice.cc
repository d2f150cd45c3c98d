#include "patch/slice.h"

#include <cstring>
#include <string>

#include "core/character_class.h"
#include "core/diagnostic_stream.h"
#include "core/messages.h"
#include "patch/amount.h"
#include "patch/command_report.h"
#include "patch/included_bytes.h"

namespace welpor {
namespace {

constexpr std::string_view kSliceWord = "slice";
constexpr std::string_view kDeltaWord = "delta";
constexpr std::string_view kBesideWord = "beside";

bool startsWord(const char* at, std::string_view word) {
  return std::strncmp(at, word.data(), word.size()) == 0 && isWhiteSpace(at[word.size()]);
}

std::string hexOf(std::int64_t value) { return hexText(Hex{static_cast<UnitValue>(value)}); }

}  // namespace

bool startsSlice(const char* at) {
  const char* word = skipWhiteSpace(at);
  return startsWord(word, kSliceWord) || startsWord(word, kDeltaWord);
}

ResultCode readSlice(const char* line, const char* at, Slice& slice) {
  slice.wordAt = skipWhiteSpace(at);
  bool delta = startsWord(slice.wordAt, kDeltaWord);
  at = slice.wordAt + (delta ? kDeltaWord : kSliceWord).size();
  if (delta) {
    std::int64_t addedTo = 0;
    slice.addedToAt = skipWhiteSpace(at);
    if (ResultCode code = readAmount(line, at, addedTo)) return code;
    slice.addedTo = addedTo;
  }
  if (ResultCode code = readAmount(line, at, slice.from)) return code;
  slice.lengthAt = skipWhiteSpace(at);
  if (ResultCode code = readAmount(line, at, slice.length)) return code;
  // One blank is passed over; the name is the rest of the line, as in the
  // include-bytes form.
  if (*at == '\0') return reportAtPlace(line, at, kSliceWithoutName);
  const char* name = at + 1;
  slice.beside = startsWord(name, kBesideWord);
  if (slice.beside) name += kBesideWord.size() + 1;
  slice.nameAt = name;
  std::size_t length = std::strcspn(name, "\r\n");
  if (length == 0) return reportAtPlace(line, name, kSliceWithoutName);
  slice.name = std::string_view(name, length);
  return kSuccess;
}

ResultCode openSlice(PatchJob& job, const char* line, const Slice& slice, IncludedBytes& included) {
  if (ResultCode code = openDataFile(job, {slice.name, slice.beside}, included)) return code;
  const std::string& name = included.name;
  std::int64_t size = included.size;
  if (slice.from > size || slice.length > size - slice.from) {
    return reportAtPlace(line, slice.lengthAt, kSlicePastEnd,
                         {name, hexOf(slice.length), hexOf(slice.from), hexOf(size)});
  }
  included.start = slice.from;
  included.size = slice.length;
  included.addedTo = slice.addedTo;
  included.addedToAt = slice.addedToAt;
  return kSuccess;
}

}  // namespace welpor
