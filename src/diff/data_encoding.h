// Writes bytes as the data items of script lines: printable text as quoted
// strings, runs of one byte as repeats (16*0), other bytes in hexadecimal.
// No item ever holds '$' or '%', which line expansion would read as the
// start of a reference, and no line's data grows past a set width.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "diff/byte_view.h"

namespace welpor::diff {

// The data field of one line and the number of bytes it stands for.
struct DataLine {
  std::string text;
  std::size_t byteCount = 0;
  friend bool operator==(const DataLine&, const DataLine&) = default;
};

// The lines of encodeData() one at a time, so that bytes of any length are
// written in memory of one line.
class DataLineEncoder {
 public:
  explicit DataLineEncoder(ByteView bytes, std::size_t width = 96)
      : bytes_(bytes), width_(width) {}
  // The next line into `line`; false once every byte is in a line.
  bool next(DataLine& line);

 private:
  ByteView bytes_;
  std::size_t width_;
  std::size_t at_ = 0;
};

// Data fields of at most about `width` characters each, together standing
// for all of `bytes`, in order. Empty bytes give no line.
std::vector<DataLine> encodeData(ByteView bytes, std::size_t width = 96);

// True for the bytes that may stand inside a quoted string.
bool isStringCharacter(unsigned char byte);

}  // namespace welpor::diff
