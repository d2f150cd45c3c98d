#include "section/image_copy.h"

#include <algorithm>

namespace welpor {
namespace {

CopyFailure copyThroughBuffer(const ByteImage& image, std::int64_t from, std::int64_t count,
                              Handle destination) {
  static constexpr std::int64_t kBlockSize = 8192;
  std::uint8_t buffer[kBlockSize];
  while (count > 0) {
    std::size_t n = static_cast<std::size_t>(std::min(count, kBlockSize));
    SysResult<long> read = image.read(from, buffer, n);
    if (read.value != static_cast<long>(n)) return {CopyFailure::Side::kRead, read.error};
    SysResult<long> written = fileSystem().write(destination, buffer, n);
    if (written.value != static_cast<long>(n)) return {CopyFailure::Side::kWrite, written.error};
    from += static_cast<std::int64_t>(n);
    count -= static_cast<std::int64_t>(n);
  }
  return {};
}

// A piece of a real file is copied from that file, inside the kernel where
// the host can, from where the piece starts; the handle's position, which
// others may rely on, is put back afterwards. Every piece's file is one the
// run measured by seeking, so a seek that fails here is a fault of the file
// system, and fails the copy as a failed read would: a copy that went on
// through the image would make the run pass over a call that failed.
CopyFailure copyFilePiece(const ByteImage::Piece& piece, Handle destination, CopyEnds* ends) {
  FileSystem& files = fileSystem();
  Handle source = piece.file->get();
  SysResult<std::int64_t> position = files.seek(source, 0, Whence::kCurrent);
  if (position.failed()) return {CopyFailure::Side::kRead, position.error};
  SysResult<std::int64_t> start = files.seek(source, piece.from, Whence::kStart);
  if (start.failed()) return {CopyFailure::Side::kRead, start.error};
  CopyFailure failure = ends ? copyBlock(source, destination, piece.length, *ends)
                             : copyBlock(source, destination, piece.length);
  SysResult<std::int64_t> back = files.seek(source, position.value, Whence::kStart);
  if (failure.failed()) return failure;
  if (back.failed()) return {CopyFailure::Side::kRead, back.error};
  return {};
}

CopyFailure copyPieces(const ByteImage& image, std::int64_t from, std::int64_t count,
                       Handle destination, CopyEnds* ends) {
  if (count <= 0) return {};
  for (const ByteImage::Piece& piece : image.pieces(from, count)) {
    CopyFailure failure = piece.file ? copyFilePiece(piece, destination, ends)
                                     : copyThroughBuffer(image, from, piece.length, destination);
    if (failure.failed()) return failure;
    from += piece.length;
    count -= piece.length;
  }
  // What lies past the end of the image: its read comes up short.
  return copyThroughBuffer(image, from, count, destination);
}

}  // namespace

CopyFailure copyImageToFile(const ByteImage& image, std::int64_t from, std::int64_t count,
                            Handle destination) {
  return copyPieces(image, from, count, destination, nullptr);
}

CopyFailure copyImageToFile(const ByteImage& image, std::int64_t from, std::int64_t count,
                            Handle destination, CopyEnds& ends) {
  return copyPieces(image, from, count, destination, &ends);
}

}  // namespace welpor
