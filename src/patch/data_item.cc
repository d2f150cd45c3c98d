#include "patch/data_item.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include "driver/character_class.h"
#include "patch/command_messages.h"
#include "patch/command_report.h"
#include "patch/number.h"
#include "patch/width_letter.h"
#include "platform/system_error.h"

namespace welpor {
namespace {

constexpr std::uint32_t kCountMask = 0xffff;

bool isQuote(char c) { return c == '"' || c == '\''; }

// One character on, but never past the terminator.
const char* pastOne(const char* at) { return *at == '\0' ? at : at + 1; }

struct ItemReading {
  const PatchJob& job;
  const PatchCommand& command;
  DataItem& item;
  const char* place;     // where the last reading began
  std::int32_t value = 0;

  int kind() const { return kindOf(command.modes); }
  ResultCode fail(const char* at, std::string_view message, ResultCode code,
                  SystemErrorLine systemLine = SystemErrorLine::kNone) const {
    return reportAtPlace(command.lineAsGiven, at, message, code, systemLine);
  }
};

// Reads a number at `at` into the value; every overflow is refused.
ResultCode readValue(ItemReading& reading, const char* at, std::string_view overflowMessage) {
  reading.place = at;
  NumberReading number = readNumber(at);
  reading.item.scanPoint = number.end;
  if (number.overflowed) return reading.fail(number.end, overflowMessage, 2, SystemErrorLine::kIfSet);
  reading.value = number.value;
  return kSuccess;
}

// A table entry is relative to the base offset when written with a '+'.
ResultCode resolveEntry(ItemReading& reading) {
  const char* sign = reading.place;
  while (isWhiteSpace(*sign)) ++sign;
  std::int64_t entry = reading.value;
  if (*sign == '+') entry += reading.job.baseOffset;
  if (entry < std::numeric_limits<std::int32_t>::min() ||
      entry > std::numeric_limits<std::int32_t>::max()) {
    setSystemError(ERANGE);
    return reading.fail(reading.item.scanPoint, kUnableToConvertDataValue, 2,
                        SystemErrorLine::kIfSet);
  }
  reading.item.entryOffset = entry;
  reading.item.width = reading.job.unitWidth;
  return kSuccess;
}

ResultCode readPictureIndex(ItemReading& reading) {
  std::uint32_t picture = static_cast<std::uint32_t>(reading.value) << 7;
  if (ResultCode code =
          readValue(reading, reading.item.scanPoint + 1, kUnableToConvertPictureIndex)) {
    return code;
  }
  picture += static_cast<std::uint32_t>(reading.value) & 0x7f;
  reading.value = static_cast<std::int32_t>(picture);
  reading.item.width = 2;
  return kSuccess;
}

ResultCode readRepeat(ItemReading& reading) {
  const char*& scan = reading.item.scanPoint;
  if (*scan != '\0' && scan[1] == '*') ++scan;
  if (*scan != '*') return kSuccess;
  reading.item.repeat = static_cast<std::uint32_t>(reading.value) & kCountMask;
  return readValue(reading, scan + 1, kUnableToConvertDataValue);
}

ResultCode readQuotedString(ItemReading& reading) {
  DataItem& item = reading.item;
  const char* opening = item.scanPoint;
  const char* text = opening + 1;
  const char* closing = std::strchr(text, *opening);
  if (closing == nullptr) return reading.fail(opening, kStringNotClosed, 7);
  if (closing == text) return reading.fail(closing, kNoDataValue, 8);
  item.data = ItemData::kString;
  item.text = text;
  item.unitCount = static_cast<std::uint32_t>(closing - text);
  item.width = 1;
  item.scanPoint = closing;
  return kSuccess;
}

void takeValueBytes(DataItem& item, std::int32_t value) {
  std::uint32_t bits = static_cast<std::uint32_t>(value);
  for (std::uint8_t& byte : item.valueBytes) {
    byte = static_cast<std::uint8_t>(bits & 0xff);
    bits >>= 8;
  }
}

// A quote after the number, or what the number stands for.
ResultCode readItemData(ItemReading& reading) {
  DataItem& item = reading.item;
  if (isQuote(*item.scanPoint)) {
    if (reading.value != 0) return reading.fail(item.scanPoint, kNumberFollowedByQuote, 6);
    // A table entry is an offset; no string can stand for one.
    if (reading.kind() == modeTable) return reading.fail(item.scanPoint, kNoDataValue, 8);
    return readQuotedString(reading);
  }
  if (reading.place == item.scanPoint) return reading.fail(item.scanPoint, kNoDataValue, 8);
  if (reading.kind() == modeDelete) {
    item.data = ItemData::kOriginal;
    item.unitCount = static_cast<std::uint32_t>(reading.value) & kCountMask;
  } else if (reading.kind() == modeTable) {
    item.data = ItemData::kOriginal;
  } else {
    takeValueBytes(item, reading.value);
  }
  return kSuccess;
}

// A block copy item: the source offset, then the count of units. Both
// must be there; no string can stand for either.
ResultCode readCopyCount(ItemReading& reading) {
  DataItem& item = reading.item;
  if (reading.place == item.scanPoint) return reading.fail(item.scanPoint, kNoDataValue, 8);
  item.copyFrom = reading.value;
  item.data = ItemData::kOriginal;
  if (ResultCode code = readValue(reading, pastOne(item.scanPoint), kUnableToConvertDataValue)) {
    return code;
  }
  if (reading.place == item.scanPoint) return reading.fail(item.scanPoint, kNoDataValue, 8);
  if (isQuote(*item.scanPoint)) {
    return reading.fail(item.scanPoint, reading.value != 0 ? kNumberFollowedByQuote : kNoDataValue,
                        reading.value != 0 ? 6 : 8);
  }
  item.unitCount = static_cast<std::uint32_t>(reading.value) & kCountMask;
  return kSuccess;
}

}  // namespace

ResultCode readDataItem(const PatchJob& job, const PatchCommand& command, const char* place,
                        DataItem& item) {
  item = DataItem{};
  ItemReading reading{job, command, item, place};
  if (ResultCode code = readValue(reading, place, kUnableToConvertDataValue)) return code;
  if (reading.kind() == modeTable) {
    if (ResultCode code = resolveEntry(reading)) return code;
  } else {
    item.width = widthOfLetter(*item.scanPoint);
  }
  if (*item.scanPoint == ':') {
    if (ResultCode code = readPictureIndex(reading)) return code;
  }
  if (ResultCode code = readRepeat(reading)) return code;
  if (reading.kind() == modeBlockCopy) return readCopyCount(reading);
  return readItemData(reading);
}

}  // namespace welpor
