#include "diff/script_output.h"

#include <cerrno>
#include <cstring>

#include "platform/file_system.h"

namespace welpor::diff {

namespace {

// Lines gather up to this before they are written, so that a script of many
// short lines costs few calls.
constexpr std::size_t kWriteBlock = 1 << 16;

// A script is an ordinary file: the bits open(2) gives 0644, less the umask.
constexpr unsigned kScriptPermissions = 0644;

}  // namespace

Outcome<std::unique_ptr<ScriptOutput>> ScriptOutput::create(const std::string& name) {
  if (name.empty()) return {std::unique_ptr<ScriptOutput>(new ScriptOutput()), {}};
  TemporaryOptions options;
  options.permissions = kScriptPermissions;
  SysResult<TemporaryFile> file = TemporaryFile::create(name, options);
  if (file.failed()) {
    return {std::nullopt, {ProblemKind::kCannotWrite, name, std::strerror(file.error)}};
  }
  return {std::unique_ptr<ScriptOutput>(new ScriptOutput(std::move(file.value))), {}};
}

std::string ScriptOutput::shownName() const {
  return toStandardOutput() ? "standard output" : file_.finalName();
}

void ScriptOutput::noteError(ErrorNumber error) {
  if (error_ == 0) error_ = error;
}

void ScriptOutput::addBytes(std::string_view bytes) {
  if (error_ != 0) return;
  if (buffer_.size() + bytes.size() < kWriteBlock) {
    buffer_.append(bytes);
    return;
  }
  // Many bytes go out as they are: a copy in the buffer would double the
  // memory a large data file takes.
  flush();
  writeOut(bytes);
}

void ScriptOutput::add(std::string_view line) {
  if (error_ != 0) return;
  if (toStandardOutput()) {
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() ||
        std::fputc('\n', stdout) == EOF) {
      noteError(errno);
    }
    return;
  }
  buffer_.append(line);
  buffer_.push_back('\n');
  if (buffer_.size() >= kWriteBlock) flush();
}

void ScriptOutput::flush() {
  writeOut(buffer_);
  buffer_.clear();
}

void ScriptOutput::writeOut(std::string_view bytes) {
  if (error_ != 0 || bytes.empty()) return;
  SysResult<long> written = fileSystem().write(file_.handle(), bytes.data(), bytes.size());
  // A write that stops short without a reason has still lost bytes.
  if (written.value != static_cast<long>(bytes.size())) {
    noteError(written.error != 0 ? written.error : EIO);
  }
}

std::optional<Problem> ScriptOutput::commit() {
  if (toStandardOutput()) {
    if (error_ == 0 && std::fflush(stdout) != 0) noteError(errno);
  } else {
    flush();
    // The temporary file goes when the output does.
    if (error_ == 0) noteError(file_.commit(Existing::kReplace).error);
  }
  if (error_ != 0) return Problem{ProblemKind::kCannotWrite, shownName(), std::strerror(error_)};
  return std::nullopt;
}

}  // namespace welpor::diff
