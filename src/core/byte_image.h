// The bytes of a file as the run has left it so far: pieces of real files and
// of bytes the run wrote, laid end to end, with the run's later replacements
// laid over them. A piece of a real file refers to the file and a written
// piece to the run's store of written bytes, so an image costs memory in the
// ranges written, never in the size of the file. Real files an image refers
// to must not change while it is read: the passes that rehearse write none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/file_handle.h"
#include "platform/file_system.h"

namespace welpor {

// Every byte a run has written, in the order written; pieces refer into it.
using ByteStore = std::vector<std::uint8_t>;

class ByteImage {
 public:
  // A run of bytes: `length` bytes of `file` from `from`, or of the store
  // from `from` when there is no file.
  struct Piece {
    std::int64_t length = 0;
    std::shared_ptr<FileHandle> file;
    std::int64_t from = 0;
  };

  explicit ByteImage(ByteStore& store) : store_(&store) {}
  // The whole of `file`, `size` bytes long.
  ByteImage(ByteStore& store, std::shared_ptr<FileHandle> file, std::int64_t size);

  std::int64_t size() const { return size_; }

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

  // The pieces that hold [from, from + count), in order.
  std::vector<Piece> pieces(std::int64_t from, std::int64_t count) const;

 private:
  using Layer = std::map<std::int64_t, Piece>;  // by the offset where a piece starts

  void place(std::int64_t offset, Piece piece);
  void trimOverlay(std::int64_t from, std::int64_t to);
  static void collect(const Layer& layer, std::int64_t from, std::int64_t to,
                      std::vector<std::pair<std::int64_t, Piece>>& out);
  SysResult<long> readPiece(const Piece& piece, std::int64_t skip, std::uint8_t* buffer,
                            std::size_t count) const;

  ByteStore* store_;
  Layer base_;     // covers [0, size_) without gaps
  Layer overlay_;  // replacements over the base, never overlapping
  std::int64_t size_ = 0;
  std::int64_t overlayEnd_ = 0;  // no replacement reaches past this
};

}  // namespace welpor
