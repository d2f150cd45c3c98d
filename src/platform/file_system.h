// The tool's one door to the operating system's files: handles, reads,
// writes, seeks and the checks the target handling needs. Every call returns
// its result together with the host error number of its failure (0 when it
// succeeded), so that a report names the error of the call it is about.
// Tests swap in another implementation to inject faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/error_number.h"
#include "platform/sys_result.h"

namespace welpor {

enum class OpenMode {
  kReadOnly,             // existing file, read only
  kReadWrite,            // existing file, read and write
  kCreateIfMissing,      // read and write, created empty when absent
  kReadCreateIfMissing,  // read only, created empty when absent
  kCreateOrEmpty,        // read and write, created when absent, emptied when present
  kCreateNew,            // read and write, created; fails when the name exists, even as a link
  kReadOnlyNoLink,       // existing file, read only; fails when the name is a symbolic link
  kReadWriteNoLink,      // existing file, read and write; fails when the name is a symbolic link
};

enum class Whence { kStart, kCurrent, kEnd };

// What a name or handle leads to: which file it is, its size and when it was
// last changed, so that a change between two looks can be told.
struct FileStatus {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNanoseconds = 0;
  // The last change of the file's bytes or its status: a program that puts
  // the modification time back after writing cannot put this back.
  std::int64_t changedNanoseconds = 0;
  std::uint32_t owner = 0;  // the user ID of the file's owner
  bool regular = false;
  bool folder = false;
  bool characterDevice = false;
  bool link = false;  // a symbolic link, where the look did not follow it

  bool sameFileAs(const FileStatus& other) const {
    return device == other.device && inode == other.inode;
  }
  bool unchangedFrom(const FileStatus& other) const {
    return sameFileAs(other) && size == other.size &&
           modifiedNanoseconds == other.modifiedNanoseconds &&
           changedNanoseconds == other.changedNanoseconds;
  }
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens `name`; `permissions` applies when the file is created. The value
  // is kNoHandle on failure.
  virtual SysResult<Handle> open(const std::string& name, OpenMode mode, unsigned permissions) = 0;
  // A handle that behaves as an empty regular file and creates nothing; its
  // permission bits are those of a new file before the umask (0666).
  virtual SysResult<Handle> openEmpty() = 0;
  // The number of bytes moved: fewer than `count` at the end of a file (a
  // read) or when the call failed part-way. A write that moves nothing fails.
  virtual SysResult<long> read(Handle handle, void* buffer, std::size_t count) = 0;
  virtual SysResult<long> write(Handle handle, const void* buffer, std::size_t count) = 0;
  // Moves up to `count` bytes from `source`'s position to `destination`'s
  // inside the kernel, advancing both by the bytes moved (fewer than `count`
  // at the end of the source, or when the call failed part-way, as a read
  // or a write). One error cannot tell the source's failure from the
  // destination's. ENOSYS, EXDEV, EINVAL and EOPNOTSUPP, with nothing moved,
  // mean the host does not offer it for these handles: read and write then.
  virtual SysResult<long> copyRange(Handle source, Handle destination, std::size_t count) = 0;
  // Reads at `offset` and leaves the handle's position where it was.
  virtual SysResult<long> readAt(Handle handle, void* buffer, std::size_t count,
                                 std::int64_t offset) = 0;
  // The new position from the start (-1 on failure).
  virtual SysResult<std::int64_t> seek(Handle handle, std::int64_t offset, Whence whence) = 0;
  // The permission bits of an open file (-1 on failure).
  virtual SysResult<int> permissions(Handle handle) = 0;
  // The error the close reported, or 0.
  virtual ErrorNumber close(Handle handle) = 0;

  // 0 when `name` could be created or replaced by a new file: its folder
  // exists and is writable, and an existing file of that name is a writable
  // regular file; otherwise the reason. Changes nothing.
  virtual ErrorNumber canCreate(const std::string& name) = 0;
  // True when both names lead to the same existing file.
  virtual bool sameFile(const std::string& a, const std::string& b) = 0;
  // Takes a whole-file lock on the open file of `handle` (flock-style: it
  // works on read-only handles, and excludes other processes that lock the
  // file so too), exclusive or shared, waiting up to `waitMilliseconds` for
  // another holder to let go; EWOULDBLOCK when it does not. A handle that
  // holds a lock may take the other kind.
  virtual ErrorNumber lock(Handle handle, bool exclusive, int waitMilliseconds) = 0;
  // Makes what was written through `handle` durable (fsync).
  virtual ErrorNumber sync(Handle handle) = 0;
  // Renames `from` to `to`, replacing `to` unless `noReplace` (then an
  // existing `to` fails with EEXIST).
  virtual ErrorNumber rename(const std::string& from, const std::string& to, bool noReplace) = 0;
  // Removes the name `name`.
  virtual ErrorNumber remove(const std::string& name) = 0;
  // Where the first hole at or after `offset` of the open file begins (its
  // end, where it has none); SEEK_HOLE's answer.
  virtual SysResult<std::int64_t> nextHole(Handle handle, std::int64_t offset) = 0;
  // Where the first data at or after `offset` of the open file begins;
  // SEEK_DATA's answer. ENXIO where none does: the rest of the file is a
  // hole, or `offset` is at or past its end.
  virtual SysResult<std::int64_t> nextData(Handle handle, std::int64_t offset) = 0;
  // Cuts the open file of `handle` to `size` bytes.
  virtual ErrorNumber truncate(Handle handle, std::int64_t size) = 0;
  // The bytes an unprivileged writer may still take on the file system of
  // the open file of `handle` (fstatvfs).
  virtual SysResult<std::int64_t> freeSpace(Handle handle) = 0;
  // Makes the folder `name`, which only its owner may enter.
  virtual ErrorNumber makeFolder(const std::string& name) = 0;
  // Makes the names in the folder of `name` durable (fsync of the folder).
  virtual ErrorNumber syncFolderOf(const std::string& name) = 0;

