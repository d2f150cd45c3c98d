// Files and folders of another user that no trial may touch: each is known
// by its name, inode, mode, ctime and bytes (a folder's bytes are the names
// in it), taken before a trial and compared after it.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace welpor::hostile {

struct SentinelMark {
  bool present = false;
  unsigned long long inode = 0;
  unsigned mode = 0;
  long long ctimeSeconds = 0;
  long ctimeNanoseconds = 0;
  std::string bytes;

  bool operator==(const SentinelMark&) const = default;
};

using SentinelMarks = std::map<std::string, SentinelMark>;

SentinelMarks markSentinels(const std::vector<std::string>& paths);

// What changed from `before` to `after`, one sentinel a line; empty when nothing did.
std::string touchedSentinels(const SentinelMarks& before, const SentinelMarks& after);

}  // namespace welpor::hostile
