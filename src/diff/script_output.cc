/*
 * Collects script lines in a stream and puts a named script in place in one step. After create,
 * callers use add for each line and then commit once; a named script's stream_ is null afterwards,
 * so no add may follow. The first failure is kept in failed_ and error_, later steps are skipped,
 * and commit reports it.
 */
#include "diff/script_output.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace welpor::diff {

namespace {

// The mode a file created by open(2) with 0644 would get.
mode_t ordinaryFileMode() {
  // The mask can be read only by setting it, so it is put back at once. A mask of 077 makes the
  // result 0600.
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0644 & ~mask;
}

}  // namespace

Outcome<std::unique_ptr<ScriptOutput>> ScriptOutput::create(const std::string& name) {
  if (name.empty()) return {std::unique_ptr<ScriptOutput>(new ScriptOutput("", "", stdout)), {}};
  std::string pattern = name + ".tmp-XXXXXX";
  // mkstemp writes the real name into `pattern`, which later serves for the rename or removal.
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) return {std::nullopt, systemProblem(ProblemKind::kCannotWrite, name)};
  // mkstemp makes the file for its owner only; a script is an ordinary file.
  ::fchmod(fd, ordinaryFileMode());
  std::FILE* stream = ::fdopen(fd, "w");
  if (stream == nullptr) {
    // Made before close and unlink, which could change errno.
    Problem problem = systemProblem(ProblemKind::kCannotWrite, name);
    ::close(fd);
    ::unlink(pattern.c_str());
    return {std::nullopt, problem};
  }
  return {std::unique_ptr<ScriptOutput>(new ScriptOutput(name, pattern, stream)), {}};
}

ScriptOutput::~ScriptOutput() {
  if (stream_ != nullptr && stream_ != stdout) {
    std::fclose(stream_);
    ::unlink(temporaryName_.c_str());
  }
}

void ScriptOutput::add(std::string_view line) {
  if (failed_) return;
  if (std::fwrite(line.data(), 1, line.size(), stream_) != line.size() ||
      std::fputc('\n', stream_) == EOF) {
    failed_ = true;
    error_ = errno;
  }
}

std::optional<Problem> ScriptOutput::commit() {
  auto failure = [this](int error) {
    return Problem{ProblemKind::kCannotWrite, shownName(), std::strerror(error)};
  };
  if (!failed_ && std::fflush(stream_) != 0) {
    failed_ = true;
    error_ = errno;
  }
  if (stream_ == stdout) {
    if (failed_) return failure(error_);
    return std::nullopt;
  }
  // The data must reach the disk before the rename, or a crash could leave the name on an
  // incomplete file.
  if (!failed_ && ::fsync(::fileno(stream_)) != 0) {
    failed_ = true;
    error_ = errno;
  }
  std::FILE* stream = stream_;
  // fclose ends the stream even when it fails, so the destructor must not close it again.
  stream_ = nullptr;
  if (std::fclose(stream) != 0 && !failed_) {
    failed_ = true;
    error_ = errno;
  }
  if (!failed_ && ::rename(temporaryName_.c_str(), name_.c_str()) != 0) {
    failed_ = true;
    error_ = errno;
  }
  if (failed_) {
    ::unlink(temporaryName_.c_str());
    return failure(error_);
  }
  return std::nullopt;
}

}  // namespace welpor::diff
