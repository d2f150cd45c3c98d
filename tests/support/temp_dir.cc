/*
 * Makes a uniquely named folder and removes it again. path_ is set only once the folder exists and
 * cleared by remove(), so an empty path_ means there is nothing to delete, and the destructor can
 * follow an explicit remove().
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace welpor {
namespace {

namespace fs = std::filesystem;

fs::path temporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? fs::path(tmp) : fs::path("/tmp");
}

// A run may leave folders without write or search permission behind.
void allowRemoval(const std::string& root) {
  std::error_code ignored;
  // The root comes first because the iterator must open it; below, each folder gets its
  // permissions before increment() descends into it.
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::recursive_directory_iterator items(root, fs::directory_options::skip_permission_denied,
                                         ignored);
  for (; !ignored && items != fs::recursive_directory_iterator(); items.increment(ignored)) {
    // Looks at the entry itself, not through a link, since fs::permissions would follow a link and
    // change a folder outside the root.
    if (items->symlink_status(ignored).type() == fs::file_type::directory) {
      fs::permissions(items->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
}

}  // namespace

TempDir::TempDir(const std::string& base, const std::string& prefix) {
  fs::path folder = base.empty() ? temporaryFolder() : fs::path(base);
  std::string pattern = (folder / (prefix + "-XXXXXX")).string();
  // mkdtemp replaces the six X in place, so pattern holds the real name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    error_ = "cannot make a folder like " + pattern + ": " + std::strerror(errno);
    return;
  }
  path_ = pattern;
}

TempDir::~TempDir() { remove(); }

std::string TempDir::remove() {
  if (path_.empty()) return {};
  allowRemoval(path_);
  std::error_code error;
  fs::remove_all(path_, error);
  std::string folder = path_;
  // Cleared even when removal failed, so the destructor does not try again.
  path_.clear();
  if (error) return "cannot remove " + folder + ": " + error.message();
  return {};
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A file that cannot be opened reads as an empty string.
std::string TempDir::read(const std::string& name) const {
  std::ifstream in(file(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TempDir::exists(const std::string& name) const { return fs::exists(file(name)); }

std::set<std::string> TempDir::names() const {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_)) names.insert(entry.path().filename().string());
  return names;
}

}  // namespace welpor
