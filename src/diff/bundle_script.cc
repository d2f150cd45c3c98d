#include "diff/bundle_script.h"

#include <algorithm>
#include <vector>

#include "diff/approximate_matches.h"
#include "diff/concat.h"
#include "diff/data_encoding.h"
#include "diff/section_commands.h"
#include "platform/sha256.h"

namespace welpor::diff {

namespace {

// New bytes up to this many stand in the script's line; more go to the
// data file.
constexpr std::size_t kInlineLimit = 16;
// The zeros at the data file's start, which a stretch moved unchanged adds
// to the original's bytes: the longest such delta line.
constexpr std::size_t kZeroRun = 64 * 1024;
// Differing bytes this close together are one run of new bytes.
constexpr std::size_t kRunGap = 8;
// A piece in place with more runs of differences than one per this many
// bytes is one delta line: its differences are too many for lines of
// their own, as in code whose addresses shifted.
constexpr std::size_t kBytesPerRun = 64;
// The units of a delete line: 65535 four-byte units, at most 64 a line.
constexpr std::size_t kDeleteItem = 4 * 65535;
constexpr std::size_t kDeleteItemsPerLine = 64;

std::string digestOf(ByteView bytes) {
  Sha256 sha;
  sha.add(bytes.data(), bytes.size());
  return hexOf(sha.finish());
}

// A run of differing bytes in a piece placed where its original stands.
struct Run {
  std::size_t start = 0;  // from the piece's start
  std::size_t length = 0;
};

class BundleWriter {
 public:
  BundleWriter(std::string& data, ByteView original, ByteView changed, const std::string& dataName)
      : data_(data), original_(original), changed_(changed), dataName_(dataName),
        equalSize_(original.size() == changed.size()) {}

  // The commands of the pieces, their bytes appended to the data. Moved
  // stretches that are unchanged add `zeros` zero bytes at most a line,
  // from the data's start, which the caller lays there.
  std::vector<std::string> commandsFor(const std::vector<Piece>& pieces, std::size_t zeros) {
    zeros_ = zeros;
    for (const Piece& piece : pieces) add(piece);
    if (!equalSize_) deleteUpTo(original_.size());
    summary_.dataBytes = data_.size();
    return std::move(commands_);
  }

  // The longest run of zeros that a line took.
  std::size_t zerosTaken() const { return zerosTaken_; }

  const BundleSummary& summary() const { return summary_; }

 private:
  // The original's byte at `x` as the command at changed offset `p` reads
  // it: where the sizes are equal, every byte below `p` is written already.
  unsigned char readAt(std::size_t x, std::size_t p) const {
    return equalSize_ && x < p ? changed_[x] : original_[x];
  }

  bool movedUnchanged(const Piece& piece) const {
    std::size_t o = *piece.originalStart;
    for (std::size_t i = 0; i < piece.length; ++i) {
      if (changed_[piece.changedStart + i] != readAt(o + i, piece.changedStart)) return false;
    }
    return true;
  }

  bool inPlace(const Piece& piece) const {
    return equalSize_ ? *piece.originalStart == piece.changedStart : *piece.originalStart >= cursor_;
  }

  void add(const Piece& piece) {
    if (!piece.originalStart) {
      summary_.newBytes += piece.length;
      addBytes(piece.changedStart, changed_.subspan(piece.changedStart, piece.length));
      return;
    }
    ++summary_.pieces;
    if (inPlace(piece)) {
      addInPlace(piece);
    } else {
      addMoved(piece);
    }
  }

  // Where the command for changed offset `p` stands: at `p` itself where
  // the sizes are equal (every command writes), else at the cursor.
  std::string place(std::size_t p) const {
    return equalSize_ ? hexOffset(p) : concat(">", hexOffset(cursor_));
  }

  void addBytes(std::size_t p, ByteView bytes) {
    if (bytes.empty()) return;
    if (bytes.size() <= kInlineLimit || dataName_.empty()) {
      DataLineEncoder encoder(bytes);
      for (DataLine line; encoder.next(line);) {
        commands_.push_back(concat(place(p), " ", line.text));
        p += line.byteCount;
      }
      return;
    }
    std::size_t at = data_.size();
    data_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    commands_.push_back(concat(place(p), " slice ", hexOffset(at), " ", hexOffset(bytes.size()),
                               " beside ", dataName_));
  }

  // The piece's bytes as the original's at `o` plus a delta in the data file.
  void addDelta(std::size_t p, std::size_t o, std::size_t length) {
    std::size_t at = data_.size();
    for (std::size_t i = 0; i < length; ++i) {
      data_.push_back(static_cast<char>(changed_[p + i] - readAt(o + i, p)));
    }
    commands_.push_back(concat(place(p), " delta ", hexOffset(o), " ", hexOffset(at), " ",
                               hexOffset(length), " beside ", dataName_));
  }

  // A stretch moved unchanged: the original's bytes plus the zeros.
  void addMovedUnchanged(std::size_t p, std::size_t o, std::size_t length) {
    for (std::size_t done = 0; done < length;) {
      std::size_t part = std::min(zeros_, length - done);
      zerosTaken_ = std::max(zerosTaken_, part);
      commands_.push_back(concat(place(p + done), " delta ", hexOffset(o + done), " 0x0 ",
                                 hexOffset(part), " beside ", dataName_));
      done += part;
    }
  }

  void addMoved(const Piece& piece) {
    std::size_t p = piece.changedStart;
    std::size_t o = *piece.originalStart;
    if (dataName_.empty()) {
      addBytes(p, changed_.subspan(p, piece.length));
    } else if (zeros_ > 0 && movedUnchanged(piece)) {
      addMovedUnchanged(p, o, piece.length);
    } else {
      addDelta(p, o, piece.length);
    }
  }

