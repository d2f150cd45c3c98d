#include "run/safe_names.h"

#include <algorithm>
#include <cerrno>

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

// `name` is one of the command line's own names followed by a path that
// stays beneath it, as a script spells "%mac1/sub/file" for the folder its
// user gave: as much the user's own as the name given. Gives that name.
const std::string* ownFolderAbove(const std::string& name, const std::vector<std::string>& own) {
  for (const std::string& given : own) {
    if (given.empty()) continue;
    std::string folder = given.back() == '/' ? given : given + "/";
    if (name.size() <= folder.size() || name.compare(0, folder.size(), folder) != 0) continue;
    if (staysBeneathAsWritten(name.substr(folder.size()))) return &given;
  }
  return nullptr;
}

bool isOwnName(const Options& options, const std::string& name) {
  const std::vector<std::string>& own = options.ownNames;
  return std::find(own.begin(), own.end(), name) != own.end();
}

}  // namespace

ResultCode refuseNameOutside(const Options& options, HeldFolders& folders,
                             const std::string& name) {
  if (options.anyPath || isOwnName(options, name)) return kSuccess;
  bool staysBeneath = ownFolderAbove(name, options.ownNames) != nullptr || staysBeneathAsWritten(name);
  if (!staysBeneath) return report(kNameOutside, {name});
  ErrorNumber error = folders.leadsAbove(name);
  if (error == 0) return kSuccess;
  if (error == EXDEV) return report(kNameOutside, {name});
  reportSystemError("welpor", error);
  return report(kNameNotTold, {name});
}

NameReach reachOfName(const Options& options, const std::string& name) {
  NameReach reach;
  reach.beside = hasOwnFileForm(name);
  if (options.anyPath || isOwnName(options, name)) {
    reach.anywhere = true;
  } else if (const std::string* given = ownFolderAbove(name, options.ownNames)) {
    reach.anchor = *given;
  } else if (!staysBeneathAsWritten(name)) {
    reach.anywhere = true;
  }
  return reach;
}

std::shared_ptr<HeldFolders> holdFoldersFor(const Options& options) {
  return std::make_shared<HeldFolders>(
      fileSystem(), [options](const std::string& name) { return reachOfName(options, name); });
}

ResultCode refuseMovedFolder(HeldFolders& folders) {
  std::string moved = folders.firstMovedFolder();
  if (moved.empty()) return kSuccess;
  return report(kFolderMovedBetweenPasses, {moved});
}

ResultCode refuseOwnFileForm(const std::string& name) {
  if (!hasOwnFileForm(name)) return kSuccess;
  return report(kOwnFileName, {name});
}

}  // namespace welpor
