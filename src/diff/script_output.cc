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
  buffer_.append(bytes);
  if (buffer_.size() >= kWriteBlock) flush();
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
  if (error_ == 0 && !buffer_.empty()) {
    SysResult<long> written = fileSystem().write(file_.handle(), buffer_.data(), buffer_.size());
    // A write that stops short without a reason has still lost bytes.
    if (written.value != static_cast<long>(buffer_.size())) {
      noteError(written.error != 0 ? written.error : EIO);
    }
  }
  buffer_.clear();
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
