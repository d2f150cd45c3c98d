#include "run/journal_places.h"

#include <cstdio>
#include <cstdlib>

#include "platform/path_parts.h"
#include "rehearsal/pass_record.h"
#include "run/own_file_names.h"

namespace welpor {
namespace {

constexpr std::size_t kMaxNameLength = 255;

std::string suffixOf(JournalKind kind) {
  return std::string(kind == JournalKind::kInPlace ? kInPlaceJournalSuffix : kCopyJournalSuffix);
}

// A name for `file`'s journal that fits any folder: a digest of its name.
std::string digestName(const std::string& file, JournalKind kind) {
  RunningDigest digest;
  digest.add(file.data(), file.size());
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest.value()));
  std::string name(1, '.');
  name.append(hex).append(suffixOf(kind));
  return name;
}

}  // namespace

std::string perUserFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return std::string(state) + "/welpor";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/state/welpor";
  return {};
}

JournalPlaces journalPlaces(const std::string& file, JournalKind kind) {
  JournalPlaces places;
  // The file's own name tells what the journal is for, where it fits.
  std::string beside(1, '.');
  beside.append(baseOf(file)).append(suffixOf(kind));
  // With the longest suffix a journal's name takes, that of the commit mark.
  if (beside.size() + std::string(kCommitSuffix).size() > kMaxNameLength) {
    beside = digestName(file, kind);
  }
  places.beside = folderOf(file) + "/" + beside;
  std::string folder = perUserFolder();
  if (!folder.empty()) places.perUser = folder + "/" + digestName(file, kind);
  return places;
}

}  // namespace welpor
