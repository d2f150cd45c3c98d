/*
 * Walks a folder tree and records each regular file and folder under its name relative to the top.
 * listFolder checks the top and starts listInto, which calls itself for each subfolder and adds to
 * one shared listing. The first problem ends the walk and is handed up through every level, so a
 * caller gets a full listing or none.
 */
#include "diff/folder_listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace welpor::diff {

namespace {

struct FolderCloser {
  void operator()(DIR* folder) const { ::closedir(folder); }
};

// Lists `relative` (empty for the top) into `listing`, depth first.
std::optional<Problem> listInto(const std::string& top, const std::string& relative,
                                FolderListing& listing) {
  std::string path = relative.empty() ? top : top + "/" + relative;
  std::unique_ptr<DIR, FolderCloser> folder(::opendir(path.c_str()));
  if (!folder) return systemProblem(ProblemKind::kCannotOpen, path);
  // Subfolders wait here until this folder is closed, so a deep tree holds only one directory
  // stream open at a time.
  std::vector<std::string> subfolders;
  for (;;) {
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    dirent* entry = ::readdir(folder.get());
    if (entry == nullptr) {
      if (errno != 0) return systemProblem(ProblemKind::kCannotRead, path);
      break;
    }
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string entryRelative = relative.empty() ? name : relative + "/" + name;
    struct stat status {};
    // lstat does not follow links, so a link fails both tests below and is reported, and a link
    // cycle cannot trap the walk.
    if (::lstat((top + "/" + entryRelative).c_str(), &status) != 0)
      return systemProblem(ProblemKind::kCannotRead, top + "/" + entryRelative);
    if (S_ISDIR(status.st_mode)) {
      listing[entryRelative] = EntryKind::kFolder;
      subfolders.push_back(entryRelative);
    } else if (S_ISREG(status.st_mode)) {
      listing[entryRelative] = EntryKind::kFile;
    } else {
      return Problem{ProblemKind::kNotARegularFile, top + "/" + entryRelative, ""};
    }
  }
  folder.reset();
  for (const std::string& subfolder : subfolders)
    if (std::optional<Problem> problem = listInto(top, subfolder, listing)) return problem;
  return std::nullopt;
}

}  // namespace

Outcome<FolderListing> listFolder(const std::string& top) {
  struct stat status {};
  // Unlike the entries, the top itself may be a link to a folder, since stat follows it.
  if (::stat(top.c_str(), &status) != 0)
    return {std::nullopt, systemProblem(ProblemKind::kCannotOpen, top)};
  if (!S_ISDIR(status.st_mode)) return {std::nullopt, {ProblemKind::kNotAFolder, top, ""}};
  FolderListing listing;
  if (std::optional<Problem> problem = listInto(top, "", listing)) return {std::nullopt, *problem};
  return {std::move(listing), {}};
}

}  // namespace welpor::diff
