#include "platform/open_file_limit.h"

#include <sys/resource.h>

namespace welpor {

// A limit that cannot be read or raised is left as it is: a run that then
// meets it fails with "Too many open files", as it always has.
void raiseOpenFileLimit() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace welpor
