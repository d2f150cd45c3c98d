/*
 * Turns a journal record into bytes and back. One template walks the fields for encoding and runs
 * twice, first over a counter and then over the real output, so the size and the bytes cannot
 * drift apart. Decoding goes from cheap checks to costly ones: the first line, the length, the
 * checksum, then the fields in the order they were written. A field added on one side has to be
 * added at the same place on the other.
 */
#include "run/journal_record.h"

#include <cstring>

#include "rehearsal/pass_record.h"

namespace welpor {
namespace {

constexpr std::string_view kMagic = "welpor journal 1\n";
// The first format, then the folders the run made.
constexpr std::string_view kMagicWithFolders = "welpor journal 2\n";

class Writer {
 public:
  void number(std::uint64_t value) {
    // The lowest byte goes first whatever the machine's own order: 4096 (0x1000) is written as 00
    // 10 and six zero bytes.
    for (int i = 0; i < 8; ++i) out_.push_back(static_cast<char>(value >> (8 * i)));
  }
  void text(std::string_view value) {
    number(value.size());
    out_.append(value);
  }
  void raw(std::string_view value) { out_.append(value); }
  void reserve(std::size_t size) { out_.reserve(size); }
  std::string& bytes() { return out_; }

 private:
  std::string out_;
};

// Counts what Writer would write: a journal of many ranges is written into
// a string of its exact size, with no spare room from growing it.
class SizeCounter {
 public:
  void number(std::uint64_t) { size_ += 8; }
  void text(std::string_view value) { size_ += 8 + value.size(); }
  void raw(std::string_view value) { size_ += value.size(); }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_ = 0;
};

// Reads what Writer wrote; any read past the end, or a length beyond what
// is left, marks the whole reading as failed.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : in_(bytes) {}

  std::uint64_t number() {
    if (in_.size() < 8) return fail();
    std::uint64_t value = 0;
    // The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended over the
    // higher bytes.
    for (int i = 0; i < 8; ++i) value |= std::uint64_t{static_cast<unsigned char>(in_[i])} << (8 * i);
    in_.remove_prefix(8);
    return value;
  }
  std::string text() { return std::string(view()); }
  // As text(), but the bytes stay where they are read from.
  std::string_view view() {
    std::uint64_t length = number();
    // Compared with what is left before anything is taken, so a huge length ends the reading
    // instead of asking for that much memory.
    if (length > in_.size()) {
      fail();
      return {};
    }
    std::string_view value = in_.substr(0, length);
    in_.remove_prefix(length);
    return value;
  }
  bool failed() const { return failed_; }
  bool atEnd() const { return in_.empty(); }

 private:
  // Dropping the rest of the input makes every later read fail too and give 0 or an empty text, so
  // callers may read on and ask failed() once at the end.
  std::uint64_t fail() {
    failed_ = true;
    in_ = {};
    return 0;
  }

  std::string_view in_;
  bool failed_ = false;
};

std::uint64_t checksumOf(std::string_view bytes) {
  RunningDigest digest;
  digest.add(bytes.data(), bytes.size());
  return digest.value();
}

// Everything but the checksum, which covers it.
template <class Out>
void writeBody(Out& out, const JournalRecord& record) {
  // This one test picks both the first line and whether the folder list follows, which is how the
  // reader knows to expect that list.
  bool withFolders = !record.madeFolders.empty();
  out.raw(withFolders ? kMagicWithFolders : kMagic);
  out.number(static_cast<std::uint64_t>(record.kind));
  out.text(record.runId);
  out.text(record.file);
  out.number(record.device);
  out.number(record.inode);
  out.number(static_cast<std::uint64_t>(record.originalSize));
  out.number(record.created ? 1 : 0);
  out.text(record.temporary);
  out.number(record.replaces ? 1 : 0);
  out.text(record.commitMark);
  out.number(record.journals.size());
  for (const std::string& journal : record.journals) out.text(journal);
  out.number(record.ranges.count());
  for (std::size_t i = 0; i < record.ranges.count(); ++i) {
    out.number(static_cast<std::uint64_t>(record.ranges.offset(i)));
    out.text(record.ranges.bytes(i));
  }
  if (!withFolders) return;
  out.number(record.madeFolders.size());
  for (const std::string& folder : record.madeFolders) out.text(folder);
}

}  // namespace

