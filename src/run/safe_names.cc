#include "run/safe_names.h"

#include <algorithm>
#include <cerrno>

#include "core/messages.h"
#include "core/report.h"
#include "run/own_file_names.h"

namespace welpor {
namespace {

// The folder's name as the start of the names in it: with its slash.
std::string withSlash(const std::string& folder) {
  return !folder.empty() && folder.back() == '/' ? folder : folder + "/";
}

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
    std::string folder = withSlash(given);
    if (name.size() <= folder.size() || name.compare(0, folder.size(), folder) != 0) continue;
    if (staysBeneathAsWritten(name.substr(folder.size()))) return &given;
  }
  return nullptr;
}

bool isOwnName(const Options& options, const std::string& name) {
  const std::vector<std::string>& own = options.ownNames;
  return std::find(own.begin(), own.end(), name) != own.end();
}

// The script's folder when names beside it are kept beneath it: every name
// is beneath the root, and one in the current folder is kept there anyway.
bool keepsBesideNames(const std::string& folder) { return folder != "." && folder != "/"; }

// `name` goes on from the patch script's folder to stay beneath it, as the
// names beside the script do.
bool goesOnFromScriptFolder(const Options& options, const std::string& name) {
  const std::string& folder = options.scriptFolder;
  if (!keepsBesideNames(folder)) return false;
  std::string prefix = withSlash(folder);
  return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
         staysBeneathAsWritten(name.substr(prefix.size()));
}

// `scriptFolderCounts`: a name beneath the script's folder is kept beneath
// it. The names a script gives are checked without that, since only the
// names beside the script are the user's own.
NameReach reachFor(const Options& options, const std::string& name, bool scriptFolderCounts) {
  NameReach reach;
  reach.beside = hasOwnFileForm(name);
  if (options.anyPath || isOwnName(options, name)) {
    reach.anywhere = true;
  } else if (const std::string* given = ownFolderAbove(name, options.ownNames)) {
    reach.anchor = *given;
  } else if (scriptFolderCounts && goesOnFromScriptFolder(options, name)) {
    reach.anchor = options.scriptFolder;
  } else if (!staysBeneathAsWritten(name)) {
    reach.anywhere = true;
  }
  return reach;
}

// Reports the failure of `error`, from the resolution of `name`, as a name
// that leads outside (`outside`) or one that cannot be told.
ResultCode reportLeading(ErrorNumber error, const Message& outside, const std::string& name) {
  if (error == 0) return kSuccess;
  if (error == EXDEV) return report(outside, {name});
  reportSystemError("welpor", error);
  return report(kNameNotTold, {name});
}

}  // namespace

ResultCode refuseNameOutside(const Options& options, HeldFolders& folders,
                             const std::string& name) {
  if (options.anyPath || isOwnName(options, name)) return kSuccess;
  bool staysBeneath = ownFolderAbove(name, options.ownNames) != nullptr || staysBeneathAsWritten(name);
  if (!staysBeneath) return report(kNameOutside, {name});
  return reportLeading(folders.leadsAbove(name, reachFor(options, name, false)), kNameOutside, name);
}

std::string besideScript(const Options& options, std::string_view name) {
  const std::string& folder = options.scriptFolder;
  if (folder == ".") return std::string(name);
  return withSlash(folder) + std::string(name);
}

ResultCode refuseBesideNameOutside(const Options& options, HeldFolders& folders,
                                   std::string_view written) {
  std::string name = besideScript(options, written);
  if (options.anyPath) return kSuccess;
  if (!staysBeneathAsWritten(std::string(written))) return report(kBesideNameOutside, {name});
  if (options.scriptFolder == "/") return kSuccess;
  return reportLeading(folders.leadsAbove(name, reachFor(options, name, true)), kBesideNameOutside,
                       name);
}

NameReach reachOfName(const Options& options, const std::string& name) {
  return reachFor(options, name, true);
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
