#include "patch/section_output.h"

#include <gtest/gtest.h>

#include <string>

#include "core/diagnostic_stream.h"
#include "rehearsal/pass_record.h"
#include "section/target_file.h"
#include "support/temp_dir.h"

namespace welpor {
namespace {

// Which pass a case runs in: its kind, and whether it writes.
struct Pass {
  PassKind kind;
  bool writes;
};

// Where one write of 'Z' over the target's third byte reaches, in each pass
// and mode: the section's record, the rehearsed copy's image, the view, the
// output file at once, and the output file once the section ends.
struct SinkCase {
  const char* name;
  Pass pass;
  bool copyRequested;
  bool insertsOrDeletes;
  bool separateNow;
  bool copyFileOpen;
  bool rebuiltInCopy;
  bool recorded;
  bool inRehearsedCopy;
  bool inView;
  bool inFileAtOnce;  // false for a write held back with its block, or in a copy's buffer
  bool inFileAtEnd;
};

constexpr Pass kFirstPass{PassKind::kFirst, false};

class SectionOutputTest : public ::testing::TestWithParam<SinkCase> {
 protected:
  void SetUp() override {
    diagnostics().captureInto(&output_);
    dir_.write("t.bin", "ABCDEFGH");
    job_.run.scriptName = "s.pat";
    job_.options.anyPath = true;
  }
  void TearDown() override {
    releaseTarget(job_);
    diagnostics().captureInto(nullptr);
  }

  void beginSection(const Pass& pass) {
    job_.pass = PassState(pass.kind, pass.writes);
    job_.section.begin(dir_.file("t.bin"),
                       GetParam().copyRequested ? Name(dir_.file("c.bin")) : Name(), false,
                       GetParam().insertsOrDeletes);
    ASSERT_FALSE(openTarget(job_));
  }
  // The write as a command makes it: the output brought up to it first.
  void writeZ(SectionOutput& output) {
    static constexpr std::uint8_t kZ = 'Z';
    WriteSite site{"2 'Z'", 2};
    ASSERT_FALSE(output.catchUp(site, 2, kZ));
    ASSERT_FALSE(output.writeUnit(site, KeptWrite{2, 2}, &kZ, 1, false));
    job_.section.position = 3;
  }
  // The output file as it stands: the target, or the temporary file a copy
  // is written in until the run commits it.
  std::string outputFile() {
    std::string bytes(16, '\0');
    SysResult<long> n = fileSystem().readAt(job_.section.writeHandle(), bytes.data(), bytes.size(), 0);
    bytes.resize(n.failed() ? 0 : static_cast<std::size_t>(n.value));
    return bytes;
  }

  TempDir dir_;
  PatchJob job_;
  std::string output_;
};

TEST_P(SectionOutputTest, WriteReachesWhatThePassNeeds) {
  const SinkCase& c = GetParam();
  // A writing pass is held to the first pass's record of the same section.
  if (c.pass.kind == PassKind::kWriting) {
    beginSection(kFirstPass);
    SectionOutput first(job_);
    writeZ(first);
    ASSERT_FALSE(endSectionOutput(job_));
    ASSERT_FALSE(closeTarget(job_));
  }
  beginSection(c.pass);
  SectionOutput output(job_);
  EXPECT_EQ(output.mode().separateNow(), c.separateNow);
  EXPECT_EQ(output.mode().rebuiltInCopy(), c.rebuiltInCopy);
  EXPECT_EQ(job_.section.writeHandle() != job_.section.readHandle(), c.copyFileOpen);
  writeZ(output);

  const SectionRecord& record = recordOf(job_.section);
  EXPECT_EQ(c.pass.kind == PassKind::kFirst ? record.writes.size() : record.checked,
            c.recorded ? 1u : 0u);
  const ByteImage* copy = job_.section.rehearsedCopy.get();
  std::uint8_t byte = 0;
  EXPECT_EQ(copy != nullptr && copy->read(2, &byte, 1).value == 1 && byte == 'Z',
            c.inRehearsedCopy);
  byte = 0;
  EXPECT_EQ(job_.section.view->read(2, &byte, 1).value == 1 && byte == 'Z', c.inView);
  EXPECT_EQ(outputFile().substr(0, 3) == "ABZ", c.inFileAtOnce);
  ASSERT_FALSE(endSectionOutput(job_));
  EXPECT_EQ(outputFile() == "ABZDEFGH", c.inFileAtEnd);
  ASSERT_FALSE(closeTarget(job_));
}

constexpr Pass kFirst{PassKind::kFirst, false};
constexpr Pass kWriting{PassKind::kWriting, true};
constexpr Pass kTrialWriting{PassKind::kWriting, false};

// name, pass, copy, inserts; separate, copy open, rebuilt; record, rehearsed
// copy, view, file at once, file at the end.
INSTANTIATE_TEST_SUITE_P(
    Passes, SectionOutputTest,
    ::testing::Values(
        SinkCase{"InPlaceFirst", kFirst, false, false, false, false, false,
                 true, false, true, false, false},
        SinkCase{"InPlaceWriting", kWriting, false, false, false, false, false,
                 true, false, true, false, true},
        SinkCase{"InPlaceTrial", kTrialWriting, false, false, false, false, false,
                 true, false, true, false, false},
        SinkCase{"InsertFirst", kFirst, false, true, true, false, true,
                 true, true, true, false, false},
        SinkCase{"InsertWriting", kWriting, false, true, true, true, true,
                 true, false, true, false, true},
        SinkCase{"InsertTrial", kTrialWriting, false, true, true, false, true,
                 true, true, true, false, false},
        SinkCase{"CopyFirst", kFirst, true, false, true, false, true,
                 true, true, true, false, false},
        SinkCase{"CopyWriting", kWriting, true, false, true, true, true,
                 true, false, true, false, true},
        SinkCase{"CopyTrial", kTrialWriting, true, false, true, false, true,
                 true, true, true, false, false}),
    [](const ::testing::TestParamInfo<SinkCase>& param) { return param.param.name; });

}  // namespace
}  // namespace welpor
