#include "run/safe_names.h"

#include <algorithm>

#include "core/messages.h"
#include "core/report.h"
#include "run/own_file_names.h"

namespace welpor {
namespace {

// No "..": the name climbs no higher than where it starts.
bool staysBeneathAsWritten(const std::string& name) {
  if (!name.empty() && name[0] == '/') return false;
  int depth = 0;
  std::size_t at = 0;
  while (at <= name.size()) {
    std::size_t slash = name.find('/', at);
    if (slash == std::string::npos) slash = name.size();
    std::string part = name.substr(at, slash - at);
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    at = slash + 1;
  }
  return true;
}

// Every link followed, `name` still leads beneath the folder `top`.
bool leadsBeneath(const std::string& name, const std::string& top) {
  SysResult<std::string> here = fileSystem().canonicalPath(top);
  SysResult<std::string> there = fileSystem().canonicalPath(name);
  if (here.failed() || there.failed()) return false;
  std::string folder = here.value == "/" ? here.value : here.value + "/";
  return there.value.compare(0, folder.size(), folder) == 0;
}

// `name` is one of the command line's own names followed by a path that
// stays beneath it, as a script spells "%mac1/sub/file" for the folder its
// user gave: as much the user's own as the name given.
bool beneathOwnName(const std::string& name, const std::vector<std::string>& own) {
  for (const std::string& given : own) {
    if (given.empty()) continue;
    std::string folder = given.back() == '/' ? given : given + "/";
    if (name.size() <= folder.size() || name.compare(0, folder.size(), folder) != 0) continue;
    std::string rest = name.substr(folder.size());
    if (staysBeneathAsWritten(rest) && leadsBeneath(name, given)) return true;
  }
  return false;
}

}  // namespace

ResultCode refuseNameOutside(const Options& options, const std::string& name) {
  if (options.anyPath) return kSuccess;
  const std::vector<std::string>& own = options.ownNames;
  if (std::find(own.begin(), own.end(), name) != own.end()) return kSuccess;
  if (beneathOwnName(name, own)) return kSuccess;
  if (staysBeneathAsWritten(name) && leadsBeneath(name, ".")) return kSuccess;
  return report(kNameOutside, {name});
}

ResultCode refuseOwnFileForm(const std::string& name) {
  if (!hasOwnFileForm(name)) return kSuccess;
  return report(kOwnFileName, {name});
}

}  // namespace welpor
