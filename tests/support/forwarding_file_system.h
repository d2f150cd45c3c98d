// A file system for tests that passes every call on to another (the host's,
// unless next() says otherwise), so that a test double overrides only the
// calls it changes and a new call of the interface is forwarded here once.
#pragma once

#include "platform/file_system.h"

namespace welpor {

// Hands each call, arguments and result unchanged, to the method of the same name on the object
// that next() returns, and keeps no state of its own. next() is virtual and asked anew on each
// call, so a subclass can change one method, or redirect them all by overriding next(). The object
// returned must be another one: returning *this would recurse without end. Handles pass through
// untranslated, so one obtained from one target has to go back to a target that knows it. Calls
// the target makes on itself do not come back through this class.
class ForwardingFileSystem : public FileSystem {
 public:
  // An override here does not see files opened through openEmpty, openIn or openUnnamedIn, since
  // each goes straight to its own counterpart; a double that must catch every opened file
  // overrides those too.
  SysResult<Handle> open(const std::string& name, OpenMode mode, unsigned permissions) override {
    return next().open(name, mode, permissions);
  }
  SysResult<Handle> openEmpty() override { return next().openEmpty(); }
  // A count smaller than asked for is returned as it came, with no second call to fill the buffer,
  // so a double can inject short reads by overriding this.
  SysResult<long> read(Handle handle, void* buffer, std::size_t count) override {
    return next().read(handle, buffer, count);
  }
  SysResult<long> write(Handle handle, const void* buffer, std::size_t count) override {
    return next().write(handle, buffer, count);
  }
  // Bytes moved this way never pass through read or write of this class, so a double that counts
  // or fails writes has to override this as well. Source comes before destination; both are
  // handles, so a swap would still compile.
  SysResult<long> copyRange(Handle source, Handle destination, std::size_t count) override {
    return next().copyRange(source, destination, count);
  }
  // Takes its offset as an argument, so a double that overrides only read or seek does not affect
  // it.
  SysResult<long> readAt(Handle handle, void* buffer, std::size_t count,
                         std::int64_t offset) override {
    return next().readAt(handle, buffer, count, offset);
  }
  SysResult<std::int64_t> seek(Handle handle, std::int64_t offset, Whence whence) override {
    return next().seek(handle, offset, whence);
  }
  SysResult<int> permissions(Handle handle) override { return next().permissions(handle); }
  ErrorNumber close(Handle handle) override { return next().close(handle); }
  ErrorNumber canCreate(const std::string& name) override { return next().canCreate(name); }
  bool sameFile(const std::string& a, const std::string& b) override { return next().sameFile(a, b); }
  ErrorNumber lock(Handle handle, bool exclusive, int waitMilliseconds) override {
    return next().lock(handle, exclusive, waitMilliseconds);
  }
  ErrorNumber sync(Handle handle) override { return next().sync(handle); }
  // The noReplace flag is only handed on; no check for an existing target is made here. renameIn
  // is a separate path, so a double that fails renames needs both.
  ErrorNumber rename(const std::string& from, const std::string& to, bool noReplace) override {
    return next().rename(from, to, noReplace);
  }
  ErrorNumber remove(const std::string& name) override { return next().remove(name); }
  SysResult<std::int64_t> nextHole(Handle handle, std::int64_t offset) override {
    return next().nextHole(handle, offset);
  }
  SysResult<std::int64_t> nextData(Handle handle, std::int64_t offset) override {
    return next().nextData(handle, offset);
  }
  ErrorNumber truncate(Handle handle, std::int64_t size) override {
    return next().truncate(handle, size);
  }
  SysResult<std::int64_t> freeSpace(Handle handle) override { return next().freeSpace(handle); }
  SysResult<std::string> pathOf(Handle handle) override { return next().pathOf(handle); }
  ErrorNumber makeFolder(const std::string& name) override { return next().makeFolder(name); }
  ErrorNumber syncFolderOf(const std::string& name) override { return next().syncFolderOf(name); }
  SysResult<Handle> openFolder(const std::string& name) override { return next().openFolder(name); }
  // The relative name is not examined here; whatever keeps the lookup beneath root is up to
  // next().
  SysResult<Handle> openFolderBeneath(Handle root, const std::string& relativeFolder) override {
    return next().openFolderBeneath(root, relativeFolder);
  }
  SysResult<Handle> openIn(Handle folder, const std::string& base, OpenMode mode,
                           unsigned permissions) override {
    return next().openIn(folder, base, mode, permissions);
  }
  ErrorNumber renameIn(Handle folder, const std::string& from, const std::string& to,
                       bool noReplace) override {
    return next().renameIn(folder, from, to, noReplace);
  }
  ErrorNumber removeIn(Handle folder, const std::string& base) override {
    return next().removeIn(folder, base);
  }
  ErrorNumber makeFolderIn(Handle folder, const std::string& base, unsigned permissions) override {
    return next().makeFolderIn(folder, base, permissions);
  }
  ErrorNumber removeFolderIn(Handle folder, const std::string& base) override {
    return next().removeFolderIn(folder, base);
  }
  SysResult<Handle> openUnnamedIn(Handle folder, unsigned permissions) override {
    return next().openUnnamedIn(folder, permissions);
  }
  // The file handle comes first and the folder handle second; they share a type, so the compiler
  // would not notice them exchanged.
  ErrorNumber linkIn(Handle file, Handle folder, const std::string& base) override {
    return next().linkIn(file, folder, base);
  }
  ErrorNumber syncFolder(Handle folder) override { return next().syncFolder(folder); }
  SysResult<FileStatus> statusIn(Handle folder, const std::string& base,
                                 bool followLink) override {
    return next().statusIn(folder, base, followLink);
  }
  SysResult<std::string> readLinkIn(Handle folder, const std::string& base) override {
    return next().readLinkIn(folder, base);
  }
  ErrorNumber canCreateIn(Handle folder, const std::string& base) override {
    return next().canCreateIn(folder, base);
  }
  // Each name belongs to the folder handle just before it: a to folderA, b to folderB.
  bool sameFileIn(Handle folderA, const std::string& a, Handle folderB,
                  const std::string& b) override {
    return next().sameFileIn(folderA, a, folderB, b);
  }
  SysResult<std::string> canonicalPath(const std::string& name) override {
    return next().canonicalPath(name);
  }
  SysResult<FileStatus> status(const std::string& name) override { return next().status(name); }
  SysResult<FileStatus> statusOf(Handle handle) override { return next().statusOf(handle); }

 protected:
  // Where each call goes on to.
  virtual FileSystem& next() { return hostFileSystem(); }
};

}  // namespace welpor
