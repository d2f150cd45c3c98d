#include "platform/folder_beneath.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <deque>
#include <vector>

#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#else
struct open_how {
  std::uint64_t flags;
  std::uint64_t mode;
  std::uint64_t resolve;
};
#define RESOLVE_NO_MAGICLINKS 0x02
#define RESOLVE_BENEATH 0x08
#endif

namespace welpor {
namespace {

// The kernel's own bound on the links of one resolution.
constexpr int kMostLinks = 40;
// How often openat2 is asked again when a rename anywhere on the host made
// it give up on a `..`, which it does rather than risk leading above.
constexpr int kTriesAfterARename = 16;

// The components still to walk, "" and "." left out, as they lead nowhere.
void putInFront(std::deque<std::string>& left, const std::string& name) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  while (start <= name.size()) {
    std::string::size_type slash = name.find('/', start);
    if (slash == std::string::npos) slash = name.size();
    std::string part = name.substr(start, slash - start);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    start = slash + 1;
  }
  left.insert(left.begin(), parts.begin(), parts.end());
}

// The handles of the folders the walk has entered, beneath the held one it
// started from (which it does not own): a `..` goes back to the last.
class FolderTrail {
 public:
  explicit FolderTrail(Handle root) : root_(root) {}
  ~FolderTrail() {
    for (Handle folder : entered_) ::close(folder);
  }
  FolderTrail(const FolderTrail&) = delete;
  FolderTrail& operator=(const FolderTrail&) = delete;

  Handle here() const { return entered_.empty() ? root_ : entered_.back(); }
  void enter(Handle folder) { entered_.push_back(folder); }
  // False at the held folder itself: there is no going above it.
  bool goBack() {
    if (entered_.empty()) return false;
    ::close(entered_.back());
    entered_.pop_back();
    return true;
  }

 private:
  Handle root_;
  std::vector<Handle> entered_;
};

// A handle that only names a folder, enough to look names up from; a link
// at `name` is not followed, so it fails (ENOTDIR or ELOOP).
SysResult<Handle> enterFolder(Handle folder, const std::string& name) {
  int fd;
  do {
    fd = ::openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {kNoHandle, errno};
  return {fd, 0};
}

// What the link `name` says, when the failure `failed` of entering it may
// mean it is one; else that failure.
SysResult<std::string> linkTarget(Handle folder, const std::string& name, ErrorNumber failed) {
  if (failed != ENOTDIR && failed != ELOOP) return {std::string(), failed};
  char target[4096];
  ssize_t n = ::readlinkat(folder, name.c_str(), target, sizeof target);
  if (n < 0) return {std::string(), errno == EINVAL ? failed : errno};  // EINVAL: no link
  if (static_cast<std::size_t>(n) == sizeof target) return {std::string(), ENAMETOOLONG};
  if (n == 0) return {std::string(), ENOENT};  // what the kernel says of an empty link
  return {std::string(target, static_cast<std::size_t>(n)), 0};
}

SysResult<Handle> openForReading(Handle folder) {
  int fd;
  do {
    fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {kNoHandle, errno};
  return {fd, 0};
}

}  // namespace

SysResult<Handle> openFolderBeneathByKernel(Handle root, const std::string& relativeFolder) {
#ifdef SYS_openat2
  struct open_how how = {};
  how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const char* name = relativeFolder.empty() ? "." : relativeFolder.c_str();
  long fd;
  int tries = 0;
  do {
    fd = ::syscall(SYS_openat2, root, name, &how, sizeof how);
  } while (fd < 0 && (errno == EINTR || (errno == EAGAIN && ++tries < kTriesAfterARename)));
  if (fd < 0) return {kNoHandle, errno};
  return {static_cast<Handle>(fd), 0};
#else
  (void)root;
  (void)relativeFolder;
  return {kNoHandle, ENOSYS};
#endif
}

SysResult<Handle> openFolderBeneathByWalk(Handle root, const std::string& relativeFolder) {
  if (!relativeFolder.empty() && relativeFolder[0] == '/') return {kNoHandle, EXDEV};
  std::deque<std::string> left;
  putInFront(left, relativeFolder);
  FolderTrail trail(root);
  int links = 0;
  while (!left.empty()) {
    std::string part = std::move(left.front());
    left.pop_front();
    if (part == "..") {
      if (!trail.goBack()) return {kNoHandle, EXDEV};
      continue;
    }
    SysResult<Handle> entered = enterFolder(trail.here(), part);
    if (!entered.failed()) {
      trail.enter(entered.value);
      continue;
    }
    SysResult<std::string> link = linkTarget(trail.here(), part, entered.error);
    if (link.failed()) return {kNoHandle, link.error};
    if (++links > kMostLinks) return {kNoHandle, ELOOP};
    if (link.value[0] == '/') return {kNoHandle, EXDEV};
    putInFront(left, link.value);
  }
  return openForReading(trail.here());
}

bool kernelCannotResolveBeneath(ErrorNumber error) {
  return error == ENOSYS || error == EPERM || error == E2BIG || error == EAGAIN;
}

SysResult<Handle> resolveFolderBeneath(Handle root, const std::string& relativeFolder,
                                       FolderResolution kernel) {
  SysResult<Handle> opened = kernel(root, relativeFolder);
  if (!opened.failed() || !kernelCannotResolveBeneath(opened.error)) return opened;
  return openFolderBeneathByWalk(root, relativeFolder);
}

}  // namespace welpor
