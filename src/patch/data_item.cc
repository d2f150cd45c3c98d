#include "patch/data_item.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include "core/character_class.h"
#include "core/messages.h"
#include "patch/command_report.h"
#include "patch/number.h"
#include "patch/width_letter.h"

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

  CommandKind kind() const { return command.kind; }
  ResultCode fail(const char* at, const Message& message, ErrorNumber error = 0) const {
    return reportAtPlace(command.lineAsGiven, at, message, error);
  }
};

// Reads a number at `at` into the value; every overflow is refused.
ResultCode readValue(ItemReading& reading, const char* at, const Message& overflowMessage) {
  reading.place = at;
  NumberReading number = readNumber(at);
  reading.item.scanPoint = number.end;
  if (number.overflowed) return reading.fail(number.end, overflowMessage, ERANGE);
  reading.value = number.value;
  return kSuccess;
}

// A table entry is relative to the base offset when written with a '+'.
ResultCode resolveEntry(ItemReading& reading) {
  const char* sign = reading.place;
  while (isWhiteSpace(*sign)) ++sign;
  std::int64_t entry = reading.value;
  if (*sign == '+') entry += reading.job.section.baseOffset;
  if (entry < std::numeric_limits<std::int32_t>::min() ||
      entry > std::numeric_limits<std::int32_t>::max()) {
    return reading.fail(reading.item.scanPoint, kUnableToConvertDataValue, ERANGE);
  }
  reading.item.entryOffset = entry;
  reading.item.width = reading.job.run.unitWidth;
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
  if (closing == nullptr) return reading.fail(opening, kStringNotClosed);
  if (closing == text) return reading.fail(closing, kNoDataValue);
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
    if (reading.value != 0) return reading.fail(item.scanPoint, kNumberFollowedByQuote);
    // A table entry is an offset; no string can stand for one.
    if (reading.kind() == CommandKind::kTablePatch) return reading.fail(item.scanPoint, kNoDataValue);
    return readQuotedString(reading);
  }
  if (reading.place == item.scanPoint) return reading.fail(item.scanPoint, kNoDataValue);
  if (reading.kind() == CommandKind::kDelete) {
    item.data = ItemData::kOriginal;
    item.unitCount = static_cast<std::uint32_t>(reading.value) & kCountMask;
  } else if (reading.kind() == CommandKind::kTablePatch) {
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
  if (reading.place == item.scanPoint) return reading.fail(item.scanPoint, kNoDataValue);
  item.copyFrom = reading.value;
  item.data = ItemData::kOriginal;
  if (ResultCode code = readValue(reading, pastOne(item.scanPoint), kUnableToConvertDataValue)) {
    return code;
  }
  if (reading.place == item.scanPoint) return reading.fail(item.scanPoint, kNoDataValue);
  if (isQuote(*item.scanPoint)) {
    return reading.fail(item.scanPoint, reading.value != 0 ? kNumberFollowedByQuote : kNoDataValue);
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
  if (reading.kind() == CommandKind::kTablePatch) {
    if (ResultCode code = resolveEntry(reading)) return code;
  } else {
    item.width = widthOfLetter(*item.scanPoint);
  }
  if (*item.scanPoint == ':') {
    if (ResultCode code = readPictureIndex(reading)) return code;
  }
  if (ResultCode code = readRepeat(reading)) return code;
  if (reading.kind() == CommandKind::kBlockCopy) return readCopyCount(reading);
  return readItemData(reading);
}

}  // namespace welpor
