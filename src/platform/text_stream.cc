#include "platform/text_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

namespace welpor {

SysResult<Handle> openTextFile(const std::string& name) {
  FileSystem& files = fileSystem();
  SysResult<Handle> opened = files.open(name, OpenMode::kReadOnly, 0);
  if (opened.failed()) return opened;
  SysResult<std::int64_t> start = files.seek(opened.value, 0, Whence::kStart);
  if (start.value != 0) {
    files.close(opened.value);
    return {kNoHandle, start.error};
  }
  // A device reads without end (the zero device) or changes as it is read:
  // no script. A folder fails at its first read, as it always has.
  SysResult<FileStatus> status = files.statusOf(opened.value);
  ErrorNumber error = status.failed() ? status.error
                      : (!status.value.regular && !status.value.folder) ? EINVAL
                                                                         : 0;
  if (error != 0) {
    files.close(opened.value);
    return {kNoHandle, error};
  }
  return opened;
}

namespace {

// The stream's own block, so that a read that fails part-way through a file
// fails after the same bytes whether the file is read whole or as it goes.
constexpr std::size_t kTextBlock = 8192;
constexpr unsigned char kEndOfText = 26;  // Ctrl-Z

// Appends, or says that memory ran out.
bool appendBytes(std::string& to, const char* bytes, std::size_t count) {
  try {
    to.append(bytes, count);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Room for the whole file at once, where its size is known: the text then
// costs its size, not up to twice that as it grows.
void reserveForFile(std::string& bytes, std::int64_t size) {
  if (size <= 0) return;
  try {
    bytes.reserve(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    // Reading in growing steps may still fit.
  }
}

}  // namespace

WholeText readWholeText(Handle handle, std::int64_t sizeHint) {
  FileSystem& files = fileSystem();
  WholeText text;
  reserveForFile(text.bytes, sizeHint);
  char block[kTextBlock];
  for (;;) {
    SysResult<long> n = files.read(handle, block, sizeof block);
    if (n.failed() && n.value == 0) {
      text.failure = n.error;
      break;
    }
    if (n.value == 0) break;
    std::size_t count = static_cast<std::size_t>(n.value);
    const void* end = std::memchr(block, kEndOfText, count);
    if (end != nullptr) count = static_cast<std::size_t>(static_cast<const char*>(end) - block);
    if (!appendBytes(text.bytes, block, count)) {
      text.failure = ENOMEM;
      break;
    }
    if (end != nullptr) break;
  }
  return text;
}

SysResult<WholeText> readStandardInputText() {
  FileSystem& files = fileSystem();
  WholeText text;
  char block[kTextBlock];
  for (;;) {
    SysResult<long> n = files.read(0, block, sizeof block);
    if (n.value > 0) {
      std::size_t count = static_cast<std::size_t>(n.value);
      if (text.bytes.size() + count > kStandardInputLimit) return {{}, EFBIG};
      if (!appendBytes(text.bytes, block, count)) return {{}, ENOMEM};
    }
    if (n.failed()) return {{}, n.error};
    if (n.value == 0) break;
  }
  return {std::move(text), 0};
}

TextStream::TextStream(std::shared_ptr<const WholeText> text) : text_(std::move(text)) {}

void TextStream::readLine(char* buffer, std::size_t capacity) {
  std::size_t stored = 0;
  lineTooLong_ = false;
  lineHasControls_ = false;
  lineHasNul_ = false;
  if (atEnd_ || failed_) {
    buffer[0] = '\0';
    return;
  }
  ++linesRead_;
  while (true) {
    stored += takePlainBytes(buffer + stored, capacity - 1 - stored);
    if (stored + 1 == capacity) {
      lineTooLong_ = !lineEndsHere();
      break;
    }
    int c = nextByte();
    if (c < 0) {
      atEnd_ = true;
      break;
    }
    if (c < 0x20 || c == 0x7f) {
      if (c == '\r') continue;
      if (c == '\n') break;
      if (c != '\t') lineHasControls_ = true;
      if (c == 0) lineHasNul_ = true;
    }
    buffer[stored++] = static_cast<char>(c);
  }
  buffer[stored] = '\0';
}

// Copies at once the bytes at hand, up to `room`, that need no look of
// their own: every byte but a control character (the line's end, the end
// of text, a carriage return among them) and DEL.
std::size_t TextStream::takePlainBytes(char* to, std::size_t room) {
  const unsigned char* from = data_ + start_;
  std::size_t n = std::min(room, length_ - start_);
  std::size_t plain = 0;
  while (plain < n && from[plain] >= 0x20 && from[plain] != 0x7f) ++plain;
  std::memcpy(to, from, plain);
  start_ += plain;
  return plain;
}

// A full buffer holds the whole line when only carriage returns stand
// between it and the line feed (taken) or the end.
bool TextStream::lineEndsHere() {
  for (int c = peekByte(); c >= 0; c = peekByte()) {
    if (c != '\r' && c != '\n') return false;
    ++start_;
    if (c == '\n') return true;
  }
  // The end of the text: the line is its last, as a shorter one without a
  // line feed would be, and no empty line follows it.
  atEnd_ = true;
  return !failed_;
}

int TextStream::peekByte() {
  if (start_ == length_ && !refill()) return -1;
  if (data_[start_] == kCtrlZ) {
    exhausted_ = true;
    return -1;
  }
  return data_[start_];
}

int TextStream::nextByte() {
  int c = peekByte();
  if (c >= 0) ++start_;
  return c;
}

bool TextStream::refill() {
  if (text_) return refillFromText();
  if (exhausted_ || failed_) return false;
  bufferOffset_ += static_cast<std::int64_t>(length_);
  start_ = 0;
  length_ = 0;
  SysResult<long> n = fileSystem().read(handle_, buffer_, kBufferSize);
  if (n.failed() && n.value == 0) {
    failed_ = true;
    failure_ = n.error;
    return false;
  }
  if (n.value == 0) {
    exhausted_ = true;
    return false;
  }
  length_ = static_cast<std::size_t>(n.value);
  return true;
}

// The rest of the text is at hand at once; after it comes its end, or the
// failure that ended its reading.
bool TextStream::refillFromText() {
  if (exhausted_ || failed_) return false;
  bufferOffset_ += static_cast<std::int64_t>(length_);
  start_ = 0;
  length_ = 0;
  const std::string& bytes = text_->bytes;
  if (bufferOffset_ >= static_cast<std::int64_t>(bytes.size())) {
    failed_ = text_->failure != 0;
    failure_ = text_->failure;
    exhausted_ = !failed_;
    return false;
  }
  data_ = reinterpret_cast<const unsigned char*>(bytes.data()) + bufferOffset_;
  length_ = bytes.size() - static_cast<std::size_t>(bufferOffset_);
  return true;
}

std::int64_t TextStream::tell() const {
  return bufferOffset_ + static_cast<std::int64_t>(start_);
}

void TextStream::seekTo(std::int64_t n) { moveTo(n - 1); }

void TextStream::skip(std::int64_t n) { moveTo(tell() + n); }

// A stream that could not be moved fails: reading on from the wrong place
// would deliver a script cut short as if it were whole.
void TextStream::moveTo(std::int64_t offset) {
  if (offset < 0) offset = 0;
  start_ = 0;
  length_ = 0;
  exhausted_ = false;
  if (text_) {
    bufferOffset_ = offset;
    return;
  }
  SysResult<std::int64_t> at = fileSystem().seek(handle_, offset, Whence::kStart);
  if (at.value != offset) {
    failed_ = true;
    failure_ = at.error;
    return;
  }
  bufferOffset_ = at.value;
}

void TextStream::clearState() {
  linesRead_ = 0;
  atEnd_ = false;
  failed_ = false;
  failure_ = 0;
}

}  // namespace welpor
