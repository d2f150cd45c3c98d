#include "folder_snapshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "difference_report.h"

namespace welpor::e2e {
namespace {

namespace fs = std::filesystem;

EntryType typeOf(fs::file_type type) {
  switch (type) {
    case fs::file_type::regular: return EntryType::file;
    case fs::file_type::directory: return EntryType::directory;
    case fs::file_type::fifo: return EntryType::fifo;
    case fs::file_type::symlink: return EntryType::symlink;
    default: return EntryType::other;
  }
}

ErrorOr<FolderEntry> readEntry(const fs::directory_entry& item) {
  std::error_code error;
  FolderEntry entry{typeOf(item.symlink_status(error).type()), {}};
  if (error) return failure<FolderEntry>(item.path().string() + ": " + error.message());
  if (entry.type == EntryType::file) {
    auto bytes = readWholeFile(item.path().string());
    if (!bytes.ok()) return failure<FolderEntry>(bytes.error);
    entry.bytes = std::move(bytes.value);
  } else if (entry.type == EntryType::symlink) {
    entry.bytes = fs::read_symlink(item.path(), error).string();
    if (error) return failure<FolderEntry>(item.path().string() + ": " + error.message());
  }
  return success(std::move(entry));
}

}  // namespace

ErrorOr<std::string> readWholeFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return failure<std::string>("cannot read " + path + ": " + std::strerror(errno));
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      int readError = count < 0 ? errno : 0;
      ::close(fd);
      if (readError != 0) {
        return failure<std::string>("cannot read " + path + ": " + std::strerror(readError));
      }
      return success(std::move(bytes));
    }
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
}

ErrorOr<FolderSnapshot> takeSnapshot(const std::string& root) {
  FolderSnapshot snapshot;
  std::error_code error;
  fs::recursive_directory_iterator items(root, fs::directory_options::none, error);
  for (; !error && items != fs::recursive_directory_iterator(); items.increment(error)) {
    auto entry = readEntry(*items);
    if (!entry.ok()) return failure<FolderSnapshot>(entry.error);
    std::string name = items->path().lexically_relative(root).generic_string();
    snapshot.emplace(std::move(name), std::move(entry.value));
  }
  if (error) return failure<FolderSnapshot>("cannot list " + root + ": " + error.message());
  return success(std::move(snapshot));
}

std::string describeEntry(const FolderEntry& entry) {
  switch (entry.type) {
    case EntryType::file: return "a file of " + countOfBytes(entry.bytes.size());
    case EntryType::directory: return "a folder";
    case EntryType::fifo: return "a FIFO";
    case EntryType::symlink: return "a symbolic link to '" + entry.bytes + "'";
    case EntryType::other: break;
  }
  return "an entry of an unusual type";
}

}  // namespace welpor::e2e
