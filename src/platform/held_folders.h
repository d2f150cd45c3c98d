// The file system a run sees: every call by name is made through a held
// handle on the name's folder, resolved the first time the run meets that
// folder and kept to the run's end, so that a folder swapped for a link
// afterwards cannot send a later call elsewhere. A name kept beneath a
// folder (the current one, or one the user gave) is resolved beneath a
// handle on it, a link at its last part too, by folder_beneath.h's rule;
// other names (the user's own, the tool's own places) are resolved where
// they lead, once. Calls on handles pass straight through.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/file_system.h"

namespace welpor {

// How the folder of a name is to be found.
struct NameReach {
  // Where the name leads, links and all; else beneath `anchor`.
  bool anywhere = false;
  // The folder, itself found where it leads, that the name is kept
  // beneath: "." for the current folder. The name starts with it.
  std::string anchor = ".";
  // A name the tool makes beside another (a temporary, a journal): its
  // folder is the one held for that other name, however it was found, and
  // a link at its last part is never followed.
  bool beside = false;
};

using ReachOfName = std::function<NameReach(const std::string& name)>;

class HeldFolders final : public FileSystem {
 public:
  // Calls go on to `next`; `reachOf` says how each name is found.
  HeldFolders(FileSystem& next, ReachOfName reachOf);
  ~HeldFolders() override;
  HeldFolders(const HeldFolders&) = delete;
  HeldFolders& operator=(const HeldFolders&) = delete;

  // EXDEV when `name`, kept beneath its anchor, leads above it (through
  // "..", or a link at any of its parts); 0 when it does not, or when its
  // resolution fails as the open of the name would then fail (a missing or
  // unsearchable folder, too many links); otherwise the error that kept it
  // from being told.
  ErrorNumber leadsAbove(const std::string& name);
  // The same, for `name` found as `reach` says rather than as the run's
  // policy does: a check may hold a name to a stricter rule than its opening.
  ErrorNumber leadsAbove(const std::string& name, const NameReach& reach);
  // The first held folder whose name, resolved again as it was, now leads
  // to another folder (or none); "" when every one is where it was.
  std::string firstMovedFolder();

  SysResult<Handle> open(const std::string& name, OpenMode mode, unsigned permissions) override;
  ErrorNumber canCreate(const std::string& name) override;
  bool sameFile(const std::string& a, const std::string& b) override;
  ErrorNumber rename(const std::string& from, const std::string& to, bool noReplace) override;
  ErrorNumber remove(const std::string& name) override;
  ErrorNumber makeFolder(const std::string& name) override;
  ErrorNumber syncFolderOf(const std::string& name) override;
  SysResult<Handle> openFolder(const std::string& name) override;
  SysResult<std::string> canonicalPath(const std::string& name) override;
  SysResult<std::string> pathOf(Handle handle) override { return next_.pathOf(handle); }
  SysResult<FileStatus> status(const std::string& name) override;

