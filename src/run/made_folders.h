// The folders a run makes for the files it creates (copies and '!'
// targets), under --make-folders. The first pass plans them and makes none;
// the writing pass names each in the journal of every file beneath it and
// makes it (once the journals are written, but for the folders of the '!'
// targets it creates before them); a run that fails, a signal and a
// recovery of a run rolled back remove those that are empty by then.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/patch_job.h"
#include "platform/file_handle.h"
#include "platform/file_system.h"

namespace welpor {

// In the first pass: whether the file `name` could be created, as
// canCreate() says, where the run may make the missing folders of its name:
// those are then noted in the record for the writing pass to make (and a
// name that is one of them is a folder, EISDIR). A missing part ".." is made
// by no run: the name's folder is then missing, as without the option; nor
// is a folder where the run has read a missing file, ENOTDIR.
ErrorNumber canCreateMakingFolders(PatchJob& job, const std::string& name);

// In the first pass: EISDIR for a name the run reads as a missing file (a
// '!' target) where it makes a folder; else 0.
ErrorNumber refusePlannedFolder(const RunState& run, const std::string& name);

// A folder the writing pass makes, by its name as planned and its whole
// name, and whether the run has made it.
struct MadeFolder {
  std::string name;
  std::string whole;
  bool made = false;
  // The folder it was made in, held to remove it by: a removal needs no
  // call that could fail before it.
  std::shared_ptr<FileHandle> parent;
};

// The folders `planned` as the writing pass makes them, not made yet.
SysResult<std::vector<MadeFolder>> foldersToMake(const std::vector<std::string>& planned);

// Makes the folders of `folders` not made yet, in order (each one's own
// folder first), for everyone the umask allows, as mkdir does; only those
// that `files` (plain names) lie beneath, unless `files` is null. A folder
// that another program made meanwhile is taken as it is and is not the
// run's. Each one made is removed by a signal until forgotten. The failure
// names the folder it met.
ErrorNumber makeFolders(std::vector<MadeFolder>& folders, const std::vector<std::string>* files,
                        bool sync, std::string& failed);

// The whole names of the folders of `folders` that the file of the whole
// name `file` lies beneath, the outermost first.
std::vector<std::string> foldersAbove(const std::vector<MadeFolder>& folders, const std::string& file);

// Removes the folders the run made that are empty, the last made first,
// and forgets them all; `announce` says so of each removed.
void removeMadeFolders(std::vector<MadeFolder>& folders, bool announce);

// The run committed: its folders stay.
void keepMadeFolders(std::vector<MadeFolder>& folders);

}  // namespace welpor
