// Where a script is written: standard output, or a named file that appears
// only whole. A named script is written to a temporary file beside it,
// flushed to the disk and then renamed over the name, so that a failed run
// leaves no partial script under that name.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "diff/line_sink.h"
#include "diff/problem.h"

namespace welpor::diff {

class ScriptOutput : public LineSink {
 public:
  // `name` empty: standard output.
  static Outcome<std::unique_ptr<ScriptOutput>> create(const std::string& name);
  ~ScriptOutput() override;
  ScriptOutput(const ScriptOutput&) = delete;
  ScriptOutput& operator=(const ScriptOutput&) = delete;

  void add(std::string_view line) override;
  // Flushes the script and puts it in place under its name. Until then a
  // named script exists only as the temporary file, removed if no commit
  // follows.
  std::optional<Problem> commit();

 private:
  ScriptOutput(std::string name, std::string temporaryName, std::FILE* stream)
      : name_(std::move(name)), temporaryName_(std::move(temporaryName)), stream_(stream) {}
  std::string shownName() const { return name_.empty() ? "standard output" : name_; }

  std::string name_;
  std::string temporaryName_;
  std::FILE* stream_;
  bool failed_ = false;
  int error_ = 0;
};

}  // namespace welpor::diff
