#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system_error.h"

namespace welpor {
namespace {

int openFlags(OpenMode mode) {
  switch (mode) {
    case OpenMode::kReadOnly: return O_RDONLY;
    case OpenMode::kReadWrite: return O_RDWR;
    case OpenMode::kCreateIfMissing: return O_RDWR | O_CREAT;
    case OpenMode::kReadCreateIfMissing: return O_RDONLY | O_CREAT;
    case OpenMode::kCreateOrEmpty: return O_RDWR | O_CREAT | O_TRUNC;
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

std::string folderOf(const std::string& name) {
  std::string::size_type slash = name.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return name.substr(0, slash);
}

class HostFileSystem final : public FileSystem {
 public:
  // Opens without blocking, so that a FIFO nobody writes to cannot keep the
  // tool waiting; the callers then refuse it, since it cannot be sought.
  Handle open(const std::string& name, OpenMode mode, unsigned permissions) override {
    int fd;
    do {
      fd = ::open(name.c_str(), openFlags(mode) | O_CLOEXEC | O_NONBLOCK, permissions);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      setSystemError(errno);
      return fd;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
  }

  Handle openEmpty() override {
    int fd = ::memfd_create("welpor-empty", MFD_CLOEXEC);
    if (fd < 0) setSystemError(errno);
    return fd;
  }

  // Fills the whole count unless the file ends or a call fails, so that a
  // short count always means the end of the file or a recorded error.
  long read(Handle handle, void* buffer, std::size_t count) override {
    char* at = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
      ssize_t n = ::read(handle, at + done, count - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        setSystemError(errno);
        return done > 0 ? static_cast<long>(done) : -1;
      }
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
  }

  long write(Handle handle, const void* buffer, std::size_t count) override {
    const char* at = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
      ssize_t n = ::write(handle, at + done, count - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        setSystemError(n < 0 ? errno : EIO);
        return done > 0 ? static_cast<long>(done) : -1;
      }
      done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
  }

  std::int64_t seek(Handle handle, std::int64_t offset, Whence whence) override {
    off_t at = ::lseek(handle, static_cast<off_t>(offset), whenceFlag(whence));
    if (at < 0) setSystemError(errno);
    return at;
  }

  int permissions(Handle handle) override {
    struct stat st;
    if (::fstat(handle, &st) != 0) {
      setSystemError(errno);
      return -1;
    }
    return static_cast<int>(st.st_mode & 07777);
  }

  int close(Handle handle) override {
    if (::close(handle) != 0) {
      setSystemError(errno);
      return -1;
    }
    return 0;
  }

  bool canCreate(const std::string& name) override {
    struct stat st;
    if (::stat(name.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return fail(EISDIR);
      if (!S_ISREG(st.st_mode)) return fail(EINVAL);
      if (::access(name.c_str(), W_OK) != 0) return fail(errno);
      return true;
    }
    if (errno != ENOENT) return fail(errno);
    if (::access(folderOf(name).c_str(), W_OK | X_OK) != 0) return fail(errno);
    return true;
  }

  bool sameFile(const std::string& a, const std::string& b) override {
    struct stat first;
    struct stat second;
    if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  }

 private:
  static bool fail(int error) {
    setSystemError(error);
    return false;
  }
};

FileSystem* installed = nullptr;

}  // namespace

FileSystem& hostFileSystem() {
  static HostFileSystem host;
  return host;
}

FileSystem& fileSystem() { return installed ? *installed : hostFileSystem(); }

FileSystem* installFileSystem(FileSystem* replacement) {
  FileSystem* previous = installed;
  installed = replacement;
  return previous;
}

}  // namespace welpor
