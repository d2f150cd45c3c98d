// Where a script is written: standard output, or a named file that appears
// only whole. A named script is written through fileSystem() to a temporary
// file beside it, which a signal removes, and on commit flushed to the disk,
// renamed over the name and its folder synced, so that a failed or stopped
// run leaves no partial script under either name.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "diff/line_sink.h"
#include "diff/problem.h"
#include "platform/temporary_file.h"

namespace welpor::diff {

class ScriptOutput : public LineSink {
 public:
  // `name` empty: standard output.
  static Outcome<std::unique_ptr<ScriptOutput>> create(const std::string& name);
  ~ScriptOutput() override = default;
  ScriptOutput(const ScriptOutput&) = delete;
  ScriptOutput& operator=(const ScriptOutput&) = delete;

  void add(std::string_view line) override;
  // Bytes as they are, for a data file.
  void addBytes(std::string_view bytes);
  // Flushes the script and puts it in place under its name. Until then a
  // named script exists only as the temporary file, removed if no commit
  // follows. A folder that cannot be synced is reported too, though the
  // script then stands whole under its name: a crash could still lose it.
  std::optional<Problem> commit();

 private:
  explicit ScriptOutput(TemporaryFile file) : file_(std::move(file)) {}
  ScriptOutput() = default;
  bool toStandardOutput() const { return file_.finalName().empty(); }
  std::string shownName() const;
  void noteError(ErrorNumber error);
  // Writes out what the buffer holds.
  void flush();
  // Writes `bytes` to the file, noting the first error.
  void writeOut(std::string_view bytes);

  TemporaryFile file_;  // none: standard output
  std::string buffer_;  // lines not yet written to the file
  ErrorNumber error_ = 0;
};

}  // namespace welpor::diff
