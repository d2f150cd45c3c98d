/*
 * Takes a snapshot of each listed path and words how two snapshots differ. Both sets of marks
 * should come from the same list of paths, since a path found in only one of them is passed over
 * in silence. The report gives one difference per path, the first that change comes to.
 */
#include "sentinels.h"

#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>

namespace welpor::hostile {
namespace {

// The set sorts the names, so another readdir order is no change; a folder that cannot be opened
// gives an empty text.
std::string namesIn(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* listing = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(listing)) names.insert(entry->d_name);
    ::closedir(listing);
  }
  std::string joined;
  for (const std::string& name : names) joined += name + "\n";
  return joined;
}

std::string bytesOf(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

SentinelMark markOf(const std::string& path) {
  struct stat status {};
  SentinelMark mark;
  // lstat looks at a link itself, not at its target, and a path it cannot query keeps the default
  // mark.
  if (::lstat(path.c_str(), &status) != 0) return mark;
  mark.present = true;
  mark.inode = status.st_ino;
  mark.mode = status.st_mode;
  mark.ctimeSeconds = status.st_ctim.tv_sec;
  mark.ctimeNanoseconds = status.st_ctim.tv_nsec;
  if (S_ISDIR(status.st_mode)) mark.bytes = namesIn(path);
  if (S_ISREG(status.st_mode)) mark.bytes = bytesOf(path);
  return mark;
}

// Called only for unequal marks, so when nothing above differs the ctime must. A path that newly
// appears had inode 0 before and reads "another inode".
std::string change(const SentinelMark& before, const SentinelMark& after) {
  if (!after.present) return "gone";
  if (before.inode != after.inode) return "another inode";
  if (before.mode != after.mode) return "another mode";
  if (before.bytes != after.bytes) return "other bytes";
  return "its ctime changed";
}

}  // namespace

SentinelMarks markSentinels(const std::vector<std::string>& paths) {
  SentinelMarks marks;
  for (const std::string& path : paths) marks[path] = markOf(path);
  return marks;
}

std::string touchedSentinels(const SentinelMarks& before, const SentinelMarks& after) {
  std::string touched;
  for (const auto& [path, mark] : before) {
    auto now = after.find(path);
    if (now == after.end() || now->second == mark) continue;
    touched += path + ": " + change(mark, now->second) + "\n";
  }
  return touched;
}

}  // namespace welpor::hostile
