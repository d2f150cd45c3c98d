// The tool's one door to the operating system's files: handles, reads,
// writes, seeks and the checks the target handling needs. Every failure is
// returned as -1 (or false) and recorded as the system error number.
// Tests swap in another implementation to inject faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace welpor {

using Handle = int;  // -1 means none
constexpr Handle kNoHandle = -1;

enum class OpenMode {
  kReadOnly,         // existing file, read only
  kReadWrite,        // existing file, read and write
  kCreateIfMissing,  // read and write, created empty when absent
  kReadCreateIfMissing,  // read only, created empty when absent
  kCreateOrEmpty,    // read and write, created when absent, emptied when present
};

enum class Whence { kStart, kCurrent, kEnd };

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens `name`; `permissions` applies when the file is created.
  virtual Handle open(const std::string& name, OpenMode mode, unsigned permissions) = 0;
  // A handle that behaves as an empty regular file and creates nothing.
  virtual Handle openEmpty() = 0;
  // Returns the number of bytes moved (0 at the end of a file) or -1.
  virtual long read(Handle handle, void* buffer, std::size_t count) = 0;
  virtual long write(Handle handle, const void* buffer, std::size_t count) = 0;
  // Returns the new position from the start, or -1.
  virtual std::int64_t seek(Handle handle, std::int64_t offset, Whence whence) = 0;
  // The permission bits of an open file, or -1.
  virtual int permissions(Handle handle) = 0;
  // Returns 0, or -1 when the close reported a failure.
  virtual int close(Handle handle) = 0;

  // True when `name` could be created or emptied and then written: its
  // folder exists and is writable, and an existing file of that name is a
  // writable regular file. Records the reason otherwise. Changes nothing.
  virtual bool canCreate(const std::string& name) = 0;
  // True when both names lead to the same existing file.
  virtual bool sameFile(const std::string& a, const std::string& b) = 0;
};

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
