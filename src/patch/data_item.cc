#include "patch/data_item.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

#include "core/character_class.h"
#include "core/messages.h"
#include "patch/command_report.h"
#include "patch/number.h"
#include "patch/width_letter.h"

namespace welpor {
namespace {

constexpr std::int64_t kMaxCount = 65535;
constexpr std::int64_t kMaxPictureIndex = 127;

// Offsets (a table entry, a block copy's source) are signed 64-bit; a value
// may also be a unit's unsigned pattern, up to 0xffffffffffffffff for 8 bytes.
enum class NumberRule { kOffset, kValue };

// As the unsigned pattern of its bytes, or as a signed number: the most
// negative is one past the largest unsigned half.
bool fitsUnit(const NumberReading& number, int width) {
  std::uint64_t largest = largestUnitValue(width);
  if (!number.negative) return number.magnitude <= largest;
  return number.magnitude - 1 <= largest / 2 || number.magnitude == 0;
}

// The width a value's unit has where it is read: the letter right after the
// number, unless the item's width is known already (a repeat's value).
constexpr int kWidthFromLetter = 0;

// Units of up to 4 bytes take numbers of 32 bits, as they always have:
// beyond them the conversion overflows where the 32nd bit passed.
const char* valueOverflowAt(const NumberReading& number, int width) {
  if (width == kMaxUnitWidth) {
    bool tooLarge = number.past64Bits ||
                    (number.negative && number.magnitude > largestUnitValue(kMaxUnitWidth) / 2 + 1);
    return tooLarge ? number.end : nullptr;
  }
  bool tooLarge = number.past32Bits || (number.negative && number.magnitude > 0x80000000u);
  return tooLarge ? number.end32 : nullptr;
}

bool isQuote(char c) { return c == '"' || c == '\''; }

// One character on, but never past the terminator.
const char* pastOne(const char* at) { return *at == '\0' ? at : at + 1; }

struct ItemReading {
  const PatchJob& job;
  const PatchCommand& command;
  DataItem& item;
  const char* place;     // where the last reading began
  std::int64_t value = 0;
  NumberReading number;  // the last number read, for a value's unit

