/*
 * Splits a raw name at its slashes and joins the useful parts again, so that one entry has one
 * spelling to look it up by, and refuses names that are absolute, empty or hold "..".
 */
#include "entry_name.h"

#include <string_view>

namespace welpor::e2e {

ErrorOr<std::string> normaliseEntryName(const std::string& raw) {
  if (raw.find('\0') != std::string::npos) return failure<std::string>("a name holds a zero byte");
  if (!raw.empty() && raw[0] == '/') {
    return failure<std::string>("the name '" + raw + "' must be relative to the case's folder");
  }
  std::string name;
  std::string_view rest = raw;
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    // Without a further slash the rest becomes empty and ends the loop: "./sub//x" yields ".",
    // "sub", "" and "x", which join to "sub/x".
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      return failure<std::string>("the name '" + raw + "' must stay inside the case's folder");
    }
    if (!name.empty()) name += '/';
    name += part;
  }
  if (name.empty()) return failure<std::string>("an empty name");
  return success(std::move(name));
}

}  // namespace welpor::e2e
