// Lays out one fuzz input in a folder as the fuzz target would, so that a real
// binary can run it: `lay_out_fuzz_input INPUT FOLDER` makes the input's
// folders and files inside the existing FOLDER and prints the command line
// (without the program name) on standard output, each argument ended by a NUL.
//
// The injected fault of the input (its second byte) is not reproduced: only
// the fuzz target's own file system can fail a chosen call, so such a run
// here simply has no fault. Nor is the run-twice bit: the caller runs once.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "lay_out_fuzz_input: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(2);
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The same modes as the fuzz target's scratch folder, so that a run sees what
// a fuzz run sees.
void layOut(const welpor::fuzz::FuzzRun& run, const std::string& folder) {
  for (const std::string& name : run.folders) {
    std::string path = folder + "/" + name;
    if (::mkdir(path.c_str(), 0755) != 0) fail("cannot make " + path);
  }
  for (const welpor::fuzz::FuzzFile& file : run.files) {
    std::string path = folder + "/" + file.name;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    bool written = fd >= 0 && writeAll(fd, file.bytes);
    // A sparse file: its bytes again past the hole, and its size.
    if (written && file.againAt != 0) {
      written = ::lseek(fd, static_cast<off_t>(file.againAt), SEEK_SET) >= 0 && writeAll(fd, file.bytes) &&
                ::ftruncate(fd, static_cast<off_t>(file.size())) == 0;
    }
    if (!written || ::close(fd) != 0) fail("cannot write " + path);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: lay_out_fuzz_input INPUT FOLDER\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) fail(std::string("cannot read ") + argv[1]);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  welpor::fuzz::FuzzRun run = welpor::fuzz::decodeFuzzInput(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  layOut(run, argv[2]);
  std::string line;
  for (const std::string& argument : run.arguments) line.append(argument).push_back('\0');
  if (!writeAll(STDOUT_FILENO, line)) fail("cannot write the command line");
  return 0;
}
