/*
 * Writes each finding with plain write() calls to a private duplicate of the original standard
 * error, then ends the process with abort(). keepReportStream has to run before standard error is
 * redirected, or the duplicate follows the redirection.
 */
#include "fuzz_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace welpor::fuzz {
namespace {

int savedStream = STDERR_FILENO;

void writeAll(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(savedStream, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The list and the key are both wrapped in commas, so only whole keys match: with
// "copy-made,line-ends" set, "line-ends" is found but "line" is not.
bool known(const std::string& promise) {
  static const std::string list = [] {
    const char* value = std::getenv("WELPOR_FUZZ_KNOWN");
    return "," + std::string(value ? value : "") + ",";
  }();
  return list.find("," + promise + ",") != std::string::npos;
}

}  // namespace

void keepReportStream() {
  // Takes the lowest free descriptor from 100 up, closed on exec; if that fails, descriptor 2
  // stays in use.
  int copy = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 100);
  if (copy >= 0) savedStream = copy;
}

int reportStream() { return savedStream; }

void invariantFailed(const std::string& promise, const std::string& what,
                     const std::string& detail) {
  if (known(promise)) return;
  writeAll("\n==welpor_fuzz== INVARIANT FAILED [" + promise + "]: " + what + "\n");
  if (!detail.empty()) writeAll(detail + (detail.back() == '\n' ? "" : "\n"));
  std::abort();
}

void harnessFailed(const std::string& what) {
  writeAll("\n==welpor_fuzz== HARNESS FAILURE: " + what + ": " + std::strerror(errno) + "\n");
  std::abort();
}

}  // namespace welpor::fuzz
