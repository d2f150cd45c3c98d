// Where the lines of a script go: a file being written, or a string in
// tests. Each line is handed over without its line feed.
#pragma once

#include <string>
#include <string_view>

namespace welpor::diff {

class LineSink {
 public:
  virtual ~LineSink() = default;
  virtual void add(std::string_view line) = 0;
};

class NullSink : public LineSink {
 public:
  void add(std::string_view) override {}
};

class StringSink : public LineSink {
 public:
  void add(std::string_view line) override {
    text_.append(line);
    text_ += '\n';
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace welpor::diff