  template <ItemNumber number>
  bool itemsAre() const {
    return welpor::itemsAre<number>(command.kind);
  }
  NumberRule rule() const {
    bool offset = itemsAre<ItemNumber::kEntryOffset>() || itemsAre<ItemNumber::kSourceOffset>();
    return offset ? NumberRule::kOffset : NumberRule::kValue;
  }
  ResultCode fail(const char* at, const Message& message, ErrorNumber error = 0) const {
    return reportAtPlace(command.lineAsGiven, at, message, error);
  }
};

// Reads a number at `at` into the value: one past what `rule` allows is the
// conversion's overflow, and a mistyped one is refused.
ResultCode readValue(ItemReading& reading, const char* at, const Message& message,
                     NumberRule rule = NumberRule::kValue, int width = kWidthFromLetter) {
  reading.place = at;
  NumberReading number = readNumber(at);
  reading.item.scanPoint = number.end;
  if (width == kWidthFromLetter) width = widthOfLetter(*number.end);
  const char* overflowAt = rule == NumberRule::kOffset ? (number.overflowed ? number.end : nullptr)
                                                       : valueOverflowAt(number, width);
  if (overflowAt != nullptr) return reading.fail(overflowAt, message, ERANGE);
  if (number.fault != NumberFault::kNone) {
    return reportNumberFault(reading.command.lineAsGiven, number, message);
  }
  reading.number = number;
  reading.value = number.value;
  return kSuccess;
}

// Repeats, deletes and block copies count their units in 16 bits.
ResultCode takeCount(const ItemReading& reading, const char* caret, std::uint32_t& count) {
  if (reading.value < 0 || reading.value > kMaxCount) return reading.fail(caret, kCountOutOfRange);
  count = static_cast<std::uint32_t>(reading.value);
  return kSuccess;
}

// A table entry is relative to the base offset when written with a '+'.
ResultCode resolveEntry(ItemReading& reading) {
  const char* sign = reading.place;
  while (isWhiteSpace(*sign)) ++sign;
  std::int64_t entry = reading.value;
  if (*sign == '+' && __builtin_add_overflow(entry, reading.job.section.baseOffset, &entry)) {
    return reading.fail(reading.item.scanPoint, kUnableToConvertDataValue, ERANGE);
  }
  reading.item.entryOffset = entry;
  reading.item.width = reading.job.pass.unitWidth;
  reading.item.order = reading.job.pass.unitOrder;
  return kSuccess;
}

// The picture value must then fit its 2-byte unit like any other value.
ResultCode readPictureIndex(ItemReading& reading) {
  std::int64_t picture = reading.value * 128;
  if (ResultCode code =
          readValue(reading, reading.item.scanPoint + 1, kUnableToConvertPictureIndex)) {
    return code;
  }
  if (reading.value < 0 || reading.value > kMaxPictureIndex) {
    return reading.fail(reading.item.scanPoint, kPictureIndexOutOfRange);
  }
  reading.value += picture;
  // The picture value, not the index, is the unit's value.
  reading.number.negative = reading.value < 0;
  reading.number.magnitude = reading.number.negative ? 0 - static_cast<std::uint64_t>(reading.value)
                                                     : static_cast<std::uint64_t>(reading.value);
  reading.item.width = 2;
  return kSuccess;
}

ResultCode readRepeat(ItemReading& reading) {
  const char*& scan = reading.item.scanPoint;
  const char* countEnd = scan;
  if (*scan != '\0' && scan[1] == '*') ++scan;
  if (*scan != '*') return kSuccess;
  if (ResultCode code = takeCount(reading, countEnd, reading.item.repeat)) return code;
  return readValue(reading, scan + 1, kUnableToConvertDataValue, reading.rule(), reading.item.width);
}

ResultCode readQuotedString(ItemReading& reading) {
  DataItem& item = reading.item;
  const char* opening = item.scanPoint;
  const char* text = opening + 1;
  const char* closing = std::strchr(text, *opening);
  if (closing == nullptr) return reading.fail(opening, kStringNotClosed);
  if (closing == text) return reading.fail(closing, kNoDataValue);
  item.data = ItemData::kString;
  item.text = text;
  item.unitCount = static_cast<std::uint32_t>(closing - text);
  item.width = 1;
  item.scanPoint = closing;
  return kSuccess;
}

// The unit's bytes as the file will hold them.
void takeValueBytes(DataItem& item, UnitValue value) {
  storeUnit(value, item.valueBytes, item.width, item.order);
}

// A quote after the number, or what the number stands for.
ResultCode readItemData(ItemReading& reading) {
  DataItem& item = reading.item;
  if (isQuote(*item.scanPoint)) {
    if (reading.value != 0) return reading.fail(item.scanPoint, kNumberFollowedByQuote);
    // A table entry is an offset; no string can stand for one.
    if (reading.itemsAre<ItemNumber::kEntryOffset>()) {
      return reading.fail(item.scanPoint, kNoDataValue);
    }
    return readQuotedString(reading);
  }
  if (reading.place == item.scanPoint) return reading.fail(item.scanPoint, kNoDataValue);
  if (reading.itemsAre<ItemNumber::kCount>()) {
    item.data = ItemData::kOriginal;
    return takeCount(reading, item.scanPoint, item.unitCount);
  }
  if (reading.itemsAre<ItemNumber::kEntryOffset>()) {
    item.data = ItemData::kOriginal;
    return kSuccess;
  }
  // A value cut to its unit would write bytes nobody asked for.
  if (!fitsUnit(reading.number, item.width)) {
    return reportAtPlace(reading.command.lineAsGiven, item.scanPoint, kValueDoesNotFit,
                         {std::to_string(item.width)});
  }
  takeValueBytes(item, reading.number.pattern());
  return kSuccess;
}

// A block copy item: the source offset, then the count of units. Both
// must be there; no string can stand for either.
ResultCode readCopyCount(ItemReading& reading) {
  DataItem& item = reading.item;
  if (reading.place == item.scanPoint) return reading.fail(item.scanPoint, kNoDataValue);
  item.copyFrom = reading.value;  // read by the offset rule
  item.data = ItemData::kOriginal;
  if (ResultCode code = readValue(reading, pastOne(item.scanPoint), kUnableToConvertDataValue)) {
    return code;
  }
  if (reading.place == item.scanPoint) return reading.fail(item.scanPoint, kNoDataValue);
  if (isQuote(*item.scanPoint)) {
    return reading.fail(item.scanPoint, reading.value != 0 ? kNumberFollowedByQuote : kNoDataValue);
  }
  return takeCount(reading, item.scanPoint, item.unitCount);
}

// A slice's bytes are values: only the commands whose items are values
// take one.
ResultCode readSliceItem(const ItemReading& reading, const char* place) {
  DataItem& item = reading.item;
  const char* line = reading.command.lineAsGiven;
  const char* word = place;
  while (isWhiteSpace(*word)) ++word;
  if (!reading.itemsAre<ItemNumber::kValue>()) return reading.fail(word, kSliceNotData);
  if (ResultCode code = readSlice(line, place, item.slice)) return code;
  item.data = ItemData::kSlice;
  item.unitCount = 0;  // its bytes are carried out as a run, not as units
  item.scanPoint = item.slice.name.data() + item.slice.name.size();
  return kSuccess;
}

}  // namespace

ResultCode readDataItem(const PatchJob& job, const PatchCommand& command, const char* place,
                        DataItem& item) {
  item = DataItem{};
  ItemReading reading{job, command, item, place, 0, {}};
  if (startsSlice(place)) return readSliceItem(reading, place);
  if (ResultCode code = readValue(reading, place, kUnableToConvertDataValue, reading.rule())) {
    return code;
  }
  if (reading.itemsAre<ItemNumber::kEntryOffset>()) {
    if (ResultCode code = resolveEntry(reading)) return code;
  } else {
    item.width = widthOfLetter(*item.scanPoint);
    item.order = orderOfLetter(*item.scanPoint);
  }
  if (*item.scanPoint == ':') {
    if (ResultCode code = readPictureIndex(reading)) return code;
  }
  if (ResultCode code = readRepeat(reading)) return code;
  if (reading.itemsAre<ItemNumber::kSourceOffset>()) return readCopyCount(reading);
  return readItemData(reading);
}

}  // namespace welpor
