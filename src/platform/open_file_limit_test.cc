// The soft limit of open files rises to the hard one.
#include "platform/open_file_limit.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

namespace welpor {
namespace {

TEST(OpenFileLimit, RisesToTheHardLimit) {
  struct rlimit before;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  if (before.rlim_max < 64) GTEST_SKIP() << "a hard limit too low to lower the soft one under";
  struct rlimit lowered = before;
  lowered.rlim_cur = 32;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  raiseOpenFileLimit();
  struct rlimit after;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
  EXPECT_EQ(after.rlim_cur, before.rlim_max);
  ::setrlimit(RLIMIT_NOFILE, &before);
}

}  // namespace
}  // namespace welpor
