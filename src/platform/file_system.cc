#include "platform/file_system.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "platform/folder_beneath.h"
#include "platform/path_parts.h"
#include "platform/read_cache.h"
#include "platform/rename_without_replacing.h"

namespace welpor {
namespace {

int openFlags(OpenMode mode) {
  switch (mode) {
    case OpenMode::kReadOnly: return O_RDONLY;
    case OpenMode::kReadWrite: return O_RDWR;
    case OpenMode::kCreateIfMissing: return O_RDWR | O_CREAT;
    case OpenMode::kReadCreateIfMissing: return O_RDONLY | O_CREAT;
    case OpenMode::kCreateOrEmpty: return O_RDWR | O_CREAT | O_TRUNC;
    case OpenMode::kCreateNew: return O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
    case OpenMode::kReadOnlyNoLink: return O_RDONLY | O_NOFOLLOW;
    case OpenMode::kReadWriteNoLink: return O_RDWR | O_NOFOLLOW;
  }
  return O_RDONLY;
}

int whenceFlag(Whence whence) {
  switch (whence) {
    case Whence::kStart: return SEEK_SET;
    case Whence::kCurrent: return SEEK_CUR;
    case Whence::kEnd: return SEEK_END;
  }
  return SEEK_SET;
}

// Repeats `call(done)`, which moves the bytes after the first `done`, until
// the count is complete, the file ends or a call fails, so that a short count
// always means the end of the file or a recorded error. A write that moves
// nothing is a failure; a read that moves nothing is the end of the file.
template <typename Call>
SysResult<long> moveFully(std::size_t count, bool writing, Call call) {
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = call(done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (n == 0 && writing)) return {static_cast<long>(done), n < 0 ? errno : EIO};
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return {static_cast<long>(done), 0};
}

SysResult<long> readFullyAt(int fd, void* buffer, std::size_t count, std::int64_t offset) {
  char* at = static_cast<char*>(buffer);
  return moveFully(count, false, [&](std::size_t done) {
    return ::pread(fd, at + done, count - done, static_cast<off_t>(offset + done));
  });
}

SysResult<long> writeFullyAt(int fd, const void* buffer, std::size_t count, std::int64_t offset) {
  const char* at = static_cast<const char*>(buffer);
  return moveFully(count, true, [&](std::size_t done) {
    return ::pwrite(fd, at + done, count - done, static_cast<off_t>(offset + done));
  });
}

// What the host keeps for a handle on a regular file: its position, held
// here rather than in the kernel, so that every read and write is one
// positioned call and a seek costs none; and which file it leads to, so
// that a write through any handle reaches the cached block of its file.
struct RegularFile {
  bool kept = false;
  std::int64_t position = 0;
  FileIdentity file;
};

class HostFileSystem final : public FileSystem {
 public:
  SysResult<Handle> open(const std::string& name, OpenMode mode, unsigned permissions) override {
    return openInFolder(AT_FDCWD, name, mode, permissions);
  }

  SysResult<Handle> openIn(Handle folder, const std::string& base, OpenMode mode,
                           unsigned permissions) override {
    return openInFolder(folder, base, mode, permissions);
  }

