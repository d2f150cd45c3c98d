// The unit a held write stands for, to be reported if the write it was held
// for fails: its command line, where that line was written, its target
// offset and its first byte.
#pragma once

#include <cstdint>
#include <string>

namespace welpor {

struct HeldUnit {
  std::string line;
  std::string location;
  std::int64_t offset = 0;
  std::uint8_t firstByte = 0;
};

}  // namespace welpor
