#include "core/byte_image.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace welpor {
namespace {

// The part of `piece` from `skip` on, `length` bytes long.
ByteImage::Piece slice(const ByteImage::Piece& piece, std::int64_t skip, std::int64_t length) {
  return ByteImage::Piece{length, piece.file, piece.from + skip};
}

}  // namespace

ByteImage::ByteImage(ByteStore& store, std::shared_ptr<FileHandle> file, std::int64_t size)
    : store_(&store), size_(size) {
  if (size > 0) base_.emplace(0, Piece{size, std::move(file), 0});
}

SysResult<long> ByteImage::readPiece(const Piece& piece, std::int64_t skip, std::uint8_t* buffer,
                                     std::size_t count) const {
  if (piece.file) return fileSystem().readAt(piece.file->get(), buffer, count, piece.from + skip);
  std::memcpy(buffer, store_->data() + piece.from + skip, count);
  return {static_cast<long>(count), 0};
}

void ByteImage::collect(const Layer& layer, std::int64_t from, std::int64_t to,
                        std::vector<std::pair<std::int64_t, Piece>>& out) {
  auto it = layer.upper_bound(from);
  if (it != layer.begin()) --it;
  for (; it != layer.end() && it->first < to; ++it) {
    std::int64_t start = std::max(from, it->first);
    std::int64_t end = std::min(to, it->first + it->second.length);
    if (start < end) out.emplace_back(start, slice(it->second, start - it->first, end - start));
  }
}

std::vector<ByteImage::Piece> ByteImage::pieces(std::int64_t from, std::int64_t count) const {
  std::int64_t to = std::min(from + count, size_);
  std::vector<std::pair<std::int64_t, Piece>> base;
  std::vector<std::pair<std::int64_t, Piece>> over;
  collect(base_, from, to, base);
  if (from < overlayEnd_) collect(overlay_, from, to, over);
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
  std::int64_t end = std::min(offset + static_cast<std::int64_t>(count), size_);
  if (offset >= end) return {0, 0};
  // The common case, one piece of the base and no replacement there, costs
  // one lookup.
  auto it = base_.upper_bound(offset);
  if (it != base_.begin() && offset >= overlayEnd_) {
    --it;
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
  trimOverlay(offset, end);
  // A write right after the last one, from the store's end, extends it.
  if (!overlay_.empty() && !piece.file) {
    Piece& previous = std::prev(overlay_.end())->second;
    std::int64_t previousStart = std::prev(overlay_.end())->first;
    if (!previous.file && previousStart + previous.length == offset &&
        previous.from + previous.length == piece.from) {
      previous.length += piece.length;
      overlayEnd_ = std::max(overlayEnd_, end);
      return;
    }
  }
  auto hint = offset >= overlayEnd_ ? overlay_.end() : overlay_.lower_bound(offset);
  overlay_.emplace_hint(hint, offset, std::move(piece));
  overlayEnd_ = std::max(overlayEnd_, end);
}

void ByteImage::write(std::int64_t offset, const std::uint8_t* bytes, std::size_t count) {
  if (count == 0) return;
  std::int64_t from = static_cast<std::int64_t>(store_->size());
  store_->insert(store_->end(), bytes, bytes + count);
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