std::string encodeJournal(const JournalRecord& record) {
  SizeCounter size;
  writeBody(size, record);
  size.number(0);  // the checksum
  Writer out;
  out.reserve(size.size());
  writeBody(out, record);
  out.number(checksumOf(out.bytes()));
  return std::move(out.bytes());
}

// Tested both ways round: "welp" is the beginning of a first line, and a longer file has to begin
// with a whole one. Empty bytes pass, as a prefix of anything.
bool mayBeJournalBegun(std::string_view bytes) {
  return kMagic.starts_with(bytes) || bytes.starts_with(kMagic) ||
         kMagicWithFolders.starts_with(bytes) || bytes.starts_with(kMagicWithFolders);
}

namespace {

// The version a journal of another format says it is, from its first
// line "welpor journal N"; empty when it says none.
std::string_view versionOf(std::string_view bytes) {
  constexpr std::string_view kStart = "welpor journal ";
  if (!bytes.starts_with(kStart)) return {};
  bytes.remove_prefix(kStart.size());
  std::size_t digits = 0;
  while (digits < bytes.size() && digits < 9 && bytes[digits] >= '0' && bytes[digits] <= '9') ++digits;
  // The digits must end at a newline, so "welpor journal 3" without one names no version, and
  // neither does a number of ten digits, since the count stops at nine.
  if (digits == 0 || digits == bytes.size() || bytes[digits] != '\n') return {};
  return bytes.substr(0, digits);
}

}  // namespace

std::optional<JournalRecord> decodeJournal(std::string_view bytes, std::string& reason) {
  bool withFolders = bytes.substr(0, kMagicWithFolders.size()) == kMagicWithFolders;
  if (bytes.substr(0, kMagic.size()) != kMagic && !withFolders) {
    std::string_view version = versionOf(bytes);
    if (version.empty()) {
      reason = "it is not a journal of this tool";
    } else {
      reason = "it is a journal of format ";
      reason.append(version).append(", which this version of welpor does not read");
    }
    return std::nullopt;
  }
  // Both first lines are 17 bytes long, so 25 bytes is the least that holds either one and a
  // checksum; the two cuts below rely on it.
  if (bytes.size() < kMagic.size() + 8) {
    reason = "it is cut short";
    return std::nullopt;
  }
  std::string_view body = bytes.substr(0, bytes.size() - 8);
  Reader checksum(bytes.substr(bytes.size() - 8));
  if (checksum.number() != checksumOf(body)) {
    reason = "its checksum does not match";
    return std::nullopt;
  }
  Reader in(body.substr(kMagic.size()));
  JournalRecord record;
  std::uint64_t kind = in.number();
  record.kind = static_cast<JournalKind>(kind);
  record.runId = in.text();
  record.file = in.text();
  record.device = in.number();
  record.inode = in.number();
  record.originalSize = static_cast<std::int64_t>(in.number());
  record.created = in.number() != 0;
  record.temporary = in.text();
  record.replaces = in.number() != 0;
  record.commitMark = in.text();
  // A count larger than the bytes can hold stops at the first failed read, not after that many
  // rounds.
  for (std::uint64_t count = in.number(); count > 0 && !in.failed(); --count) {
    record.journals.push_back(in.text());
  }
  for (std::uint64_t count = in.number(); count > 0 && !in.failed(); --count) {
    // Read in its own statement, because the order in which a call's arguments are evaluated is
    // not fixed and the offset comes first in the bytes.
    auto offset = static_cast<std::int64_t>(in.number());
    record.ranges.append(offset, in.view());
  }
  for (std::uint64_t count = withFolders ? in.number() : 0; count > 0 && !in.failed(); --count) {
    record.madeFolders.push_back(in.text());
  }
  // Tests the full number, not the record's one-byte kind, where 257 would have become 1.
  bool knownKind = kind == static_cast<std::uint64_t>(JournalKind::kInPlace) ||
                   kind == static_cast<std::uint64_t>(JournalKind::kCopy);
  // A failed reading also leaves nothing over, so atEnd() alone would not show it; bytes left
  // after the last field are refused as well.
  if (in.failed() || !in.atEnd() || !knownKind) {
    reason = "it does not read as a journal";
    return std::nullopt;
  }
  return record;
}

}  // namespace welpor
