// Every entry of a folder, recursively, by its name relative to the folder,
// with the bytes of each regular file; a file too large to hold (a sparse
// image) by its size and the blocks of it that hold a byte other than zero.
// Links are recorded, not followed, and FIFOs are never opened.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "error_or.h"
#include "support/sparse_contents.h"

namespace welpor::e2e {

using welpor::FilePieces;

enum class EntryType { file, directory, fifo, symlink, other };

struct FolderEntry {
  EntryType type = EntryType::other;
  std::string bytes;  // a file's contents, or a link's target
  // A large file: its size, `bytes` then holding each 4 KiB block (at a
  // multiple of 4 KiB) with a byte other than zero, after its offset; -1 else.
  std::int64_t largeSize = -1;

  bool operator==(const FolderEntry&) const = default;
};

using FolderSnapshot = std::map<std::string, FolderEntry>;

ErrorOr<FolderSnapshot> takeSnapshot(const std::string& root);
// The entry a snapshot takes of a file of `size` bytes that holds `pieces`
// (each at its offset) and zeros elsewhere.
FolderEntry entryOfFile(std::uint64_t size, const FilePieces& pieces);
// "a file of 3 bytes", "a folder", ...: for messages.
std::string describeEntry(const FolderEntry& entry);
ErrorOr<std::string> readWholeFile(const std::string& path);

}  // namespace welpor::e2e