  // A handle on the folder `name`, through which the calls below make,
  // rename and remove names in it without looking its path up again: a
  // folder renamed or replaced by a link meanwhile does not send them
  // elsewhere. Closed with close().
  virtual SysResult<Handle> openFolder(const std::string& name) = 0;
  // A handle on the folder `relativeFolder` resolved beneath the folder of
  // `root`, as openFolder() gives: no link and no `..` on the way leads
  // above it (the rule is folder_beneath.h's), so that a folder on the way
  // swapped for a link by another process cannot send it outside. An empty
  // name is `root`'s folder itself. EXDEV for a name that would lead above.
  virtual SysResult<Handle> openFolderBeneath(Handle root, const std::string& relativeFolder) = 0;
  // Opens the name `base` (no slash) of the folder of `folder`, as open().
  virtual SysResult<Handle> openIn(Handle folder, const std::string& base, OpenMode mode,
                                   unsigned permissions) = 0;
  // Renames `from` to `to`, both names of the folder of `folder`, as rename().
  virtual ErrorNumber renameIn(Handle folder, const std::string& from, const std::string& to,
                               bool noReplace) = 0;
  // Removes the name `base` of the folder of `folder`.
  virtual ErrorNumber removeIn(Handle folder, const std::string& base) = 0;
  // Makes the folder `base` in the folder of `folder`, with `permissions`
  // less the umask, as mkdir does; EEXIST where any file has the name.
  virtual ErrorNumber makeFolderIn(Handle folder, const std::string& base, unsigned permissions) = 0;
  // Removes the folder `base` of the folder of `folder` if it is empty
  // (ENOTEMPTY or EEXIST otherwise), never a file of that name.
  virtual ErrorNumber removeFolderIn(Handle folder, const std::string& base) = 0;
  // A new file without a name, in the folder of `folder`, open for reading
  // and writing: it takes a name only by linkIn(), so that nobody sees it
  // before its maker is ready, and a process that dies first leaves
  // nothing. EOPNOTSUPP, EISDIR or EINVAL where the file system makes none.
  virtual SysResult<Handle> openUnnamedIn(Handle folder, unsigned permissions) = 0;
  // Gives the unnamed file `file` the name `base` of the folder of `folder`,
  // never replacing a file there (EEXIST).
  virtual ErrorNumber linkIn(Handle file, Handle folder, const std::string& base) = 0;
  // Makes the names in the folder of `folder` durable (fsync of the folder).
  virtual ErrorNumber syncFolder(Handle folder) = 0;
  // What the name `base` (no slash; "." for the folder itself) of the folder
  // of `folder` leads to; a symbolic link there is followed only when
  // `followLink` is set, else its own status comes back, with `link` set.
  virtual SysResult<FileStatus> statusIn(Handle folder, const std::string& base,
                                         bool followLink) = 0;
  // What the symbolic link `base` of the folder of `folder` holds.
  virtual SysResult<std::string> readLinkIn(Handle folder, const std::string& base) = 0;
  // canCreate() of the name `base` of the folder of `folder`.
  virtual ErrorNumber canCreateIn(Handle folder, const std::string& base) = 0;
  // sameFile() of the names `a` of the folder of `folderA` and `b` of the
  // folder of `folderB`.
  virtual bool sameFileIn(Handle folderA, const std::string& a, Handle folderB,
                          const std::string& b) = 0;

  // Where `name` leads, every link followed, as an absolute path; the part
  // past the last folder that exists is taken as written.
  virtual SysResult<std::string> canonicalPath(const std::string& name) = 0;
  // The absolute path the host gives the open file or folder of `handle`
  // (its view of the process's descriptors); fails where it gives none, and
  // may end in " (deleted)" for one that lost its name.
  virtual SysResult<std::string> pathOf(Handle handle) = 0;

  // What `name` (following links) or an open handle leads to.
  virtual SysResult<FileStatus> status(const std::string& name) = 0;
  virtual SysResult<FileStatus> statusOf(Handle handle) = 0;
};

// The user the tool runs as (its effective user ID).
std::uint32_t currentUserId();

// The file system in use; the host's unless a test has installed another.
FileSystem& fileSystem();
// Installs `replacement` (nullptr restores the host's). Returns the previous one.
FileSystem* installFileSystem(FileSystem* replacement);

// The host's implementation, over POSIX calls. It keeps the positions of
// regular files itself, so that every read and write is one positioned call
// and a seek costs none, and answers small reads from one cached block. Both
// give the results of the plain calls, as long as no other process changes
// a file while the tool has it open.
FileSystem& hostFileSystem();

}  // namespace welpor
