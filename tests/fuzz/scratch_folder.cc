/*
 * Puts a run's folders and files on the real disk and reads the result back as a map that two
 * moments can be compared by. layOut first empties the folder, then builds it up; snapshot walks
 * the tree through photograph, which picks a reader by each entry's kind and size;
 * describeDifference works on two such maps alone and touches no disk. Failed steps go to
 * harnessFailed, and the code after those calls counts on it not returning.
 */
#include "scratch_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "fuzz_report.h"
#include "support/sparse_contents.h"

namespace welpor::fuzz {
namespace {

// The names are gathered and the folder closed before the caller acts on them, so removeInside
// never deletes from a listing in progress and recursion holds no folder open.
std::vector<std::string> entriesOf(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) harnessFailed("cannot list " + folder);
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name(entry->d_name);
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

void removeInside(const std::string& folder) {
  for (const std::string& name : entriesOf(folder)) {
    std::string path = folder + "/" + name;
    struct stat st;
    // lstat does not follow links: a link to a folder is unlinked below, never entered, so nothing
    // it leads to is removed.
    if (::lstat(path.c_str(), &st) != 0) harnessFailed("cannot look at " + path);
    // A run may leave a folder its owner cannot list or change; the mode is opened up before going
    // in.
    if (S_ISDIR(st.st_mode)) {
      ::chmod(path.c_str(), 0700);
      removeInside(path);
      if (::rmdir(path.c_str()) != 0) harnessFailed("cannot remove " + path);
    } else if (::unlink(path.c_str()) != 0) {
      harnessFailed("cannot remove " + path);
    }
  }
}

std::string readWhole(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) harnessFailed("cannot read " + path);
  std::string bytes;
  char buffer[8192];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) harnessFailed("cannot read " + path);
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

// O_EXCL makes a name that is already there a failure, so two files of one name in a run cannot
// silently overwrite each other.
void writeWhole(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) harnessFailed("cannot create " + path);
  std::string_view rest(bytes);
  while (!rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as a failure too: `rest` would not shrink and the loop would not end.
    if (n <= 0) harnessFailed("cannot write " + path);
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
}

// A file over this is photographed by its blocks with data: a sparse image
// of gigabytes costs what its data does.
constexpr off_t kLargeFile = off_t{64} << 20;

std::string readLarge(const std::string& path, off_t size) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) harnessFailed("cannot read " + path);
  // The size stands before the blocks, since a change in the length of a hole at the end adds no
  // data.
  std::string blocks = "large file of " + std::to_string(size) + " bytes\n", error;
  if (!nonZeroBlocksOfFile(fd, static_cast<std::uint64_t>(size), blocks, error)) {
    harnessFailed("cannot read " + path + ": " + error);
  }
  ::close(fd);
  return blocks;
}

// Its bytes, and again at `againAt`, with a hole before them.
void writeSparse(const std::string& path, const FuzzFile& file) {
  writeWhole(path, file.bytes);
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  // With 3 bytes and againAt 1000, they lie at 0 to 2 and again at 1000 to 1002, and the gap takes
  // no data. The length is set only once the second write was complete.
  bool written = fd >= 0 &&
                 ::pwrite(fd, file.bytes.data(), file.bytes.size(), static_cast<off_t>(file.againAt)) ==
                     static_cast<ssize_t>(file.bytes.size()) &&
                 ::ftruncate(fd, static_cast<off_t>(file.size())) == 0;
  if (fd >= 0) ::close(fd);
  if (!written) harnessFailed("cannot lay out the sparse file " + path);
}

void photograph(const std::string& root, const std::string& relative, Snapshot& into) {
  std::string folder = relative.empty() ? root : root + "/" + relative;
  for (const std::string& name : entriesOf(folder)) {
    // Keys carry no leading slash: `b` at the top, `a/b` inside `a`.
    std::string key = relative.empty() ? name : relative + "/" + name;
    std::string path = root + "/" + key;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) harnessFailed("cannot look at " + path);
    if (S_ISDIR(st.st_mode)) {
      into[key] = {'d', {}};
      photograph(root, key, into);
    } else if (S_ISREG(st.st_mode)) {
      into[key] = {'f', st.st_size > kLargeFile ? readLarge(path, st.st_size) : readWhole(path)};
    } else {
      // Links land here, unfollowed and without their target.
      into[key] = {'o', {}};
    }
  }
}

// Hex of the first 48 bytes at most: "AB" gives `4142 (2 bytes)`; 100 bytes give 96 digits, `...`
// and the full count.
std::string shown(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < bytes.size() && i < 48; ++i) {
    // Unsigned, or a byte from 0x80 up could shift to a negative index.
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    text += kDigits[c >> 4];
    text += kDigits[c & 15];
  }
  if (bytes.size() > 48) text += "...";
  return text + " (" + std::to_string(bytes.size()) + " bytes)";
}

std::string describeEntry(const Entry& entry) {
  if (entry.kind == 'd') return "a folder";
  if (entry.kind == 'o') return "a special file";
  return shown(entry.bytes);
}

}  // namespace

ScratchFolder::ScratchFolder() : folder_({}, "welpor-fuzz") {
  if (!folder_.error().empty()) harnessFailed(folder_.error());
}

void ScratchFolder::layOut(const FuzzRun& run) const {
  removeInside(folder_.path());
  // mkdir makes one level, so a parent must come before its children in run.folders, and all
  // folders before the files.
  for (const std::string& folder : run.folders) {
    std::string path = folder_.path() + "/" + folder;
    if (::mkdir(path.c_str(), 0755) != 0) harnessFailed("cannot make " + path);
  }
  for (const FuzzFile& file : run.files) {
    std::string path = folder_.path() + "/" + file.name;
    if (file.againAt == 0) {
      writeWhole(path, file.bytes);
    } else {
      writeSparse(path, file);
    }
  }
}

Snapshot ScratchFolder::snapshot() const {
  Snapshot result;
  photograph(folder_.path(), "", result);
  return result;
}

// Empty when the two are equal. Removed and changed names are told before created ones: if `a`
// became `b`, only the removal of `a` is reported.
std::string describeDifference(const Snapshot& before, const Snapshot& after) {
  for (const auto& [name, entry] : before) {
    auto found = after.find(name);
    if (found == after.end()) return "'" + name + "' was removed";
    if (found->second.kind != entry.kind || found->second.bytes != entry.bytes) {
      return "'" + name + "' changed\n  before: " + describeEntry(entry) +
             "\n  after:  " + describeEntry(found->second);
    }
  }
  for (const auto& [name, entry] : after) {
    if (before.count(name) == 0) return "'" + name + "' was created: " + describeEntry(entry);
  }
  return {};
}

}  // namespace welpor::fuzz
