// The journal a run keeps beside each file it writes, as bytes on disk: what
// recovery needs to put the file back as it was (the original bytes of every
// range the run changes, the file's identity and size) or to finish the run
// (the copy's temporary file), the names of every journal of the run, and the
// commit mark that says which way an unfinished run goes. A journal that does
// not decode whole, with its checksum, is not trusted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/original_ranges.h"

namespace welpor {

// What a journal guards.
enum class JournalKind : std::uint8_t {
  kInPlace = 1,  // a file patched in place: its original bytes
  kCopy = 2,     // a copy made under a temporary name
};

struct JournalRecord {
  JournalKind kind = JournalKind::kInPlace;
  std::string runId;
  std::string file;  // the guarded file, an absolute name
  // The file as it was: which it is and its size (in place), or the file a
  // copy replaces (device and inode 0 when the copy is new).
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t originalSize = 0;
  bool created = false;    // in place: the run creates the file
  std::string temporary;   // a copy: where its bytes are until it is put in place
  bool replaces = false;   // a copy: a file of its name was there
  std::string commitMark;  // the file whose presence means the run committed
  std::vector<std::string> journals;  // of every file of the run, this one included
  OriginalRanges ranges;  // in place: in increasing offset order, apart
  // The folders above `file` that the run made, the outermost first: a run
  // rolled back removes those that are empty.
  std::vector<std::string> madeFolders;

  bool operator==(const JournalRecord&) const = default;
};

// A journal that names no made folder is written in the first format, which
// every earlier version reads; one that does, in the second.
std::string encodeJournal(const JournalRecord& record);

// The record `bytes` hold, or none (with `reason` saying why) when they are
// not a whole journal with a matching checksum.
std::optional<JournalRecord> decodeJournal(std::string_view bytes, std::string& reason);

// `bytes` may be a journal that a run stopped while writing: nothing yet, or
// bytes that begin as every journal does.
bool mayBeJournalBegun(std::string_view bytes);

}  // namespace welpor