  std::vector<Run> runsOf(const Piece& piece) const {
    std::vector<Run> runs;
    std::size_t o = *piece.originalStart;
    for (std::size_t i = 0; i < piece.length; ++i) {
      if (changed_[piece.changedStart + i] == original_[o + i]) continue;
      if (!runs.empty() && i - (runs.back().start + runs.back().length) <= kRunGap) {
        runs.back().length = i + 1 - runs.back().start;
      } else {
        runs.push_back({i, 1});
      }
    }
    return runs;
  }

  // A piece where its original stands: its runs of differing bytes written
  // over it, or one delta where they are many.
  void addInPlace(const Piece& piece) {
    std::size_t p = piece.changedStart;
    std::size_t o = *piece.originalStart;
    if (!equalSize_) deleteUpTo(o);
    std::vector<Run> runs = runsOf(piece);
    bool dense = !dataName_.empty() && runs.size() > 1 && runs.size() * kBytesPerRun > piece.length;
    if (dense) {
      replace(o, piece.length, [&] { addDelta(p, o, piece.length); });
    } else {
      for (const Run& run : runs) {
        replace(o + run.start, run.length,
                [&] { addBytes(p + run.start, changed_.subspan(p + run.start, run.length)); });
      }
    }
    if (!equalSize_) cursor_ = o + piece.length;
  }

  // Replaces `length` original bytes at `o` with what `put` adds: written
  // over them where the sizes are equal, else inserted before them, which
  // are then deleted.
  template <typename Put>
  void replace(std::size_t o, std::size_t length, Put put) {
    if (equalSize_) {
      put();
      return;
    }
    cursor_ = o;
    put();
    deleteUpTo(o + length);
  }

  // Deletes the original bytes from the cursor up to `end`.
  void deleteUpTo(std::size_t end) {
    while (cursor_ < end) {
      std::string line = concat("<", hexOffset(cursor_));
      for (std::size_t items = 0; items < kDeleteItemsPerLine && cursor_ < end; ++items) {
        std::size_t left = end - cursor_;
        std::size_t part = left >= 4 ? std::min(left - left % 4, kDeleteItem) : left;
        line += left >= 4 ? concat(" ", std::to_string(part / 4), "l") : concat(" ", std::to_string(part));
        cursor_ += part;
      }
      commands_.push_back(std::move(line));
      summary_.insertsOrDeletes = true;
    }
  }

  std::string& data_;
  ByteView original_;
  ByteView changed_;
  const std::string& dataName_;
  bool equalSize_;
  std::size_t cursor_ = 0;  // unequal sizes: the original offset the output has reached
  std::size_t zeros_ = 0;
  std::size_t zerosTaken_ = 0;
  std::vector<std::string> commands_;
  BundleSummary summary_;
};

}  // namespace

BundleSummary writeBundleScript(LineSink& sink, std::string& data, ByteView original,
                                ByteView changed, const FileScriptNames& names,
                                const std::string& dataName, std::size_t indexCeiling) {
  std::vector<Piece> pieces = findPieces(original, changed, indexCeiling);
  // The commands are made once to learn how many zeros the moved stretches
  // take, then again over a data file that begins with them.
  std::string scratch;
  BundleWriter trial(scratch, original, changed, dataName);
  trial.commandsFor(pieces, kZeroRun);
  std::size_t zeros = trial.zerosTaken();
  scratch = std::string();
  data.assign(zeros, '\0');
  BundleWriter writer(data, original, changed, dataName);
  std::vector<std::string> commands = writer.commandsFor(pieces, zeros);
  BundleSummary summary = writer.summary();
  summary.insertsOrDeletes = summary.insertsOrDeletes || original.size() != changed.size();
  std::string script = names.script.empty() ? "SCRIPT" : shownArgument(names.script);
  std::string from = shownArgument(names.original);
  addMadeFromComment(sink, names, original.size(), changed.size());
  sink.add(concat("- Run:  welpor -o NEW ", from, " ", script));
  if (summary.insertsOrDeletes) {
    sink.add("- It inserts and deletes bytes, so welpor rebuilds the file into a copy: without -o,");
    sink.add("- the @ copy.");
  } else {
    sink.add(concat("- or, in place:  welpor ", from, " ", script));
  }
  if (!data.empty()) {
    sink.add(concat("- It takes bytes from ", shown(dataName),
                    ", which must stand beside it; it is found there from any folder."));
  }
  sink.add("- Before anything is written, it tests that the file is the original (its size and");
  sink.add("- SHA-256) and that what it makes is the changed file (its size and SHA-256): any");
  sink.add("- other file is refused (result 9), and one that is the changed file already is");
  sink.add("- told so. Its changes carry no tests of their own: the digests cover every byte.");
  sink.add(concat("?result ", hexOffset(changed.size()), " ", digestOf(changed)));
  sink.add(concat("  What this script makes is not ", shown(names.changed), ": nothing was written."));
  sink.add(concat("?size ", hexOffset(original.size())));
  sink.add(concat("  Not the file this script was made for: ", shown(names.original), " has ",
                  std::to_string(original.size()), " bytes."));
  sink.add(concat("?sha256 ", digestOf(original)));
  sink.add(concat("  Not the file this script was made for: it is not ", shown(names.original),
                  " (its SHA-256 differs)."));
  for (const std::string& command : commands) sink.add(command);
  return summary;
}

}  // namespace welpor::diff
