#include "script/script_source.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

namespace welpor {

ScriptSource::ScriptSource(TextStream* stream, std::string name)
    : stream_(stream), name_(std::make_shared<const std::string>(std::move(name))) {}

ScriptSource::ScriptSource(Handle ownedHandle, std::string name)
    : file_(ownedHandle, false),
      ownedStream_(std::make_unique<TextStream>(ownedHandle)),
      stream_(ownedStream_.get()),
      name_(std::make_shared<const std::string>(std::move(name))) {}

ScriptSource::ScriptSource(std::shared_ptr<const WholeText> text, std::string name,
                           std::string includedFrom)
    : ownedStream_(std::make_unique<TextStream>(std::move(text))),
      stream_(ownedStream_.get()),
      name_(std::make_shared<const std::string>(std::move(name))),
      includedFrom_(std::move(includedFrom)) {}

ScriptSource::~ScriptSource() = default;

bool ScriptSource::atEnd() { return stream_->atEnd(); }

// A script is only read: a failure to close it loses nothing.
void ScriptSource::close() { file_.discard(); }

bool ScriptSource::failed() { return stream_->failed(); }

int ScriptSource::failure() const { return stream_->failure(); }

void ScriptSource::readLine(char* buffer, std::size_t capacity) {
  stream_->readLine(buffer, capacity);
}

bool ScriptSource::lineMayHoldControls() const { return stream_->lineHasControls(); }

bool ScriptSource::lineHasNul() const { return stream_->lineHasNul(); }

TextOrigin ScriptSource::origin() const { return {name_, stream_->lineNumber()}; }

namespace {

std::string describe(const TextOrigin& origin) {
  // Dereferences the file, so a caller whose origin may lack one must check first.
  return "line " + std::to_string(origin.line) + " of '" + *origin.file + "'";
}

}  // namespace

std::string ScriptSource::location() const { return describe(origin()) + includeChain(); }

std::string ScriptSource::includeChain() const {
  return includedFrom_.empty() ? std::string() : ", included from " + includedFrom_;
}

std::string includeSite(const std::string& location) {
  // Three include lines tell where a line is; a deeper or recursive chain
  // would only repeat itself.
  static constexpr std::string_view kLink = ", included from ";
  static constexpr int kShownLinks = 3;
  std::size_t at = 0;
  for (int links = 0; links <= kShownLinks; ++links) {
    at = location.find(kLink, links == 0 ? 0 : at + kLink.size());
    if (at == std::string::npos) return location;
  }
  return location.substr(0, at) + ", and further";
}

std::int64_t ScriptSource::lineNumber() const { return stream_->lineNumber(); }

void ScriptSource::rewind() { stream_->rewind(); }

void ScriptSource::skip(std::int64_t n) { stream_->skip(n); }

MacroSource::MacroSource(std::shared_ptr<TextNode> nameNode, TextOrigin callSite,
                         std::string callerChain)
    : origin_(std::move(nameNode)),
      cursor_(origin_.get()),
      callSite_(std::move(callSite)),
      callerChain_(std::move(callerChain)) {}

TextOrigin MacroSource::origin() const { return lastRead_ ? lastRead_->origin : TextOrigin{}; }

std::string MacroSource::location() const {
  TextOrigin line = origin();
  std::string text = line.file ? describe(line) + ", in macro '" : "in macro '";
  text += origin_->text + "'";
  if (callSite_.file) {
    text += " run from line " + std::to_string(callSite_.line);
    if (!line.file || *line.file != *callSite_.file) text += " of '" + *callSite_.file + "'";
  }
  return text + callerChain_;
}

void MacroSource::readLine(char* buffer, std::size_t capacity) {
  if (atEnd()) {
    buffer[0] = '\0';
    return;
  }
  // Room is kept for the closing NUL, so capacity must be at least 1; 1024 takes up to 1023 bytes.
  std::size_t length = std::min(cursor_->text.size(), capacity - 1);
  std::memcpy(buffer, cursor_->text.data(), length);
  buffer[length] = '\0';
  // Set before the cursor moves on, so that origin() names the line just delivered, not the next.
  lastRead_ = cursor_;
  cursor_ = cursor_->next.get();
}

void MacroSource::skip(std::int64_t n) {
  for (; n > 0 && cursor_ != nullptr; --n) cursor_ = cursor_->next.get();
}

SourceStack::~SourceStack() {
  while (!empty()) pop();
}

void SourceStack::push(std::unique_ptr<ScriptSource> source) { sources_.push_back(std::move(source)); }

void SourceStack::pop() {
  // The outermost source is destroyed without close(). The stack must not be empty here.
  if (sources_.size() > 1) sources_.back()->close();
  sources_.pop_back();
}

}  // namespace welpor
