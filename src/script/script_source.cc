#include "script/script_source.h"

#include <algorithm>
#include <cstring>

namespace welpor {

ScriptSource::ScriptSource(TextStream* stream, std::string name)
    : stream_(stream), name_(std::move(name)) {}

ScriptSource::ScriptSource(Handle ownedHandle, std::string name)
    : handle(ownedHandle),
      ownedStream_(std::make_unique<TextStream>(ownedHandle)),
      stream_(ownedStream_.get()),
      name_(std::move(name)) {}

ScriptSource::~ScriptSource() = default;

bool ScriptSource::atEnd() { return stream_->atEnd(); }

void ScriptSource::close() {
  if (handle >= 0) fileSystem().close(handle);  // errors from closing are ignored
  handle = kNoHandle;
}

bool ScriptSource::failed() { return stream_->failed(); }

int ScriptSource::failure() const { return stream_->failure(); }

void ScriptSource::readLine(char* buffer, std::size_t capacity) {
  stream_->readLine(buffer, capacity);
}

int ScriptSource::peek() { return stream_->peek(); }

std::int64_t ScriptSource::tell() { return stream_->tell(); }

void ScriptSource::seekTo(std::int64_t n) { stream_->seekTo(n); }

void ScriptSource::rewind() { stream_->rewind(); }

void ScriptSource::skip(std::int64_t n) { stream_->skip(n); }

MacroSource::MacroSource(std::shared_ptr<TextNode> nameNode)
    : origin_(std::move(nameNode)), cursor_(origin_.get()) {}

void MacroSource::readLine(char* buffer, std::size_t capacity) {
  if (atEnd()) {
    buffer[0] = '\0';
    return;
  }
  std::size_t length = std::min(cursor_->text.size(), capacity - 1);
  std::memcpy(buffer, cursor_->text.data(), length);
  buffer[length] = '\0';
  cursor_ = cursor_->next.get();
}

int MacroSource::peek() {
  if (atEnd() || cursor_->text.empty()) return atEnd() ? -1 : 0;
  return static_cast<unsigned char>(cursor_->text[0]);
}

void MacroSource::skip(std::int64_t n) {
  for (; n > 0 && cursor_ != nullptr; --n) cursor_ = cursor_->next.get();
}

void appendSource(ScriptSource* chain, ScriptSource* source) {
  ScriptSource* last = chain;
  while (last->link != nullptr) last = last->link;
  last->link = source;
}

SourceStack::~SourceStack() {
  while (!empty()) pop();
}

void SourceStack::push(std::unique_ptr<ScriptSource> source) {
  appendSource(source.get(), innermost());
  sources_.push_back(std::move(source));
}

void SourceStack::pop() {
  if (sources_.size() > 1) sources_.back()->close();
  sources_.pop_back();
}

}  // namespace welpor
