/*
 * Makes a uniquely named folder and deletes it on remove() or, at the latest, in the destructor.
 * An empty path_ means there is nothing to delete, be it that the folder was never made or that
 * remove() has already run.
 */
#include "temp_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace welpor::e2e {
namespace {

namespace fs = std::filesystem;

// A run may leave folders without write or search permission behind.
void allowRemoval(const std::string& root) {
  std::error_code ignored;
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::recursive_directory_iterator items(root, fs::directory_options::skip_permission_denied,
                                         ignored);
  for (; !ignored && items != fs::recursive_directory_iterator(); items.increment(ignored)) {
    // The iterator enters a folder only at the next increment, so the permission added here comes
    // in time. symlink_status keeps links to folders untouched.
    if (items->symlink_status(ignored).type() == fs::file_type::directory) {
      fs::permissions(items->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
}

}  // namespace

TempFolder::TempFolder(const std::string& base) {
  fs::path folder = base;
  if (folder.empty()) {
    std::error_code error;
    folder = fs::temp_directory_path(error);
    if (error) folder = "/tmp";
  }
  std::string pattern = (folder / "welpor-e2e-XXXXXX").string();
  // mkdtemp replaces the X's in place, so `pattern` then holds the real path.
  if (::mkdtemp(pattern.data()) == nullptr) {
    error_ = "cannot make a folder like " + pattern + ": " + std::strerror(errno);
    return;
  }
  path_ = pattern;
}

TempFolder::~TempFolder() { remove(); }

std::string TempFolder::remove() {
  if (path_.empty()) return {};
  allowRemoval(path_);
  std::error_code error;
  fs::remove_all(path_, error);
  std::string folder = path_;
  // Cleared even after a failure, so the destructor does not try again.
  path_.clear();
  if (error) return "cannot remove " + folder + ": " + error.message();
  return {};
}

}  // namespace welpor::e2e