  SysResult<Handle> openFolder(const std::string& name) override {
    int fd;
    do {
      fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return {kNoHandle, errno};
    return {fd, 0};
  }

  SysResult<Handle> openFolderBeneath(Handle root, const std::string& relativeFolder) override {
    return resolveFolderBeneath(root, relativeFolder);
  }

  ErrorNumber renameIn(Handle folder, const std::string& from, const std::string& to,
                       bool noReplace) override {
    return renameInFolder(folder, from, to, noReplace);
  }

  ErrorNumber removeIn(Handle folder, const std::string& base) override {
    return ::unlinkat(folder, base.c_str(), 0) == 0 ? 0 : errno;
  }

  ErrorNumber makeFolderIn(Handle folder, const std::string& base, unsigned permissions) override {
    return ::mkdirat(folder, base.c_str(), static_cast<mode_t>(permissions)) == 0 ? 0 : errno;
  }

  ErrorNumber removeFolderIn(Handle folder, const std::string& base) override {
    return ::unlinkat(folder, base.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
  }

  ErrorNumber syncFolder(Handle folder) override { return sync(folder); }

  SysResult<FileStatus> statusIn(Handle folder, const std::string& base,
                                 bool followLink) override {
    struct stat st;
    if (::fstatat(folder, base.c_str(), &st, followLink ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
      return {{}, errno};
    }
    return {statusFrom(st), 0};
  }

  SysResult<std::string> readLinkIn(Handle folder, const std::string& base) override {
    std::vector<char> text(256);
    while (true) {
      ssize_t n = ::readlinkat(folder, base.c_str(), text.data(), text.size());
      if (n < 0) return {std::string(), errno};
      if (static_cast<std::size_t>(n) < text.size()) {
        return {std::string(text.data(), static_cast<std::size_t>(n)), 0};
      }
      text.resize(text.size() * 2);  // it may have been cut short
    }
  }

  bool sameFileIn(Handle folderA, const std::string& a, Handle folderB,
                  const std::string& b) override {
    struct stat first;
    struct stat second;
    if (::fstatat(folderA, a.c_str(), &first, 0) != 0) return false;
    if (::fstatat(folderB, b.c_str(), &second, 0) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  }

  ErrorNumber canCreateIn(Handle folder, const std::string& base) override {
    struct stat st;
    if (::fstatat(folder, base.c_str(), &st, 0) == 0) {
      if (S_ISDIR(st.st_mode)) return EISDIR;
      if (!S_ISREG(st.st_mode)) return EINVAL;
      if (::faccessat(folder, base.c_str(), W_OK, 0) != 0) return errno;
    } else if (errno != ENOENT) {
      return errno;
    }
    // A file there is replaced by a new file made beside it.
    if (::faccessat(folder, ".", W_OK | X_OK, 0) != 0) return errno;
    return 0;
  }

  SysResult<Handle> openUnnamedIn(Handle folder, unsigned permissions) override {
    int fd;
    do {
      fd = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, static_cast<mode_t>(permissions));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return {kNoHandle, errno};
    return {fd, 0};
  }

  // Through the process's own view of its handles, which needs no privilege;
  // where that view is not mounted, by the handle itself, which does.
  ErrorNumber linkIn(Handle file, Handle folder, const std::string& base) override {
    std::string own = "/proc/self/fd/" + std::to_string(file);
    if (::linkat(AT_FDCWD, own.c_str(), folder, base.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != ENOENT) return errno;
    return ::linkat(file, "", folder, base.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
  }

  SysResult<Handle> openEmpty() override {
    int fd = ::memfd_create("welpor-empty", MFD_CLOEXEC);
    if (fd < 0) return {kNoHandle, errno};
    // A copy takes its target's permission bits: those of a new file.
    if (::fchmod(fd, 0666) != 0) {
      int error = errno;
      ::close(fd);
      return {kNoHandle, error};
    }
    keep(fd);
    return {fd, 0};
  }

  SysResult<long> read(Handle handle, void* buffer, std::size_t count) override {
    RegularFile* regular = regularFile(handle);
    if (regular == nullptr) return readWhereItStands(handle, buffer, count);
    SysResult<long> n = readRegular(*regular, handle, buffer, count, regular->position);
    regular->position += n.value;
    return n;
  }

  SysResult<long> readAt(Handle handle, void* buffer, std::size_t count,
                         std::int64_t offset) override {
    RegularFile* regular = regularFile(handle);
    if (regular == nullptr) return readFullyAt(handle, buffer, count, offset);
    return readRegular(*regular, handle, buffer, count, offset);
  }

  SysResult<long> write(Handle handle, const void* buffer, std::size_t count) override {
    RegularFile* regular = regularFile(handle);
    if (regular == nullptr) return writeWhereItStands(handle, buffer, count);
    SysResult<long> n = writeFullyAt(handle, buffer, count, regular->position);
    if (n.value > 0) {
      cache_.wrote(regular->file, regular->position, buffer, static_cast<std::size_t>(n.value));
      regular->position += n.value;
    }
    return n;
  }

  // Copies between the positions kept here, which the kernel's own copy
  // then neither reads nor moves; a handle whose position the kernel keeps
  // is refused as copy_file_range refuses devices and FIFOs. The copied
  // bytes reach the cached block of the destination's file only by its
  // being forgotten.
  SysResult<long> copyRange(Handle source, Handle destination, std::size_t count) override {
    RegularFile* from = regularFile(source);
    RegularFile* to = regularFile(destination);
    if (from == nullptr || to == nullptr) return {0, EINVAL};
    loff_t in = from->position;
    loff_t out = to->position;
    SysResult<long> n = moveFully(count, false, [&](std::size_t done) {
      return ::copy_file_range(source, &in, destination, &out, count - done, 0);
    });
    cache_.forget(to->file);
    from->position += n.value;
    to->position += n.value;
    return n;
  }

  SysResult<std::int64_t> seek(Handle handle, std::int64_t offset, Whence whence) override {
    RegularFile* regular = regularFile(handle);
    if (regular == nullptr) {
      off_t at = ::lseek(handle, static_cast<off_t>(offset), whenceFlag(whence));
      if (at < 0) return {-1, errno};
      return {at, 0};
    }
    std::int64_t from = 0;
    if (whence == Whence::kCurrent) from = regular->position;
    if (whence == Whence::kEnd) {
      SysResult<std::int64_t> size = sizeOf(handle);
      if (size.failed()) return size;
      from = size.value;
    }
    std::int64_t at = 0;
    bool overflowed = __builtin_add_overflow(from, offset, &at);
    if (overflowed || at < 0) return {-1, overflowed ? EOVERFLOW : EINVAL};  // what lseek says
    regular->position = at;
    return {at, 0};
  }

  SysResult<int> permissions(Handle handle) override {
    struct stat st;
    if (::fstat(handle, &st) != 0) return {-1, errno};
    return {static_cast<int>(st.st_mode & 07777), 0};
  }

  ErrorNumber close(Handle handle) override {
    if (RegularFile* regular = regularFile(handle)) {
      cache_.forget(regular->file);  // read anew once opened anew: others may change it meanwhile
      regular->kept = false;
    }
    if (::close(handle) != 0) return errno;
    return 0;
  }

  ErrorNumber canCreate(const std::string& name) override {
    if (name.empty()) return ENOENT;  // what open says of it
    struct stat st;
    if (::stat(name.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return EISDIR;
      if (!S_ISREG(st.st_mode)) return EINVAL;
      if (::access(name.c_str(), W_OK) != 0) return errno;
      // It is replaced by a new file made beside it.
      if (::access(folderOf(name).c_str(), W_OK | X_OK) != 0) return errno;
      return 0;
    }
    if (errno != ENOENT) return errno;
    if (::access(folderOf(name).c_str(), W_OK | X_OK) != 0) return errno;
    return 0;
  }

  ErrorNumber lock(Handle handle, bool exclusive, int waitMilliseconds) override {
    static constexpr int kPollMilliseconds = 20;
    int operation = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    for (int waited = 0;; waited += kPollMilliseconds) {
      if (::flock(handle, operation) == 0) return 0;
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK || waited >= waitMilliseconds) return errno;
      ::usleep(kPollMilliseconds * 1000);
    }
  }

  ErrorNumber sync(Handle handle) override {
    int result;
    do {
      result = ::fsync(handle);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
  }

  ErrorNumber rename(const std::string& from, const std::string& to, bool noReplace) override {
    return renameInFolder(AT_FDCWD, from, to, noReplace);
  }

  ErrorNumber remove(const std::string& name) override {
    return ::unlink(name.c_str()) == 0 ? 0 : errno;
  }

  SysResult<std::int64_t> nextHole(Handle handle, std::int64_t offset) override {
    off_t hole = ::lseek(handle, static_cast<off_t>(offset), SEEK_HOLE);
    if (hole < 0) return {-1, errno};
    // The kernel's position moved; the kept one, which every call uses, did not.
    return {hole, 0};
  }

  SysResult<std::int64_t> nextData(Handle handle, std::int64_t offset) override {
    off_t data = ::lseek(handle, static_cast<off_t>(offset), SEEK_DATA);
    if (data < 0) return {-1, errno};
    // The kernel's position moved; the kept one, which every call uses, did not.
    return {data, 0};
  }

  ErrorNumber truncate(Handle handle, std::int64_t size) override {
    if (RegularFile* regular = regularFile(handle)) cache_.forget(regular->file);
    int result;
    do {
      result = ::ftruncate(handle, static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
  }

  SysResult<std::int64_t> freeSpace(Handle handle) override {
    struct statvfs fs;
    if (::fstatvfs(handle, &fs) != 0) return {-1, errno};
    return {static_cast<std::int64_t>(fs.f_bavail) * static_cast<std::int64_t>(fs.f_frsize), 0};
  }

  ErrorNumber makeFolder(const std::string& name) override {
    return ::mkdir(name.c_str(), 0700) == 0 ? 0 : errno;
  }

  ErrorNumber syncFolderOf(const std::string& name) override {
    int fd = ::open(folderOf(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    ErrorNumber error = sync(fd);
    ::close(fd);
    return error;
  }

  SysResult<std::string> canonicalPath(const std::string& name) override {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(name, error);
    if (error) return {std::string(), error.value()};
    std::filesystem::path path = std::filesystem::weakly_canonical(absolute, error);
    if (error) return {std::string(), error.value()};
    return {path.string(), 0};
  }

  SysResult<std::string> pathOf(Handle handle) override {
    std::string link = "/proc/self/fd/" + std::to_string(handle);
    std::vector<char> text(4096);
    ssize_t n = ::readlink(link.c_str(), text.data(), text.size());
    if (n < 0) return {std::string(), errno};
    if (static_cast<std::size_t>(n) == text.size()) return {std::string(), ENAMETOOLONG};
    return {std::string(text.data(), static_cast<std::size_t>(n)), 0};
  }

  SysResult<FileStatus> status(const std::string& name) override {
    struct stat st;
    if (::stat(name.c_str(), &st) != 0) return {{}, errno};
    return {statusFrom(st), 0};
  }

  SysResult<FileStatus> statusOf(Handle handle) override {
    struct stat st;
    if (::fstat(handle, &st) != 0) return {{}, errno};
    return {statusFrom(st), 0};
  }

  bool sameFile(const std::string& a, const std::string& b) override {
    struct stat first;
    struct stat second;
    if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  }

 private:
  // Opens without blocking, so that a FIFO nobody writes to cannot keep the
  // tool waiting; the callers then refuse it, since it cannot be sought.
  SysResult<Handle> openInFolder(int folder, const std::string& name, OpenMode mode,
                                 unsigned permissions) {
    int fd;
    do {
      fd = ::openat(folder, name.c_str(), openFlags(mode) | O_CLOEXEC | O_NONBLOCK, permissions);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return {kNoHandle, errno};
    // Once open, anything but a regular file (which ignores the flag) is
    // read as it would be without it.
    if (!keep(fd)) {
      int flags = ::fcntl(fd, F_GETFL);
      if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return {fd, 0};
  }

  static ErrorNumber renameInFolder(int folder, const std::string& from, const std::string& to,
                                    bool noReplace) {
    if (noReplace) return renameWithoutReplacing(hostNameCalls(), folder, from.c_str(), to.c_str());
    return ::renameat(folder, from.c_str(), folder, to.c_str()) == 0 ? 0 : errno;
  }

  // Reads shorter than this, such as a unit's few bytes or a short slice of
  // a data file, are answered from the cached block where it can: a bundle
  // reads thousands of them a few bytes apart. Longer ones gain nothing from
  // a copy.
  static constexpr std::size_t kSmallRead = 4096;

  // A new handle on a regular file starts at position 0 and is kept here;
  // other handles (devices, terminals) keep the kernel's position.
  // Keeps the position of a regular file, and says whether it is one.
  bool keep(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::size_t index = static_cast<std::size_t>(fd);
    if (index >= regularFiles_.size()) regularFiles_.resize(index + 1);
    RegularFile& regular = regularFiles_[index];
    regular.kept = true;
    regular.position = 0;
    regular.file = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    cache_.forget(regular.file);  // an open may have emptied it
    return true;
  }

  RegularFile* regularFile(Handle handle) {
    if (handle < 0 || static_cast<std::size_t>(handle) >= regularFiles_.size()) return nullptr;
    RegularFile& regular = regularFiles_[static_cast<std::size_t>(handle)];
    return regular.kept ? &regular : nullptr;
  }

  static FileStatus statusFrom(const struct stat& st) {
    FileStatus status;
    status.device = static_cast<std::uint64_t>(st.st_dev);
    status.inode = static_cast<std::uint64_t>(st.st_ino);
    status.size = st.st_size;
    status.owner = static_cast<std::uint32_t>(st.st_uid);
    status.modifiedNanoseconds =
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    status.changedNanoseconds =
        static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    status.regular = S_ISREG(st.st_mode);
    status.folder = S_ISDIR(st.st_mode);
    status.characterDevice = S_ISCHR(st.st_mode);
    status.link = S_ISLNK(st.st_mode);
    return status;
  }

  static SysResult<std::int64_t> sizeOf(Handle handle) {
    struct stat st;
    if (::fstat(handle, &st) != 0) return {-1, errno};
    return {st.st_size, 0};
  }

  // A small read that the cached block holds costs no call. Otherwise, near
  // the file's last miss, the block around it is read first (a failure there is not reported); when
  // that block does not hold all of the read (the file ends, or the block's
  // read failed), the read is made directly, so that it comes up short or
  // fails just as it would have anyway.
  SysResult<long> readRegular(const RegularFile& regular, Handle handle, void* buffer,
                              std::size_t count, std::int64_t offset) {
    if (count >= kSmallRead) return readFullyAt(handle, buffer, count, offset);
    if (cache_.lookup(regular.file, offset, buffer, count)) return {static_cast<long>(count), 0};
    if (!cache_.fillsFor(regular.file, offset)) return readFullyAt(handle, buffer, count, offset);
    std::int64_t start = ReadCache::blockStart(offset);
    ssize_t n;
    do {
      // One call: a block that comes up short only holds less.
      n = ::pread(handle, cache_.block(regular.file), ReadCache::kBlockSize, static_cast<off_t>(start));
    } while (n < 0 && errno == EINTR);
    if (n >= 0) cache_.filled(regular.file, start, static_cast<std::size_t>(n));
    if (cache_.lookup(regular.file, offset, buffer, count)) return {static_cast<long>(count), 0};
    return readFullyAt(handle, buffer, count, offset);
  }

  // For devices and FIFOs, whose position the kernel keeps.
  static SysResult<long> readWhereItStands(Handle handle, void* buffer, std::size_t count) {
    char* at = static_cast<char*>(buffer);
    return moveFully(count, false,
                     [&](std::size_t done) { return ::read(handle, at + done, count - done); });
  }

  static SysResult<long> writeWhereItStands(Handle handle, const void* buffer, std::size_t count) {
    const char* at = static_cast<const char*>(buffer);
    return moveFully(count, true,
                     [&](std::size_t done) { return ::write(handle, at + done, count - done); });
  }

  std::vector<RegularFile> regularFiles_;  // by handle
  ReadCache cache_;
};

// Constant-initialized, so that reaching it costs no check of a guard.
constinit HostFileSystem host;
FileSystem* installed = nullptr;

}  // namespace

FileSystem& hostFileSystem() { return host; }

std::uint32_t currentUserId() { return static_cast<std::uint32_t>(::geteuid()); }

FileSystem& fileSystem() { return installed ? *installed : hostFileSystem(); }

FileSystem* installFileSystem(FileSystem* replacement) {
  FileSystem* previous = installed;
  installed = replacement;
  return previous;
}

}  // namespace welpor