  SysResult<Handle> openEmpty() override { return next_.openEmpty(); }
  SysResult<long> read(Handle handle, void* buffer, std::size_t count) override {
    return next_.read(handle, buffer, count);
  }
  SysResult<long> write(Handle handle, const void* buffer, std::size_t count) override {
    return next_.write(handle, buffer, count);
  }
  SysResult<long> copyRange(Handle source, Handle destination, std::size_t count) override {
    return next_.copyRange(source, destination, count);
  }
  SysResult<long> readAt(Handle handle, void* buffer, std::size_t count,
                         std::int64_t offset) override {
    return next_.readAt(handle, buffer, count, offset);
  }
  SysResult<std::int64_t> seek(Handle handle, std::int64_t offset, Whence whence) override {
    return next_.seek(handle, offset, whence);
  }
  SysResult<int> permissions(Handle handle) override { return next_.permissions(handle); }
  SysResult<FileStatus> statusOf(Handle handle) override { return next_.statusOf(handle); }
  ErrorNumber close(Handle handle) override { return next_.close(handle); }
  ErrorNumber lock(Handle handle, bool exclusive, int waitMilliseconds) override {
    return next_.lock(handle, exclusive, waitMilliseconds);
  }
  ErrorNumber sync(Handle handle) override { return next_.sync(handle); }
  SysResult<std::int64_t> nextHole(Handle handle, std::int64_t offset) override {
    return next_.nextHole(handle, offset);
  }
  SysResult<std::int64_t> nextData(Handle handle, std::int64_t offset) override {
    return next_.nextData(handle, offset);
  }
  ErrorNumber truncate(Handle handle, std::int64_t size) override {
    return next_.truncate(handle, size);
  }
  SysResult<std::int64_t> freeSpace(Handle handle) override { return next_.freeSpace(handle); }
  SysResult<Handle> openFolderBeneath(Handle root, const std::string& relativeFolder) override {
    return next_.openFolderBeneath(root, relativeFolder);
  }
  SysResult<Handle> openIn(Handle folder, const std::string& base, OpenMode mode,
                           unsigned permissions) override {
    return next_.openIn(folder, base, mode, permissions);
  }
  ErrorNumber renameIn(Handle folder, const std::string& from, const std::string& to,
                       bool noReplace) override {
    return next_.renameIn(folder, from, to, noReplace);
  }
  ErrorNumber removeIn(Handle folder, const std::string& base) override {
    return next_.removeIn(folder, base);
  }
  ErrorNumber makeFolderIn(Handle folder, const std::string& base, unsigned permissions) override {
    return next_.makeFolderIn(folder, base, permissions);
  }
  ErrorNumber removeFolderIn(Handle folder, const std::string& base) override {
    return next_.removeFolderIn(folder, base);
  }
  SysResult<Handle> openUnnamedIn(Handle folder, unsigned permissions) override {
    return next_.openUnnamedIn(folder, permissions);
  }
  ErrorNumber linkIn(Handle file, Handle folder, const std::string& base) override {
    return next_.linkIn(file, folder, base);
  }
  ErrorNumber syncFolder(Handle folder) override { return next_.syncFolder(folder); }
  SysResult<FileStatus> statusIn(Handle folder, const std::string& base,
                                 bool followLink) override {
    return next_.statusIn(folder, base, followLink);
  }
  SysResult<std::string> readLinkIn(Handle folder, const std::string& base) override {
    return next_.readLinkIn(folder, base);
  }
  ErrorNumber canCreateIn(Handle folder, const std::string& base) override {
    return next_.canCreateIn(folder, base);
  }
  bool sameFileIn(Handle folderA, const std::string& a, Handle folderB,
                  const std::string& b) override {
    return next_.sameFileIn(folderA, a, folderB, b);
  }

 private:
  // A folder the run holds, and how it was found, to find it again.
  struct Folder {
    Handle handle = kNoHandle;
    FileStatus identity;
    std::string path;  // absolute, every link followed
    bool anywhere = false;
    std::optional<std::string> beneath;  // the anchor it was found beneath
  };
  // A name placed in its held folder: its last part (no slash, or "." for
  // the folder itself), and whether links there are refused.
  struct Placed {
    Folder* folder = nullptr;
    std::string key;  // the folder's name, plain
    std::string base;
    bool refusesLinks = false;  // kept beneath, or made beside another
  };

  SysResult<Folder*> folderFor(const std::string& spelled, const NameReach& reach);
  SysResult<Folder*> folderAnywhere(const std::string& key);
  SysResult<Folder*> folderBeneath(const std::string& key, const std::string& anchor);
  SysResult<Folder> described(SysResult<Handle> opened, const std::string& key);
  // `followLastLink`: a link at the last part of a name kept beneath is
  // followed there, by the same rule; every other link at a last part is
  // left to the call.
  SysResult<Placed> place(const std::string& name, bool followLastLink);
  SysResult<Placed> place(const std::string& name, bool followLastLink, const NameReach& reach);
  SysResult<Handle> openBeneath(const Placed& placed, OpenMode mode, unsigned permissions);

  FileSystem& next_;
  ReachOfName reachOf_;
  std::map<std::string, Folder> folders_;  // by the folder's name, plain
};

}  // namespace welpor
