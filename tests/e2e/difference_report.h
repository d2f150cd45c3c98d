// Readable accounts of how an actual text or file differs from the expected
// one, for failure messages: a line diff for texts, offsets and a hex dump
// for bytes. Control bytes and bytes above 0x7e are shown as escapes.
#pragma once

#include <string>
#include <string_view>

namespace welpor::e2e {

std::string describeTextDifference(std::string_view expected, std::string_view actual);
std::string describeByteDifference(std::string_view expected, std::string_view actual);
// "1 byte", "3 bytes".
std::string countOfBytes(std::size_t count);
// The text with each line indented and made visible, for showing it whole.
std::string showText(std::string_view text);

}  // namespace welpor::e2e
