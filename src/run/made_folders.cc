#include "run/made_folders.h"

#include <algorithm>
#include <cerrno>

#include "core/diagnostic_stream.h"
#include "platform/file_handle.h"
#include "platform/path_parts.h"
#include "platform/signal_cleanup.h"
#include "rehearsal/pass_record.h"
#include "rehearsal/rehearsal.h"
#include "run/own_file_names.h"

namespace welpor {
namespace {

constexpr unsigned kFolderPermissions = 0777;  // before the umask, as mkdir makes one

bool planned(const PassRecord& record, const std::string& plain) {
  return std::find(record.foldersToMake.begin(), record.foldersToMake.end(), plain) !=
         record.foldersToMake.end();
}

// The root and the current folder are always there.
bool isTop(const std::string& folder) { return folder == "." || folder == "/" || folder.empty(); }

// The folders of `folder` that are missing and not planned yet, the
// outermost first, with the error that keeps them from being made, if any:
// a part that is a file (or that the run reads or makes as one), a missing
// "..", a name of the tool's own form, or a folder that cannot be written.
ErrorNumber missingFolders(PatchJob& job, const std::string& folder,
                           std::vector<std::string>& missing) {
  const RunState& run = job.run;
  const PassRecord& record = firstPassOf(run);
  std::string at = plainPath(folder);
  while (!isTop(at) && !planned(record, at)) {
    if (ErrorNumber error = throughCreatedTarget(run, at + "/")) return error;
    SysResult<FileStatus> status = fileSystem().status(at);
    if (!status.failed()) {
      if (!status.value.folder) return ENOTDIR;
      break;
    }
    if (status.error != ENOENT) return status.error;
    if (baseOf(at) == "..") return ENOENT;
    // A folder named as the tool's own files would be taken for one of a
    // run's journals or temporaries.
    if (hasOwnFileForm(at)) return EINVAL;
    // A section before this one reads it as a file, empty, or makes it as
    // its copy.
    if (readAsMissingFile(run, at) || copyMadeEarlier(job.pass, at)) return ENOTDIR;
    missing.insert(missing.begin(), at);
    at = folderOf(at);
  }
  // The outermost is made in a folder that is there, or planned.
  if (missing.empty() || planned(record, folderOf(missing.front()))) return 0;
  return fileSystem().canCreate(missing.front());
}

// A name that ends in "/", ".", or ".." names a folder, never a file.
bool namesAFolder(const std::string& name) {
  std::string base = baseOf(name);
  return base.empty() || base == "." || base == "..";
}

}  // namespace

ErrorNumber canCreateMakingFolders(PatchJob& job, const std::string& name) {
  PassRecord& record = firstPassOf(job.run);
  if (planned(record, plainPath(name))) return EISDIR;
  if (planned(record, plainPath(folderOf(name)))) return namesAFolder(name) ? EISDIR : 0;
  ErrorNumber error = fileSystem().canCreate(name);
  if (error != ENOENT || !job.options.makeFolders) return error;
  if (namesAFolder(name)) return EISDIR;
  std::vector<std::string> missing;
  if (ErrorNumber cannot = missingFolders(job, folderOf(name), missing)) return cannot;
  if (missing.empty()) return error;
  record.foldersToMake.insert(record.foldersToMake.end(), missing.begin(), missing.end());
  return 0;
}

SysResult<std::vector<MadeFolder>> foldersToMake(const std::vector<std::string>& planned) {
  std::vector<MadeFolder> folders;
  for (const std::string& name : planned) {
    SysResult<std::string> whole = fileSystem().canonicalPath(name);
    if (whole.failed()) return {{}, whole.error};
    folders.push_back({name, whole.value, false, nullptr});
  }
  return {std::move(folders), 0};
}

ErrorNumber refusePlannedFolder(const RunState& run, const std::string& name) {
  return planned(firstPassOf(run), plainPath(name)) ? EISDIR : 0;
}

namespace {

ErrorNumber makeOne(MadeFolder& folder, bool sync) {
  FileSystem& files = fileSystem();
  SysResult<Handle> opened = files.openFolder(folderOf(folder.name));
  if (opened.failed()) return opened.error;
  auto parent = std::make_shared<FileHandle>(opened.value, false);
  std::string base = baseOf(folder.name);
  {
    // Made and remembered at once: a signal in between would leave it.
    SignalsHeld held;
    ErrorNumber error = files.makeFolderIn(parent->get(), base, kFolderPermissions);
    if (error == EEXIST) {
      SysResult<FileStatus> there = files.statusIn(parent->get(), base, false);
      return !there.failed() && there.value.folder ? 0 : EEXIST;
    }
    if (error != 0) return error;
    if (!rememberFolderMade(folder.name, parent->get())) {
      files.removeFolderIn(parent->get(), base);
      return EMFILE;
    }
    folder.made = true;
    folder.parent = parent;
  }
  // What the run writes in it is found only through its name.
  return sync ? files.syncFolder(parent->get()) : 0;
}

bool aboveAny(const std::string& folder, const std::vector<std::string>& files) {
  std::string through = folder + "/";
  return std::any_of(files.begin(), files.end(),
                     [&](const std::string& file) { return file.starts_with(through); });
}

}  // namespace

ErrorNumber makeFolders(std::vector<MadeFolder>& folders, const std::vector<std::string>* files,
                        bool sync, std::string& failed) {
  for (MadeFolder& folder : folders) {
    if (folder.made || (files != nullptr && !aboveAny(folder.name, *files))) continue;
    if (ErrorNumber error = makeOne(folder, sync)) {
      failed = folder.name;
      return error;
    }
  }
  return 0;
}

std::vector<std::string> foldersAbove(const std::vector<MadeFolder>& folders, const std::string& file) {
  std::vector<std::string> above;
  for (const MadeFolder& folder : folders) {
    if (file.starts_with(folder.whole + "/")) above.push_back(folder.whole);
  }
  std::sort(above.begin(), above.end(),
            [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
  return above;
}

void removeMadeFolders(std::vector<MadeFolder>& folders, bool announce) {
  FileSystem& files = fileSystem();
  for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
    if (!folder->made) continue;
    ErrorNumber error = files.removeFolderIn(folder->parent->get(), baseOf(folder->name));
    forgetFolderMade(folder->name);
    if (announce && error == 0) {
      diagnostics() << "-- Removed the folder '" << Printable{folder->name}
                    << "', which the run had made.\n";
    }
  }
  folders.clear();
}

void keepMadeFolders(std::vector<MadeFolder>& folders) {
  for (const MadeFolder& folder : folders) {
    if (folder.made) forgetFolderMade(folder.name);
  }
  folders.clear();
}

}  // namespace welpor
