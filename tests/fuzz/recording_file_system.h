// The file system the fuzz target installs: it forwards to the host's, keeps
// the tool inside the scratch folder, injects the run's fault, bounds the
// work of one run, and watches the handles:
// - once a copy is opened (create-or-empty, or create-new other than a
//   journal), every handle open before it is a section's target, a script
//   or a journal already written, and must not be written until closed;
// - a copy must never empty a file that is open;
// - a trial run writes, creates and empties nothing.
// A breach aborts at once, with the calls of the run so far (unless its
// promise is listed as known, see fuzz_report.h; the call then goes on).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "platform/file_system.h"

namespace welpor::fuzz {

class RecordingFileSystem final : public FileSystem {
 public:
  // Calls of one run beyond this count fail (EIO), so that no input keeps
  // the fuzzer busy for long; it is far above what a small input needs.
  static constexpr std::int64_t kOperationLimit = 50000;

  // Starts a run: forgets the last one, takes its trial flag and fault.
  void beginRun(const FuzzRun& run);
  // Handles the tool opened and has not closed (none, after a whole run).
  std::size_t openHandles() const { return open_.size(); }
  // Calls (other than closes and file comparisons) that failed because a
  // fault was injected: a run that met one must not report success.
  std::int64_t injectedFailures() const { return injected_; }
  // The calls of the run, one a line (the last ones when there were many).
  std::string trace() const;

  SysResult<Handle> open(const std::string& name, OpenMode mode, unsigned permissions) override;
  SysResult<Handle> openEmpty() override;
  SysResult<long> read(Handle handle, void* buffer, std::size_t count) override;
  SysResult<long> write(Handle handle, const void* buffer, std::size_t count) override;
  SysResult<long> copyRange(Handle source, Handle destination, std::size_t count) override;
  SysResult<long> readAt(Handle handle, void* buffer, std::size_t count,
                         std::int64_t offset) override;
  SysResult<std::int64_t> seek(Handle handle, std::int64_t offset, Whence whence) override;
  SysResult<int> permissions(Handle handle) override;
  ErrorNumber close(Handle handle) override;
  ErrorNumber canCreate(const std::string& name) override;
  bool sameFile(const std::string& a, const std::string& b) override;
  SysResult<FileStatus> status(const std::string& name) override;
  ErrorNumber sync(Handle handle) override;
  SysResult<std::string> canonicalPath(const std::string& name) override;
  ErrorNumber lock(Handle handle, bool exclusive, int waitMilliseconds) override;
  ErrorNumber rename(const std::string& from, const std::string& to, bool noReplace) override;
  ErrorNumber remove(const std::string& name) override;
  SysResult<std::int64_t> nextHole(Handle handle, std::int64_t offset) override;
  SysResult<std::int64_t> nextData(Handle handle, std::int64_t offset) override;
  ErrorNumber truncate(Handle handle, std::int64_t size) override;
  SysResult<std::int64_t> freeSpace(Handle handle) override;
  SysResult<std::string> pathOf(Handle handle) override;
  ErrorNumber makeFolder(const std::string& name) override;
  ErrorNumber syncFolderOf(const std::string& name) override;
  SysResult<FileStatus> statusOf(Handle handle) override;
  SysResult<Handle> openFolder(const std::string& name) override;
  SysResult<Handle> openFolderBeneath(Handle root, const std::string& relativeFolder) override;
  SysResult<Handle> openIn(Handle folder, const std::string& base, OpenMode mode,
                           unsigned permissions) override;
  ErrorNumber renameIn(Handle folder, const std::string& from, const std::string& to,
                       bool noReplace) override;
  SysResult<Handle> openUnnamedIn(Handle folder, unsigned permissions) override;
  ErrorNumber linkIn(Handle file, Handle folder, const std::string& base) override;
  ErrorNumber removeIn(Handle folder, const std::string& base) override;
  ErrorNumber makeFolderIn(Handle folder, const std::string& base, unsigned permissions) override;
  ErrorNumber removeFolderIn(Handle folder, const std::string& base) override;
  ErrorNumber syncFolder(Handle folder) override;
  SysResult<FileStatus> statusIn(Handle folder, const std::string& base, bool followLink) override;
  SysResult<std::string> readLinkIn(Handle folder, const std::string& base) override;
  ErrorNumber canCreateIn(Handle folder, const std::string& base) override;
  bool sameFileIn(Handle folderA, const std::string& a, Handle folderB,
                  const std::string& b) override;

 private:
  struct OpenFile {
    std::string name;
    dev_t device = 0;
    ino_t inode = 0;
    // The copies open that were opened while this file was: it must not be
    // written while any of them is (a section rebuilt in a copy never
    // writes its target; a later section may write the file again).
    std::set<Handle> guardedBy;
    bool writable = false;  // opened for writing: a failed close may lose data
  };

  bool spend();        // counts a call; false when it must fail (with EIO)
  // spend(), counting a refusal as an injected failure; a call the trace
  // does not list names itself in `unnotedCall`, noted only where it fails.
  bool spendOrFail(const std::string& unnotedCall = {});
  void note(const std::string& call);
  void breach(const std::string& promise, const std::string& what) const;
  void checkCreation(const std::string& name, OpenMode mode) const;
  bool refusesOpen(const std::string& name, OpenMode mode);
  void remember(Handle handle, const std::string& name, OpenMode mode, bool unnamed = false);
  bool refusedAsReadOnly(const std::string& name, OpenMode mode) const;
  bool inReadOnlyFolder(const std::string& name) const;
  // A call on a handle the tool never opened, or closed already, is a fault:
  // the number may by now belong to another file. (-1, no handle at all,
  // only fails.)
  void checkKnown(Handle handle, const char* call) const;
  // The whole name of `base` in the folder opened as `folder`, by which the
  // calls in a folder are checked as the calls by name are.
  std::string nameIn(Handle folder, const std::string& base) const;
  // A write (or a copy) to `handle` in a trial, or to a guarded handle, is a breach.
  void checkWritable(Handle handle, const char* call) const;
  // Cuts `count` to what the write budget still allows; false (and ENOSPC
  // counted as injected) when it allows nothing.
  bool withinWriteBudget(std::size_t count, std::size_t& allowed);
  // A write or copy of `count` that moved `n` and was cut short by the
  // budget fails with ENOSPC, counted as injected.
  void chargeWrite(std::size_t count, std::size_t allowed, SysResult<long>& n);

  bool trial_ = false;
  FaultKind fault_ = FaultKind::kNone;
  std::int64_t faultBudget_ = 0;
  std::int64_t operations_ = 0;
  std::int64_t bytesWritten_ = 0;
  std::int64_t injected_ = 0;
  std::map<Handle, OpenFile> open_;
  std::vector<std::string> trace_;
};

}  // namespace welpor::fuzz
