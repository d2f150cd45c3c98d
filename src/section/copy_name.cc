#include "section/copy_name.h"

namespace welpor {

std::string deriveCopyName(const std::string& targetName) {
  std::string copy = targetName;
  std::string::size_type at = 0;
  std::string::size_type slash = copy.rfind('/');
  if (slash != std::string::npos) {
    at = slash + 1;
  } else if (copy.size() >= 2 && copy[1] == ':') {
    at = 2;
  }
  if (at < copy.size()) {
    // The whole character goes, not its first byte: a name in UTF-8 keeps
    // no half of one.
    std::string::size_type end = at + 1;
    while (end < copy.size() && (static_cast<unsigned char>(copy[end]) & 0xc0) == 0x80) ++end;
    copy.replace(at, end - at, "@");
  } else {
    copy.push_back('@');
  }
  return copy;
}

}  // namespace welpor
