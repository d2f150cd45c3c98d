#include "macro/expand_line.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/character_class.h"

namespace welpor {
namespace {

// Appends to the destination while room for the terminator remains; once a
// write fails it stays failed, so callers may check once at the end.
class Output {
 public:
  Output(char* destination, std::size_t capacity) : destination_(destination), capacity_(capacity) {}

  void put(char c) {
    if (length_ + 1 >= capacity_) {
      overflowed_ = true;
      return;
    }
    destination_[length_++] = c;
  }
  void put(std::string_view text) {
    std::size_t room = capacity_ - 1 - length_;  // capacity_ > length_ always
    if (text.size() > room) {
      overflowed_ = true;
      text = text.substr(0, room);
    }
    std::memcpy(destination_ + length_, text.data(), text.size());
    length_ += text.size();
  }
  void terminate() { destination_[length_] = '\0'; }
  bool overflowed() const { return overflowed_; }

 private:
  char* destination_;
  std::size_t capacity_;
  std::size_t length_ = 0;
  bool overflowed_ = false;
};

// A reference's name runs from `start` to the next punctuation character or
// the end of the line; white space and bytes from 128 on belong to it.
std::string_view referenceName(const char* start) {
  const char* end = start;
  while (*end != '\0' && !isPunctuation(static_cast<unsigned char>(*end))) ++end;
  return {start, static_cast<std::size_t>(end - start)};
}

bool beginsReference(const char* at) {
  return (*at == '$' || *at == '%') && !isWhiteSpace(static_cast<unsigned char>(at[1]));
}

bool isMacroReference(std::string_view name) { return name.substr(0, 3) == "mac"; }

// The characters from `at`, which begins no reference, up to the next '$'
// or '%' that might, taking a step each: at most `steps` of them. Most
// lines are one such run, copied at once.
std::string_view ordinaryRun(const char* at, int steps) {
  std::size_t length = 1 + std::strcspn(at + 1, "$%");
  return {at, std::min(length, static_cast<std::size_t>(steps))};
}

// getenv wants a terminated name; the name buffer is fixed so that no line
// costs an allocation. The caller has checked the length.
const char* environmentValue(std::string_view name) {
  if (name.empty()) return nullptr;
  char terminated[kMaxReferenceName + 1];
  std::memcpy(terminated, name.data(), name.size());
  terminated[name.size()] = '\0';
  return std::getenv(terminated);
}

void putFirstBodyLine(Output& output, std::string_view name, MacroTable& table) {
  std::shared_ptr<TextNode> lines = findMacro(name, table);
  if (lines && lines->next) output.put(lines->next->text);
}

// A reference without a value is replaced by nothing.
void putValue(Output& output, bool environment, std::string_view name, MacroTable& table) {
  if (!environment) {
    putFirstBodyLine(output, name, table);
    return;
  }
  const char* value = environmentValue(name);
  if (value != nullptr) output.put(std::string_view(value));
}

}  // namespace

Expansion expandLine(const char* source, char* destination, std::size_t capacity, int stepLimit,
                     MacroTable& table) {
  if (capacity == 0) return Expansion::kTooLong;
  Output output(destination, capacity);
  bool replaced = false;
  const char* at = source;
  if (*at != '\0') output.put(*at++);  // the line's kind: never a reference
  for (int steps = 0; *at != '\0' && steps < stepLimit && !output.overflowed(); ++steps) {
    if (!beginsReference(at)) {
      std::string_view run = ordinaryRun(at, stepLimit - steps);
      output.put(run);
      at += run.size();
      steps += static_cast<int>(run.size()) - 1;  // the loop counts the last one
      continue;
    }
    std::string_view name = referenceName(at + 1);
    bool environment = (*at == '$');
    if (!environment && !isMacroReference(name)) {
      output.put(*at++);  // the name follows as ordinary characters
      continue;
    }
    if (name.size() > kMaxReferenceName) {
      output.terminate();
      return Expansion::kNameTooLong;
    }
    putValue(output, environment, name, table);
    replaced = true;
    at = name.data() + name.size();  // the ending punctuation is scanned next
  }
  output.terminate();
  if (output.overflowed()) return Expansion::kTooLong;
  return replaced ? Expansion::kReplaced : Expansion::kUnchanged;
}

}  // namespace welpor
