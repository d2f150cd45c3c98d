// The bytes of a file as the run has left it so far: pieces of real files and
// of bytes the run wrote, laid end to end, with the run's later replacements
// laid over them. A piece of a real file refers to the file and a written
// piece to the run's store of written bytes, so an image costs memory in the
// ranges written, never in the size of the file. Real files an image refers
// to must not change while it is read: the passes that rehearse write none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <memory_resource>
#include <vector>

#include "platform/file_handle.h"
#include "platform/file_system.h"

namespace welpor {

class WriteGatherer;

// What the images of one pass share: every byte it has written, in the
// order written, which pieces refer into, and the memory the pieces' nodes
// come from. An image that goes (a section's copy of the image of a file an
// earlier section changed, at the section's end) leaves its nodes to the
// next, so that sections on one file do not each cost a whole image; the
// rest is given back all at once when the pass's images are gone.
struct ByteStore {
  std::vector<std::uint8_t> bytes;
  std::pmr::unsynchronized_pool_resource nodes;

  // Forgets everything. Precondition: no image of this store is left.
  void clear() {
    bytes.clear();
    nodes.release();
  }
};

class ByteImage {
 public:
  // A run of bytes: `length` bytes of `file` from `from`, or of the store
  // from `from` when there is no file.
  struct Piece {
    std::int64_t length = 0;
    std::shared_ptr<FileHandle> file;
    std::int64_t from = 0;
  };

  explicit ByteImage(ByteStore& store);
  // The whole of `file`, `size` bytes long.
  ByteImage(ByteStore& store, std::shared_ptr<FileHandle> file, std::int64_t size);
  ByteImage(const ByteImage& other);
  ByteImage& operator=(const ByteImage&) = delete;

  std::int64_t size() const { return size_; }

  // Reads see the writes `held` holds back from the file the image reads
  // (none once null). Not copied with the image.
  void seeHeldWrites(const WriteGatherer* held) { held_ = held; }

  // Reads up to `count` bytes at `offset` (fewer at the end); the error is
  // that of a real file's read. Precondition: offset >= 0.
  SysResult<long> read(std::int64_t offset, std::uint8_t* buffer, std::size_t count) const;

  // Replaces the bytes at `offset`; what reaches past the end grows the
  // image. Precondition: offset <= size().
  void write(std::int64_t offset, const std::uint8_t* bytes, std::size_t count);
  // Replaces the bytes at `offset` with `source`'s [from, from + count).
  void copyFrom(std::int64_t offset, const ByteImage& source, std::int64_t from,
                std::int64_t count);
  // Appends `source`'s [from, from + count).
  void appendFrom(const ByteImage& source, std::int64_t from, std::int64_t count) {
    copyFrom(size_, source, from, count);
  }

  // The file grew to `size` behind the image's back (the writing pass wrote
  // past its end in place): the new bytes are the file's, from its first
  // piece. Precondition: the image is one piece of that file.
  void growWithFile(std::int64_t size);

  // The pieces that hold [from, from + count), in order.
  std::vector<Piece> pieces(std::int64_t from, std::int64_t count) const;

 private:
  // By the offset where a piece starts; the nodes come from the store.
  using Layer = std::pmr::map<std::int64_t, Piece>;
  // A replacement of the run: `length` bytes of the store from `from`, at
  // `start`. It needs no file, so it takes three words.
  struct StorePiece {
    std::int64_t start = 0;
    std::int64_t length = 0;
    std::int64_t from = 0;
  };
  // Replacements of written bytes made in increasing order, each past all the
  // others, as most scripts make them: kept in order without a node each, in
  // blocks, so that growing never copies the run, from the store's memory, so
  // that they go with the pass's images and leave no holes among what stays.
  using Run = std::pmr::deque<StorePiece>;

  void place(std::int64_t offset, Piece piece);
  void trimOverlay(std::int64_t from, std::int64_t to);
  void trimRun(std::int64_t from, std::int64_t to);
  static std::int64_t startOf(const Layer::value_type& entry) { return entry.first; }
  static std::int64_t startOf(const StorePiece& entry) { return entry.start; }
  static const Piece& pieceOf(const Layer::value_type& entry) { return entry.second; }
  static Piece pieceOf(const StorePiece& entry) {
    return Piece{entry.length, nullptr, entry.from};
  }
  template <typename Pieces>
  static void collect(const Pieces& layer, std::int64_t from, std::int64_t to,
                      std::vector<std::pair<std::int64_t, Piece>>& out);
  static Layer::const_iterator firstStartingAfter(const Layer& layer, std::int64_t at);
  static Run::const_iterator firstStartingAfter(const Run& run, std::int64_t at);
  SysResult<long> readLayers(std::int64_t offset, std::uint8_t* buffer, std::size_t count) const;
  SysResult<long> readPiece(const Piece& piece, std::int64_t skip, std::uint8_t* buffer,
                            std::size_t count) const;

  ByteStore* store_;
  Layer base_;     // covers [0, size_) without gaps
  // Replacements over the base; no two overlap, in either or across both.
  Layer overlay_;
  Run appended_;
  std::int64_t size_ = 0;
  std::int64_t overlayEnd_ = 0;  // no replacement reaches past this
  const WriteGatherer* held_ = nullptr;
};

}  // namespace welpor
