// The script maker's fuzz target. An input is two files and a few settings;
// the maker writes the script and its reverse, the applier (runJob, in this
// process) runs them, and the round trip is checked both ways: ORIGINAL
// becomes CHANGED and back, and a script whose header promises a refusal
// refuses CHANGED and leaves it as it was. A broken promise aborts.
//
// Input layout: byte 0: context (bits 0-3) and merge gap (bits 4-7) in
// bytes; byte 1: bit 0 derives CHANGED from ORIGINAL (see below); bytes 2-3:
// where ORIGINAL ends, as a fraction of the rest; bytes 4-5: an offset. The
// rest holds ORIGINAL then a second part. CHANGED is the second part, or,
// when derived, ORIGINAL with the second part put in place of a stretch at
// the offset, so that most pairs are alike and the aligner has work to do.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "diff/file_script.h"
#include "diff/line_sink.h"
#include "driver/run_job.h"

namespace {

using welpor::diff::ByteView;

std::string scratch;

[[noreturn]] void broken(const std::string& promise, const std::string& script) {
  std::fprintf(stderr, "\nBROKEN PROMISE: %s\nscript:\n%s\n", promise.c_str(), script.c_str());
  std::abort();
}

std::string path(const std::string& name) { return scratch + "/" + name; }

void writeFile(const std::string& name, const std::string& bytes) {
  std::ofstream(path(name), std::ios::binary | std::ios::trunc) << bytes;
}

std::string readFile(const std::string& name) {
  std::ifstream in(path(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ByteView view(const std::string& bytes) {
  return {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
}

struct Made {
  std::string text;
  bool refusesChanged = false;
};

Made makeScript(const std::string& from, const std::string& to,
                const welpor::diff::Tuning& tuning) {
  welpor::diff::StringSink sink;
  auto summary = welpor::diff::writeFileScript(
      sink, view(from), view(to), {"from.bin", "to.bin", "s.pat", "welpor-diff"}, tuning);
  return {sink.text(), summary.refusesChanged || (from == to)};
}

// Checks one direction: `script` turns `from` into `to`, and refuses `to`
// unless it said it cannot.
void checkDirection(const std::string& from, const std::string& to, const Made& script) {
  writeFile("from.bin", from);
  writeFile("s.pat", script.text);
  std::filesystem::remove(path("out.bin"));
  int made = welpor::runJob({"-o", path("out.bin"), path("from.bin"), path("s.pat")}).exitStatus();
  if (made != 0) broken("the script applies (result " + std::to_string(made) + ")", script.text);
  if (readFile("out.bin") != to) broken("the script gives the changed file", script.text);
  if (from == to) return;
  writeFile("again.bin", to);
  std::filesystem::remove(path("out.bin"));
  int again = welpor::runJob({"-o", path("out.bin"), path("again.bin"), path("s.pat")}).exitStatus();
  if (script.refusesChanged) {
    if (again != 9 && again != 4)
      broken("the script refuses the changed file (result " + std::to_string(again) + ")",
             script.text);
    if (readFile("again.bin") != to || std::filesystem::exists(path("out.bin")))
      broken("a refused run changes nothing", script.text);
  } else if (again != 0) {
    broken("a script that says it cannot refuse the changed file runs on it", script.text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "welpor-diff-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  scratch = pattern;
  // The applier reports on standard output; libFuzzer's own messages go to
  // standard error.
  int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, STDOUT_FILENO);
  ::close(null);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  welpor::diff::Tuning tuning{static_cast<std::size_t>(data[0] & 15),
                              static_cast<std::size_t>(data[0] >> 4)};
  bool derived = data[1] & 1;
  std::size_t rest = size - 6;
  std::size_t split = rest * (data[2] | (data[3] << 8)) / 65536;
  std::size_t offset = static_cast<std::size_t>(data[4] | (data[5] << 8));
  const char* bytes = reinterpret_cast<const char*>(data + 6);
  std::string original(bytes, split);
  std::string second(bytes + split, rest - split);
  std::string changed = second;
  if (derived) {
    std::size_t at = original.empty() ? 0 : offset % (original.size() + 1);
    std::size_t replaced = std::min(original.size() - at, static_cast<std::size_t>(data[5] & 7));
    changed = original;
    changed.replace(at, replaced, second);
  }
  checkDirection(original, changed, makeScript(original, changed, tuning));
  checkDirection(changed, original, makeScript(changed, original, tuning));
  return 0;
}
