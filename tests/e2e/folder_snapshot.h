// Every entry of a folder, recursively, by its name relative to the folder,
// with the bytes of each regular file. Links are recorded, not followed, and
// FIFOs are never opened.
#pragma once

#include <map>
#include <string>

#include "error_or.h"

namespace welpor::e2e {

enum class EntryType { file, directory, fifo, symlink, other };

struct FolderEntry {
  EntryType type = EntryType::other;
  std::string bytes;  // a file's contents, or a link's target

  bool operator==(const FolderEntry&) const = default;
};

using FolderSnapshot = std::map<std::string, FolderEntry>;

ErrorOr<FolderSnapshot> takeSnapshot(const std::string& root);
// "a file of 3 bytes", "a folder", ...: for messages.
std::string describeEntry(const FolderEntry& entry);
ErrorOr<std::string> readWholeFile(const std::string& path);

}  // namespace welpor::e2e
