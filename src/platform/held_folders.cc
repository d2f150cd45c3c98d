#include "platform/held_folders.h"

#include <cerrno>
#include <utility>

#include "platform/path_parts.h"

namespace welpor {
namespace {

// As many links as one resolution follows before it gives up, as the kernel.
constexpr int kMostLinks = 40;

// A name's folder as written, and its last part; a name whose last part
// names a folder ("", "." or "..") is that folder itself, with the part ".".
struct SplitName {
  std::string folder;
  std::string base;
};

SplitName splitName(const std::string& name) {
  std::string base = baseOf(name);
  if (base.empty() || base == "." || base == "..") return {name, std::string(1, '.')};
  return {folderOf(name), std::move(base)};
}

std::string keyOf(const std::string& spelled) {
  std::string plain = plainPath(spelled);
  return plain.empty() ? "." : plain;
}

// The part of the folder `key` beneath the folder `anchor` ("" for the
// anchor itself), or nothing when the name does not start with it.
std::optional<std::string> relativeTo(const std::string& key, const std::string& anchor) {
  if (anchor == ".") return key == "." ? std::string() : key;
  if (key == anchor) return std::string();
  std::string prefix = anchor == "/" ? anchor : anchor + "/";
  if (key.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  return key.substr(prefix.size());
}

std::string joined(const std::string& folder, const std::string& base) {
  if (base == ".") return folder;
  return folder == "/" ? folder + base : folder + "/" + base;
}

}  // namespace

// The current folder is held from the first name on, the way every folder
// is: the process's own current folder, which no other process can move it
// from, so that the first call holds the folder the run started in, and one
// that fails to hold it fails as that call.
HeldFolders::HeldFolders(FileSystem& next, ReachOfName reachOf)
    : next_(next), reachOf_(std::move(reachOf)) {}

HeldFolders::~HeldFolders() {
  for (auto& [key, folder] : folders_) next_.close(folder.handle);
}

SysResult<HeldFolders::Folder> HeldFolders::described(SysResult<Handle> opened,
                                                      const std::string& key) {
  if (opened.failed()) return {{}, opened.error};
  Folder folder;
  folder.handle = opened.value;
  SysResult<FileStatus> identity = next_.statusOf(folder.handle);
  if (identity.failed()) {
    next_.close(folder.handle);
    return {{}, identity.error};
  }
  folder.identity = identity.value;
  // The path of the folder held, as the process's own view of its handles
  // gives it; by its name where that view is not mounted.
  SysResult<std::string> path = next_.pathOf(folder.handle);
  if (path.failed() || !path.value.starts_with("/") || path.value.ends_with(" (deleted)")) {
    path = next_.canonicalPath(key);
  }
  if (path.failed()) {
    next_.close(folder.handle);
    return {{}, path.error};
  }
  folder.path = std::move(path.value);
  return {std::move(folder), 0};
}

SysResult<HeldFolders::Folder*> HeldFolders::folderAnywhere(const std::string& key) {
  auto held = folders_.find(key);
  if (held != folders_.end()) return {&held->second, 0};
  // The tool spells its own files by whole names: one in a folder the run
  // holds is made there.
  if (key.starts_with("/")) {
    for (auto& [spelled, folder] : folders_) {
      if (folder.path == key) return {&folder, 0};
    }
  }
  SysResult<Folder> found = described(next_.openFolder(key), key);
  if (found.failed()) return {nullptr, found.error};
  found.value.anywhere = true;
  return {&folders_.emplace(key, std::move(found.value)).first->second, 0};
}

SysResult<HeldFolders::Folder*> HeldFolders::folderBeneath(const std::string& key,
                                                           const std::string& anchor) {
  std::string anchorKey = keyOf(anchor);
  SysResult<Folder*> top = folderAnywhere(anchorKey);
  if (top.failed()) return top;
  std::optional<std::string> relative = relativeTo(key, anchorKey);
  if (!relative) return {nullptr, EXDEV};
  auto held = folders_.find(key);
  if (held != folders_.end() && held->second.beneath == anchorKey) return {&held->second, 0};
  if (relative->empty()) {
    top.value->beneath = anchorKey;
    return top;
  }
  SysResult<Folder> found = described(next_.openFolderBeneath(top.value->handle, *relative), key);
  if (found.failed()) return {nullptr, found.error};
  if (held != folders_.end()) {
    // Held already as found where it leads: the same folder, or this name
    // leads elsewhere once kept beneath, which is above it.
    bool same = held->second.identity.sameFileAs(found.value.identity);
    next_.close(found.value.handle);
    if (!same) return {nullptr, EXDEV};
    held->second.beneath = anchorKey;
    return {&held->second, 0};
  }
  found.value.beneath = anchorKey;
  return {&folders_.emplace(key, std::move(found.value)).first->second, 0};
}

SysResult<HeldFolders::Folder*> HeldFolders::folderFor(const std::string& spelled,
                                                       const NameReach& reach) {
  std::string key = keyOf(spelled);
  if (reach.beside) {
    auto held = folders_.find(key);
    if (held != folders_.end()) return {&held->second, 0};
  }
  if (reach.anywhere) return folderAnywhere(key);
  return folderBeneath(key, reach.anchor);
}

SysResult<HeldFolders::Placed> HeldFolders::place(const std::string& name, bool followLastLink) {
  return place(name, followLastLink, reachOf_(name));
}

SysResult<HeldFolders::Placed> HeldFolders::place(const std::string& name, bool followLastLink,
                                                  const NameReach& reach) {
  if (name.empty()) return {{}, ENOENT};  // what open says of it
  Placed placed;
  placed.refusesLinks = !reach.anywhere || reach.beside;
  SplitName split = splitName(name);
  placed.base = std::move(split.base);
  SysResult<Folder*> folder = folderFor(split.folder, reach);
  if (folder.failed()) return {{}, folder.error};
  placed.folder = folder.value;
  placed.key = keyOf(split.folder);
  if (!followLastLink || reach.anywhere || reach.beside) return {std::move(placed), 0};
  for (int links = 0; links <= kMostLinks; ++links) {
    SysResult<FileStatus> status = next_.statusIn(placed.folder->handle, placed.base, false);
    // A missing file is the call's to report; any other failure is the name's.
    if (status.failed() && status.error != ENOENT) return {{}, status.error};
    if (status.failed() || !status.value.link) return {std::move(placed), 0};
    SysResult<std::string> target = next_.readLinkIn(placed.folder->handle, placed.base);
    if (target.failed()) return {{}, target.error};
    if (target.value.empty()) return {{}, ENOENT};
    if (target.value[0] == '/') return {{}, EXDEV};
    split = splitName(placed.key == "." ? target.value : placed.key + "/" + target.value);
    placed.base = std::move(split.base);
    placed.key = keyOf(split.folder);
    folder = folderBeneath(placed.key, reach.anchor);
    if (folder.failed()) return {{}, folder.error};
    placed.folder = folder.value;
  }
  return {{}, ELOOP};
}

// Every link at the name was followed by place(): one that appears there
// meanwhile is refused, and a missing file is made only where none is.
SysResult<Handle> HeldFolders::openBeneath(const Placed& placed, OpenMode mode,
                                           unsigned permissions) {
  Handle folder = placed.folder->handle;
  switch (mode) {
    case OpenMode::kReadOnly:
    case OpenMode::kReadOnlyNoLink:
      return next_.openIn(folder, placed.base, OpenMode::kReadOnlyNoLink, permissions);
    case OpenMode::kReadWrite:
    case OpenMode::kReadWriteNoLink:
      return next_.openIn(folder, placed.base, OpenMode::kReadWriteNoLink, permissions);
    case OpenMode::kCreateNew: return next_.openIn(folder, placed.base, mode, permissions);
    case OpenMode::kCreateIfMissing:
    case OpenMode::kReadCreateIfMissing:
    case OpenMode::kCreateOrEmpty: break;
  }
  OpenMode existing = mode == OpenMode::kReadCreateIfMissing ? OpenMode::kReadOnlyNoLink
                                                             : OpenMode::kReadWriteNoLink;
  SysResult<Handle> opened;
  for (int tries = 0; tries < 3; ++tries) {
    opened = next_.openIn(folder, placed.base, existing, permissions);
    if (opened.error != ENOENT) break;
    opened = next_.openIn(folder, placed.base, OpenMode::kCreateNew, permissions);
    if (opened.error != EEXIST) return opened;  // made, or failed to be
  }
  if (opened.failed() || mode != OpenMode::kCreateOrEmpty) return opened;
  if (ErrorNumber error = next_.truncate(opened.value, 0)) {
    next_.close(opened.value);
    return {kNoHandle, error};
  }
  return opened;
}

ErrorNumber HeldFolders::leadsAbove(const std::string& name) {
  return leadsAbove(name, reachOf_(name));
}

ErrorNumber HeldFolders::leadsAbove(const std::string& name, const NameReach& reach) {
  ErrorNumber error = place(name, true, reach).error;
  // What the open of the name then reports as it always has.
  bool leftToTheCall = error == ENOENT || error == ENOTDIR || error == ELOOP || error == EACCES ||
                       error == ENAMETOOLONG;
  return leftToTheCall ? 0 : error;
}

std::string HeldFolders::firstMovedFolder() {
  for (auto& [key, folder] : folders_) {
    SysResult<Handle> again;
    if (folder.beneath) {
      SysResult<Folder*> anchor = folderAnywhere(*folder.beneath);
      std::optional<std::string> relative = relativeTo(key, *folder.beneath);
      if (anchor.failed() || !relative) return key;
      again = next_.openFolderBeneath(anchor.value->handle, *relative);
    } else {
      again = next_.openFolder(key);
    }
    if (again.failed()) return key;
    SysResult<FileStatus> identity = next_.statusOf(again.value);
    next_.close(again.value);
    if (identity.failed() || !identity.value.sameFileAs(folder.identity)) return key;
  }
  return std::string();
}

SysResult<Handle> HeldFolders::open(const std::string& name, OpenMode mode,
                                    unsigned permissions) {
  bool refusesLinks = mode == OpenMode::kReadOnlyNoLink || mode == OpenMode::kReadWriteNoLink ||
                      mode == OpenMode::kCreateNew;
  SysResult<Placed> placed = place(name, !refusesLinks);
  if (placed.failed()) return {kNoHandle, placed.error};
  if (placed.value.refusesLinks) return openBeneath(placed.value, mode, permissions);
  return next_.openIn(placed.value.folder->handle, placed.value.base, mode, permissions);
}

// A file made is made beside the name and renamed over it: a link there is
// replaced, not followed.
ErrorNumber HeldFolders::canCreate(const std::string& name) {
  SysResult<Placed> placed = place(name, false);
  if (placed.failed()) return placed.error;
  return next_.canCreateIn(placed.value.folder->handle, placed.value.base);
}

// A comparison opens nothing: a link at a last part is left to the kernel's
// look, which follows it, as sameFile() always has; and a look that fails
// is "not the same", as it always has been.
bool HeldFolders::sameFile(const std::string& a, const std::string& b) {
  // A name in a folder the run has not held (one that is missing, say) is
  // compared by name: a look that resolves it would be a call of its own,
  // whose failure a comparison cannot report.
  auto held = [this](const std::string& name) {
    return folders_.count(keyOf(splitName(name).folder)) != 0;
  };
  if (!held(a) || !held(b)) return next_.sameFile(a, b);
  SysResult<Placed> first = place(a, false);
  SysResult<Placed> second = place(b, false);
  if (first.failed() || second.failed()) return false;
  return next_.sameFileIn(first.value.folder->handle, first.value.base,
                          second.value.folder->handle, second.value.base);
}

ErrorNumber HeldFolders::rename(const std::string& from, const std::string& to, bool noReplace) {
  SysResult<Placed> source = place(from, false);
  if (source.failed()) return source.error;
  SysResult<Placed> destination = place(to, false);
  if (destination.failed()) return destination.error;
  if (!source.value.folder->identity.sameFileAs(destination.value.folder->identity)) return EXDEV;
  return next_.renameIn(source.value.folder->handle, source.value.base, destination.value.base,
                        noReplace);
}

ErrorNumber HeldFolders::remove(const std::string& name) {
  SysResult<Placed> placed = place(name, false);
  if (placed.failed()) return placed.error;
  return next_.removeIn(placed.value.folder->handle, placed.value.base);
}

// Only the tool's own places are made, by their whole names.
ErrorNumber HeldFolders::makeFolder(const std::string& name) { return next_.makeFolder(name); }

ErrorNumber HeldFolders::syncFolderOf(const std::string& name) {
  SysResult<Placed> placed = place(name, false);
  if (placed.failed()) return placed.error;
  return next_.syncFolder(placed.value.folder->handle);
}

SysResult<Handle> HeldFolders::openFolder(const std::string& name) {
  NameReach reach = reachOf_(joined(name, "."));
  reach.beside = true;  // a folder the run holds already, for a name in it
  SysResult<Folder*> folder = folderFor(name, reach);
  if (folder.failed()) return {kNoHandle, folder.error};
  return next_.openFolderBeneath(folder.value->handle, "");
}

SysResult<std::string> HeldFolders::canonicalPath(const std::string& name) {
  SysResult<Placed> placed = place(name, true);
  // The part past the last folder that exists is taken as written; any
  // other failure is the answer's.
  if (placed.error == ENOENT || placed.error == ENOTDIR) return next_.canonicalPath(name);
  if (placed.failed()) return {std::string(), placed.error};
  std::string path = joined(placed.value.folder->path, placed.value.base);
  if (placed.value.refusesLinks || placed.value.base == ".") return {path, 0};
  SysResult<FileStatus> status = next_.statusIn(placed.value.folder->handle, placed.value.base, false);
  if (status.failed() && status.error != ENOENT) return {std::string(), status.error};
  if (!status.failed() && status.value.link) return next_.canonicalPath(path);
  return {path, 0};
}

SysResult<FileStatus> HeldFolders::status(const std::string& name) {
  SysResult<Placed> placed = place(name, true);
  if (placed.failed()) return {{}, placed.error};
  return next_.statusIn(placed.value.folder->handle, placed.value.base,
                        !placed.value.refusesLinks);
}

}  // namespace welpor
