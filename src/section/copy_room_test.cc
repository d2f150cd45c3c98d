#include "section/copy_room.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "core/diagnostic_stream.h"
#include "rehearsal/pass_record.h"

namespace welpor {
namespace {

struct RoomCase {
  ErrorNumber error;
  std::int64_t copySize;
  std::int64_t freeForCopy;
  const char* said;
};

class CopyRoomTest : public ::testing::TestWithParam<RoomCase> {};

// A full disk names the copy and both numbers where they are known; any
// other error, or nothing known, adds nothing to the report.
TEST_P(CopyRoomTest, NamesTheCopyAndTheBytesItNeedsAndHad) {
  const RoomCase& c = GetParam();
  PatchJob job;
  job.section.copyName = "out/c.bin";
  job.section.freeForCopy = c.freeForCopy;
  firstPassOf(job.run).sections.resize(1);
  firstPassOf(job.run).sections[0].copySize = c.copySize;
  std::string output;
  diagnostics().captureInto(&output);
  tellOfNoRoomForCopy(job, c.error);
  diagnostics().captureInto(nullptr);
  EXPECT_EQ(output, c.said);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, CopyRoomTest,
    ::testing::Values(
        RoomCase{ENOSPC, 3000000, 258048,
                 "-- The copy 'out/c.bin' takes 3000000 bytes; its file system had 258048 bytes "
                 "free when it was begun.\n"},
        RoomCase{EDQUOT, 3000000, -1, "-- The copy 'out/c.bin' takes 3000000 bytes.\n"},
        RoomCase{ENOSPC, -1, 4096,
                 "-- The copy 'out/c.bin': its file system had 4096 bytes free when it was begun.\n"},
        RoomCase{ENOSPC, -1, -1, ""}, RoomCase{EIO, 3000000, 258048, ""}));

}  // namespace
}  // namespace welpor
