// Scripts for the harnesses that kill or race the real tool: many one-byte
// writes spread over a file, so that a run lasts long enough to be stopped
// at many moments and every block it touches shows.
#pragma once

#include <cstddef>
#include <string>

namespace welpor {

// `count` one-byte writes of `value` spread over `size` bytes, front to back.
inline std::string spreadWrites(int count, std::size_t size, int value) {
  std::string script;
  std::size_t step = size / static_cast<std::size_t>(count + 1);
  for (int i = 1; i <= count; ++i) {
    script += std::to_string(static_cast<std::size_t>(i) * step);
    script += ' ';
    script += std::to_string(value);
    script += '\n';
  }
  return script;
}

}  // namespace welpor
