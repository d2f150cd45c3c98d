/*
 * Turns a file name into read-only bytes in memory. Control passes from the name to an open
 * handle, its status and then a mapping, and the first step that fails ends it with a Problem. The
 * InputFile handed back owns the mapping and gives it up in its destructor.
 */
#include "diff/input_file.h"

#include <cstring>

#include "platform/file_handle.h"
#include "platform/file_system.h"
#include "platform/mapped_file.h"

namespace welpor::diff {

namespace {

static_assert(sizeof(std::size_t) >= sizeof(std::int64_t), "a view holds a file of any size");

// An empty file cannot be mapped; its view points here.
const unsigned char kNoBytes[1] = {0};

Outcome<std::shared_ptr<InputFile>> failure(ProblemKind kind, const std::string& name,
                                            std::string reason = "") {
  return {std::nullopt, {kind, name, std::move(reason)}};
}

Outcome<std::shared_ptr<InputFile>> failure(ProblemKind kind, const std::string& name,
                                            ErrorNumber error) {
  return failure(kind, name, std::strerror(error));
}

}  // namespace

Outcome<std::shared_ptr<InputFile>> InputFile::open(const std::string& name) {
  SysResult<Handle> opened = fileSystem().open(name, OpenMode::kReadOnly, 0);
  if (opened.failed()) return failure(ProblemKind::kCannotOpen, name, opened.error);
  // Read only: its close has nothing to lose.
  FileHandle file(opened.value, false);
  // Asked of the open handle, not of the name, so the file checked is the one mapped.
  SysResult<FileStatus> status = fileSystem().statusOf(file.get());
  if (status.failed()) return failure(ProblemKind::kCannotRead, name, status.error);
  if (!status.value.regular) {
    return failure(status.value.folder ? ProblemKind::kFolderGiven : ProblemKind::kNotARegularFile,
                   name);
  }
  auto size = static_cast<std::size_t>(status.value.size);
  const unsigned char* data = kNoBytes;
  if (size > 0) {
    SysResult<const unsigned char*> mapped = mapForReading(file.get(), size);
    if (mapped.failed()) return failure(ProblemKind::kCannotRead, name, mapped.error);
    data = mapped.value;
  }
  // The constructor is private, so std::make_shared could not call it.
  return {std::shared_ptr<InputFile>(new InputFile(name, data, size)), {}};
}

InputFile::~InputFile() {
  // Size zero means data_ is kNoBytes, which was never mapped and must not be unmapped.
  if (size_ > 0) unmap(data_, size_);
}

}  // namespace welpor::diff
