#include "diff/data_encoding.h"

#include <algorithm>

#include "diff/concat.h"

namespace welpor::diff {

namespace {

// Counts are read as 16-bit numbers.
constexpr std::size_t kMaxRepeat = 65535;
// A repeat item such as 12*0xff is worth it from three bytes in hexadecimal,
// and from about ten characters inside a string.
constexpr std::size_t kMinRepeatOfHex = 3;
constexpr std::size_t kMinRepeatOfText = 10;

std::string hexByte(unsigned char byte) {
  static const char kDigits[] = "0123456789abcdef";
  if (byte == 0) return "0";
  std::string text = "0x";
  text += kDigits[byte >> 4];
  text += kDigits[byte & 15];
  return text;
}

std::size_t runLength(ByteView bytes, std::size_t at) {
  std::size_t end = at + 1;
  while (end < bytes.size() && end - at < kMaxRepeat && bytes[end] == bytes[at]) ++end;
  return end - at;
}

bool startsRepeat(ByteView bytes, std::size_t at) {
  std::size_t length = runLength(bytes, at);
  return length >= (isStringCharacter(bytes[at]) ? kMinRepeatOfText : kMinRepeatOfHex);
}

struct Item {
  std::string text;
  std::size_t byteCount = 0;
  bool isString = false;
};

// A quoted string from `at`: as long as the bytes are string characters,
// begin no long run, and leave one of the two quote marks unused, up to
// `room` characters of text.
Item stringItem(ByteView bytes, std::size_t at, std::size_t room) {
  bool hasSingle = false;
  bool hasDouble = false;
  std::size_t end = at;
  while (end < bytes.size() && end - at < room && isStringCharacter(bytes[end])) {
    if (end > at && startsRepeat(bytes, end)) break;
    bool single = hasSingle || bytes[end] == '\'';
    bool dbl = hasDouble || bytes[end] == '"';
    if (single && dbl) break;
    hasSingle = single;
    hasDouble = dbl;
    ++end;
  }
  char quote = hasSingle ? '"' : '\'';
  std::string text(1, quote);
  text.append(reinterpret_cast<const char*>(bytes.data() + at), end - at);
  text += quote;
  return {text, end - at, true};
}

Item nextItem(ByteView bytes, std::size_t at, std::size_t room) {
  if (startsRepeat(bytes, at)) {
    std::size_t length = runLength(bytes, at);
    return {concat(std::to_string(length), "*", hexByte(bytes[at])), length, false};
  }
  // A quote followed by '*' reads as the start of a repeat, so a string never
  // begins with one.
  if (isStringCharacter(bytes[at]) && bytes[at] != '*')
    return stringItem(bytes, at, std::max<std::size_t>(room, 1));
  return {hexByte(bytes[at]), 1, false};
}

}  // namespace

bool isStringCharacter(unsigned char byte) {
  return byte >= 0x20 && byte <= 0x7e && byte != '$' && byte != '%';
}

bool DataLineEncoder::next(DataLine& line) {
  line = {};
  bool lastWasString = false;
  while (at_ < bytes_.size()) {
    std::size_t used = line.text.size();
    // The quotes and a separating blank take three characters.
    std::size_t room = used + 3 < width_ ? width_ - used - 3 : 0;
    if (line.byteCount > 0 && room < 8) return true;
    Item item = nextItem(bytes_, at_, room);
    // After a string's closing quote, a string follows at once, anything
    // else after one blank.
    if (line.byteCount > 0 && !(lastWasString && item.isString)) line.text += ' ';
    line.text += item.text;
    line.byteCount += item.byteCount;
    lastWasString = item.isString;
    at_ += item.byteCount;
  }
  return line.byteCount > 0;
}

std::vector<DataLine> encodeData(ByteView bytes, std::size_t width) {
  std::vector<DataLine> lines;
  DataLineEncoder encoder(bytes, width);
  for (DataLine line; encoder.next(line);) lines.push_back(std::move(line));
  return lines;
}

}  // namespace welpor::diff
