#include "platform/rename_without_replacing.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace welpor {
namespace {

ErrorNumber errorOf(int result) { return result == 0 ? 0 : errno; }

ErrorNumber hostRenameNoReplace(int folder, const char* from, const char* to) {
  return errorOf(::renameat2(folder, from, folder, to, RENAME_NOREPLACE));
}
ErrorNumber hostLink(int folder, const char* from, const char* to) {
  return errorOf(::linkat(folder, from, folder, to, 0));
}
ErrorNumber hostRemove(int folder, const char* name) { return errorOf(::unlinkat(folder, name, 0)); }
ErrorNumber hostExists(int folder, const char* name) {
  struct stat st;
  return errorOf(::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW));
}
ErrorNumber hostRename(int folder, const char* from, const char* to) {
  return errorOf(::renameat(folder, from, folder, to));
}

constexpr NameCalls kHostCalls = {hostRenameNoReplace, hostLink, hostRemove, hostExists, hostRename};

// What renameat2 says where the kernel or the file system lacks the flag.
bool noReplaceLacking(ErrorNumber error) { return error == EINVAL || error == ENOSYS; }

// What link() says where the file system keeps no second names.
bool linksLacking(ErrorNumber error) {
  return error == EPERM || error == EOPNOTSUPP || error == ENOSYS;
}

ErrorNumber renameAfterLooking(const NameCalls& calls, int folder, const char* from,
                               const char* to) {
  ErrorNumber looked = calls.exists(folder, to);
  if (looked == 0) return EEXIST;
  if (looked != ENOENT) return looked;
  return calls.rename(folder, from, to);
}

}  // namespace

const NameCalls& hostNameCalls() { return kHostCalls; }

ErrorNumber renameWithoutReplacing(const NameCalls& calls, int folder, const char* from,
                                   const char* to) {
  ErrorNumber renamed = calls.renameNoReplace(folder, from, to);
  if (!noReplaceLacking(renamed)) return renamed;
  ErrorNumber linked = calls.link(folder, from, to);
  if (linksLacking(linked)) return renameAfterLooking(calls, folder, from, to);
  if (linked != 0) return linked;
  ErrorNumber removed = calls.remove(folder, from);
  if (removed == 0) return 0;
  // The file under both names would leave the old one behind: the new name,
  // just made and so no one else's, goes again.
  calls.remove(folder, to);
  return removed;
}

}  // namespace welpor
