// The reading of one item of a data field: a number with its width letter,
// a picture value, a repeat, a quoted string, a slice of a file, a delete's
// count, a table entry or a block copy's source and count.
#pragma once

#include <cstdint>

#include "core/patch_job.h"
#include "core/result_code.h"
#include "core/unit_value.h"
#include "patch/patch_command.h"
#include "patch/slice.h"

namespace welpor {

enum class ItemData {
  kValue,     // the value's bytes, in the unit's order
  kString,    // the characters of a quoted string, one per unit
  kOriginal,  // the original value just read (deletes, tables, block copies)
  kSlice,     // the bytes of a slice of a file, the last item of its line
};

struct DataItem {
  const char* scanPoint = nullptr;  // where the item's last reading stopped
  int width = 1;
  ByteOrder order = ByteOrder::kLowFirst;
  std::uint32_t repeat = 1;     // low 16 bits of the repeat count
  std::uint32_t unitCount = 1;  // per repetition
  ItemData data = ItemData::kValue;
  std::uint8_t valueBytes[kMaxUnitWidth] = {};  // as the file holds them
  const char* text = nullptr;    // kString: the first character
  std::int64_t entryOffset = 0;  // table patch: the entry's offset
  std::int64_t copyFrom = 0;     // block copy: the offset copied from
  Slice slice;                   // kSlice

  std::int64_t units() const { return std::int64_t{repeat} * unitCount; }
};

// Reads the item that begins at `place`. Returns 0, or the code of the
// failure it reported.
ResultCode readDataItem(const PatchJob& job, const PatchCommand& command, const char* place,
                        DataItem& item);

}  // namespace welpor
