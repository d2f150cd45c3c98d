/*
 * Opens a file once and checks it through its descriptor, so that the type and size tested belong
 * to the very file that is then mapped. Each early return closes the descriptor first; on success
 * the mapping is handed to a shared InputFile, whose destructor unmaps it.
 */
#include "diff/input_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace welpor::diff {

namespace {

// An empty file cannot be mapped; its view points here.
const unsigned char kNoBytes[1] = {0};

Outcome<std::shared_ptr<InputFile>> failure(ProblemKind kind, const std::string& name,
                                            std::string reason = "") {
  return {std::nullopt, {kind, name, std::move(reason)}};
}

}  // namespace

Outcome<std::shared_ptr<InputFile>> InputFile::open(const std::string& name) {
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {std::nullopt, systemProblem(ProblemKind::kCannotOpen, name)};
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    // The problem is built before close, which may itself change errno.
    Problem problem = systemProblem(ProblemKind::kCannotRead, name);
    ::close(fd);
    return {std::nullopt, problem};
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(fd);
    return failure(
        S_ISDIR(status.st_mode) ? ProblemKind::kFolderGiven : ProblemKind::kNotARegularFile, name);
  }
  if (status.st_size > kMaxPatchableSize) {
    ::close(fd);
    return failure(ProblemKind::kTooLarge, name);
  }
  // The cast keeps the value, since larger sizes were refused above.
  auto size = static_cast<std::size_t>(status.st_size);
  const unsigned char* data = kNoBytes;
  if (size > 0) {
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) {
      Problem problem = systemProblem(ProblemKind::kCannotRead, name);
      ::close(fd);
      return {std::nullopt, problem};
    }
    // Both inputs are read front to back.
    ::madvise(mapped, size, MADV_SEQUENTIAL);
    data = static_cast<const unsigned char*>(mapped);
  }
  ::close(fd);
  // The mapping outlives the closed descriptor. The constructor is private, so make_shared could
  // not call it.
  return {std::shared_ptr<InputFile>(new InputFile(name, data, size)), {}};
}

InputFile::~InputFile() {
  // An empty file was never mapped, so there is nothing to unmap.
  if (size_ > 0) ::munmap(const_cast<unsigned char*>(data_), size_);
}

}  // namespace welpor::diff
