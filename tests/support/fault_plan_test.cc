/*
 * Checks how fault texts are read: good ones by the plan they give, bad ones by their exact
 * message. The tests call readFaultPlan and errorNumberNamed directly and touch no file system.
 * They share no state, so their order does not matter.
 */
#include "support/fault_plan.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace welpor {
namespace {

TEST(FaultPlanTest, ReadsEveryFault) {
  // Each fault gets a value of its own, so that a name tied to the wrong field shows.
  FaultPlanReading reading =
      readFaultPlan("close=EIO,sync=ENOSPC,sync-folder=EDQUOT,rename=EXDEV,lock=EWOULDBLOCK,"
                    "make-folder=EACCES,stop-after=12,pause-at=7");
  // Ends the test on a refused text, since the plan may then be only partly filled.
  ASSERT_EQ(reading.error, "");
  EXPECT_EQ(reading.plan.close, EIO);
  EXPECT_EQ(reading.plan.sync, ENOSPC);
  EXPECT_EQ(reading.plan.syncFolder, EDQUOT);
  EXPECT_EQ(reading.plan.rename, EXDEV);
  EXPECT_EQ(reading.plan.lock, EWOULDBLOCK);
  EXPECT_EQ(reading.plan.makeFolder, EACCES);
  EXPECT_EQ(reading.plan.stopAfter, 12);
  EXPECT_EQ(reading.plan.pauseAt, 7);
}

TEST(FaultPlanTest, AnEmptyTextAsksForNoFault) {
  FaultPlanReading reading = readFaultPlan("");
  EXPECT_EQ(reading.error, "");
  EXPECT_EQ(reading.plan.close, 0);
  EXPECT_EQ(reading.plan.sync, 0);
  EXPECT_EQ(reading.plan.rename, 0);
  EXPECT_EQ(reading.plan.lock, 0);
  EXPECT_EQ(reading.plan.stopAfter, 0);
  EXPECT_EQ(reading.plan.pauseAt, 0);
}

// The rows reach each refusal in readOne and the repeat check in readFaultPlan. "close=eio" shows
// that case counts, and "close=" gets past the split and fails only at the lookup of its empty
// value.
TEST(FaultPlanTest, MistakesAreNamed) {
  const std::pair<const char*, const char*> rows[] = {
      {"close", "'close' is not NAME=VALUE"},
      {"=EIO", "'=EIO' is not NAME=VALUE"},
      {"close=EIO,", "'' is not NAME=VALUE"},
      {",close=EIO", "'' is not NAME=VALUE"},
      {"truncate=EIO", "no fault is named 'truncate'"},
      {"close=eio", "no error is named 'eio'"},
      {"close=", "no error is named ''"},
      {"close=EIO,close=ENOSPC", "'close' is given twice"},
      {"stop-after=0", "stop-after needs a call number from 1, not '0'"},
      {"stop-after=-3", "stop-after needs a call number from 1, not '-3'"},
      {"stop-after=4x", "stop-after needs a call number from 1, not '4x'"},
      {"stop-after=", "stop-after needs a call number from 1, not ''"},
      {"pause-at=0", "pause-at needs a call number from 1, not '0'"},
      {"pause-at=2y", "pause-at needs a call number from 1, not '2y'"},
      {"pause-at=3,pause-at=4", "'pause-at' is given twice"},
  };
  for (const auto& [text, error] : rows) {
    EXPECT_EQ(readFaultPlan(text).error, error) << text;
  }
}

TEST(FaultPlanTest, ErrorNamesAreTheHostsNumbers) {
  EXPECT_EQ(errorNumberNamed("ENOSPC"), ENOSPC);
  EXPECT_EQ(errorNumberNamed("EDQUOT"), EDQUOT);
  EXPECT_EQ(errorNumberNamed("EWOULDBLOCK"), EWOULDBLOCK);
  // A known name with one letter more must not match, so a lookup by prefix would fail here.
  EXPECT_EQ(errorNumberNamed("EIOX"), 0);
}

}  // namespace
}  // namespace welpor
