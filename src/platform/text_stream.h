// A text input stream, over an open handle or over a text read whole, in the
// DOS text convention: carriage returns are dropped wherever they stand, a
// Ctrl-Z byte ends the stream as if the file ended there, and a line feed
// ends a line. The end-of-file state is set only by a read that meets the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/file_system.h"

namespace welpor {

// Opens `name` read-only for reading as text from its start: a file that
// cannot be sought (a FIFO) or a device is refused, as neither holds a text
// that stays put.
SysResult<Handle> openTextFile(const std::string& name);

// A file's text read whole: the bytes a stream over the file would have
// met, and the error of the read that failed after them (0 when none did).
struct WholeText {
  std::string bytes;
  ErrorNumber failure = 0;
};

// Reads the open file `handle` from where it stands, in the blocks a stream
// reads, up to its end, a Ctrl-Z (the bytes beyond it are never text) or a
// read that fails, whose error the text keeps: a stream over the text then
// delivers the lines, and the failure, a stream over the file would have.
// Memory that runs out ends the text as a read that failed (ENOMEM).
// `sizeHint`, the file's size where the caller knows it, reserves the room
// for the text at once.
WholeText readWholeText(Handle handle, std::int64_t sizeHint = 0);

// The longest script read from standard input.
constexpr std::size_t kStandardInputLimit = std::size_t{64} << 20;

// Reads standard input whole, up to kStandardInputLimit bytes. EFBIG when
// there is more; a failed read is the failure of the whole.
SysResult<WholeText> readStandardInputText();

class TextStream {
 public:
  // Does not take ownership of `handle`.
  explicit TextStream(Handle handle) : handle_(handle) {}
  // Reads `text`, which it holds for its life, again at every rewind without
  // a call to the file system: whatever becomes of the file, the stream
  // delivers the bytes read once, and their failure where it happened.
  explicit TextStream(std::shared_ptr<const WholeText> text);
  TextStream(const TextStream&) = delete;
  TextStream& operator=(const TextStream&) = delete;

  // Reads up to the next line feed (consumed, not stored), the end of the
  // stream, or capacity - 1 characters, and terminates them. At the end it
  // stores an empty line. Precondition: capacity >= 1.
  void readLine(char* buffer, std::size_t capacity);
  // The last line read did not fit: its rest is still unread.
  bool lineTooLong() const { return lineTooLong_; }

  bool atEnd() const { return atEnd_; }
  // The last line read holds a control character other than a tab.
  bool lineHasControls() const { return lineHasControls_; }
  // The last line read holds a NUL byte, where its text would seem to end.
  bool lineHasNul() const { return lineHasNul_; }
  // The number of the last line read, counted from 1 (until clearState).
  std::int64_t lineNumber() const { return linesRead_; }
  // A hard read error happened; the end of the file is no failure.
  bool failed() const { return failed_; }
  // The host error number of the failed read.
  int failure() const { return failure_; }

  // The read position in the underlying file.
  std::int64_t tell() const;
  // Moves to byte n - 1 from the start (n counts from 1).
  void seekTo(std::int64_t n);
  // Moves n bytes forward.
  void skip(std::int64_t n);
  // Moves to the start; the end-of-file and error states stay as they were.
  void rewind() { seekTo(1); }
  void clearState();

 private:
  static constexpr std::size_t kBufferSize = 8192;
  static constexpr int kCtrlZ = 26;

  std::size_t takePlainBytes(char* to, std::size_t room);
  int nextByte();
  int peekByte();
  bool lineEndsHere();
  bool refill();
  bool refillFromText();
  void moveTo(std::int64_t offset);

  Handle handle_ = kNoHandle;
  std::shared_ptr<const WholeText> text_;  // the bytes, when read whole
  unsigned char buffer_[kBufferSize];
  // The bytes at hand: buffer_, or the whole text's from bufferOffset_ on.
  const unsigned char* data_ = buffer_;
  std::size_t start_ = 0;          // next unread byte in data_
  std::size_t length_ = 0;         // bytes held in data_
  std::int64_t bufferOffset_ = 0;  // file offset of data_[0]
  bool atEnd_ = false;
  bool lineTooLong_ = false;
  bool exhausted_ = false;  // the file or a Ctrl-Z ended the bytes
  bool failed_ = false;
  int failure_ = 0;
  bool lineHasControls_ = false;
  bool lineHasNul_ = false;
  std::int64_t linesRead_ = 0;
};

}  // namespace welpor
