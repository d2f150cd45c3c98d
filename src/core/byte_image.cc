#include "core/byte_image.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/write_gatherer.h"

namespace welpor {
namespace {

// The part of `piece` from `skip` on, `length` bytes long.
ByteImage::Piece slice(const ByteImage::Piece& piece, std::int64_t skip, std::int64_t length) {
  return ByteImage::Piece{length, piece.file, piece.from + skip};
}

// The first piece of a sorted run that ends after `from`.
template <typename Run>
auto firstEndingAfter(Run& run, std::int64_t from) {
  auto it = std::upper_bound(run.begin(), run.end(), from,
                             [](std::int64_t at, const auto& entry) { return at < entry.start; });
  if (it != run.begin() && std::prev(it)->start + std::prev(it)->length > from) --it;
  return it;
}

}  // namespace

ByteImage::ByteImage(ByteStore& store)
    : store_(&store), base_(&store.nodes), overlay_(&store.nodes), appended_(&store.nodes) {}

ByteImage::ByteImage(const ByteImage& other)
    : store_(other.store_),
      base_(other.base_, &other.store_->nodes),
      overlay_(other.overlay_, &other.store_->nodes),
      appended_(other.appended_, &other.store_->nodes),
      size_(other.size_),
      overlayEnd_(other.overlayEnd_) {}

ByteImage::ByteImage(ByteStore& store, std::shared_ptr<FileHandle> file, std::int64_t size)
    : store_(&store),
      base_(&store.nodes),
      overlay_(&store.nodes),
      appended_(&store.nodes),
      size_(size) {
  if (size > 0) base_.emplace(0, Piece{size, std::move(file), 0});
}

SysResult<long> ByteImage::readPiece(const Piece& piece, std::int64_t skip, std::uint8_t* buffer,
                                     std::size_t count) const {
  if (piece.file) return fileSystem().readAt(piece.file->get(), buffer, count, piece.from + skip);
  std::memcpy(buffer, store_->bytes.data() + piece.from + skip, count);
  return {static_cast<long>(count), 0};
}

// The first entry that starts after `at`: by the map's own search, which a
// search over its iterators would make linear in its size, and by halving
// for the run.
ByteImage::Layer::const_iterator ByteImage::firstStartingAfter(const Layer& layer, std::int64_t at) {
  return layer.upper_bound(at);
}

ByteImage::Run::const_iterator ByteImage::firstStartingAfter(const Run& run, std::int64_t at) {
  return std::upper_bound(run.begin(), run.end(), at,
                          [](std::int64_t value, const StorePiece& entry) { return value < entry.start; });
}

template <typename Pieces>
void ByteImage::collect(const Pieces& layer, std::int64_t from, std::int64_t to,
                        std::vector<std::pair<std::int64_t, Piece>>& out) {
  auto it = firstStartingAfter(layer, from);
  if (it != layer.begin()) --it;
  for (; it != layer.end() && startOf(*it) < to; ++it) {
    const Piece& piece = pieceOf(*it);
    std::int64_t start = std::max(from, startOf(*it));
    std::int64_t end = std::min(to, startOf(*it) + piece.length);
    if (start < end) out.emplace_back(start, slice(piece, start - startOf(*it), end - start));
  }
}

std::vector<ByteImage::Piece> ByteImage::pieces(std::int64_t from, std::int64_t count) const {
  std::int64_t to = std::min(from + count, size_);
  std::vector<std::pair<std::int64_t, Piece>> base;
  std::vector<std::pair<std::int64_t, Piece>> over;
  collect(base_, from, to, base);
  if (from < overlayEnd_) {
    collect(overlay_, from, to, over);
    std::size_t fromMap = over.size();
    collect(appended_, from, to, over);
    std::inplace_merge(over.begin(), over.begin() + static_cast<long>(fromMap), over.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  // The replacements win; the base shows through between them.
  std::vector<Piece> result;
  std::int64_t at = from;
  std::size_t b = 0;
  auto takeBase = [&](std::int64_t until) {
    while (at < until && b < base.size()) {
      const auto& [start, piece] = base[b];
      std::int64_t end = start + piece.length;
      if (end <= at) {
        ++b;
        continue;
      }
      std::int64_t stop = std::min(until, end);
      result.push_back(slice(piece, at - start, stop - at));
      at = stop;
    }
  };
  for (const auto& [start, piece] : over) {
    takeBase(start);
    result.push_back(piece);
    at = start + piece.length;
  }
  takeBase(to);
  return result;
}

SysResult<long> ByteImage::read(std::int64_t offset, std::uint8_t* buffer,
                                std::size_t count) const {
  SysResult<long> n = readLayers(offset, buffer, count);
  if (held_ != nullptr && n.value > 0) held_->layOver(offset, buffer, static_cast<std::size_t>(n.value));
  return n;
}

SysResult<long> ByteImage::readLayers(std::int64_t offset, std::uint8_t* buffer,
                                      std::size_t count) const {
  std::int64_t end = std::min(offset + static_cast<std::int64_t>(count), size_);
  if (offset >= end) return {0, 0};
  // The common case, one piece of the base and no replacement there, costs
  // one lookup, or none when the base is a single piece.
  if (offset >= overlayEnd_) {
    auto it = base_.size() == 1 ? base_.begin() : std::prev(base_.upper_bound(offset));
    if (end <= it->first + it->second.length) {
      return readPiece(it->second, offset - it->first, buffer,
                       static_cast<std::size_t>(end - offset));
    }
  }
  long done = 0;
  for (const Piece& piece : pieces(offset, end - offset)) {
    SysResult<long> n = readPiece(piece, 0, buffer + done, static_cast<std::size_t>(piece.length));
    done += n.value;
    if (n.failed() || n.value != piece.length) return {done, n.error};
  }
  return {done, 0};
}

// Cuts the replacements that overlap [from, to) back to what lies outside it.
void ByteImage::trimOverlay(std::int64_t from, std::int64_t to) {
  if (from >= overlayEnd_) return;
  trimRun(from, to);
  auto it = overlay_.upper_bound(from);
  if (it != overlay_.begin()) --it;
  while (it != overlay_.end() && it->first < to) {
    std::int64_t start = it->first;
    Piece piece = it->second;
    std::int64_t end = start + piece.length;
    if (end <= from) {
      ++it;
      continue;
    }
    it = overlay_.erase(it);
    if (start < from) overlay_.emplace_hint(it, start, slice(piece, 0, from - start));
    if (end > to) it = overlay_.emplace_hint(it, to, slice(piece, to - start, end - to));
  }
}

// The run's pieces that overlap [from, to) are cut back; what lies past `to`
// of a piece cut in two moves to the map, so the run stays in order. Only
// the first of them can begin before `from`, and only the last end past `to`.
void ByteImage::trimRun(std::int64_t from, std::int64_t to) {
  auto first = firstEndingAfter(appended_, from);
  auto last = std::lower_bound(first, appended_.end(), to,
                               [](const auto& entry, std::int64_t at) { return entry.start < at; });
  if (first == last) return;
  const StorePiece& lastCut = *std::prev(last);
  if (std::int64_t end = lastCut.start + lastCut.length; end > to) {
    overlay_.emplace(to, Piece{end - to, nullptr, lastCut.from + (to - lastCut.start)});
  }
  if (first->start < from) {
    first->length = from - first->start;
    ++first;
  }
  appended_.erase(first, last);
}

void ByteImage::place(std::int64_t offset, Piece piece) {
  std::int64_t end = offset + piece.length;
  if (offset < size_ && end > size_) {
    // Over the end: the part past it grows the image.
    std::int64_t inside = size_ - offset;
    place(offset, slice(piece, 0, inside));
    place(size_, slice(piece, inside, piece.length - inside));
    return;
  }
  if (offset >= size_) {
    base_.emplace_hint(base_.end(), size_, std::move(piece));
    size_ = end;
    return;
  }
  if (offset >= overlayEnd_) {
    // Past every replacement: a piece of the store goes to the run, and one
    // right after the last, from the store's end, extends that one; a piece
    // of a real file goes to the map, past all it holds.
    overlayEnd_ = end;
    if (piece.file) {
      overlay_.emplace_hint(overlay_.end(), offset, std::move(piece));
      return;
    }
    if (!appended_.empty()) {
      StorePiece& previous = appended_.back();
      if (previous.start + previous.length == offset &&
          previous.from + previous.length == piece.from) {
        previous.length += piece.length;
        return;
      }
    }
    appended_.push_back(StorePiece{offset, piece.length, piece.from});
    return;
  }
  trimOverlay(offset, end);
  overlay_.emplace(offset, std::move(piece));
  overlayEnd_ = std::max(overlayEnd_, end);
}

void ByteImage::growWithFile(std::int64_t size) {
  if (size <= size_ || base_.empty()) return;
  Piece& last = std::prev(base_.end())->second;
  std::int64_t start = std::prev(base_.end())->first;
  if (last.file && last.from == start) {
    last.length += size - size_;  // the file's bytes run on
    size_ = size;
  }
}

void ByteImage::write(std::int64_t offset, const std::uint8_t* bytes, std::size_t count) {
  if (count == 0) return;
  std::int64_t from = static_cast<std::int64_t>(store_->bytes.size());
  store_->bytes.insert(store_->bytes.end(), bytes, bytes + count);
  place(offset, Piece{static_cast<std::int64_t>(count), nullptr, from});
}

void ByteImage::copyFrom(std::int64_t offset, const ByteImage& source, std::int64_t from,
                         std::int64_t count) {
  // Taken whole before any is placed: the source may be this image.
  std::vector<Piece> taken = source.pieces(from, count);
  for (Piece& piece : taken) {
    std::int64_t length = piece.length;
    place(offset, std::move(piece));
    offset += length;
  }
}

}  // namespace welpor
