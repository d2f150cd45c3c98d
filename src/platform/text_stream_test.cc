#include "platform/text_stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/forwarding_file_system.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace welpor {
namespace {

struct Reading {
  std::vector<std::string> lines;
  std::vector<bool> tooLong;  // of each line
  bool failed = false;
};

// Every line the stream delivers until it reports its end.
Reading readAll(const std::string& bytes, std::size_t capacity = 1024) {
  TempDir dir;
  dir.write("s", bytes);
  Handle h = fileSystem().open(dir.file("s"), OpenMode::kReadOnly, 0).value;
  EXPECT_GE(h, 0);
  TextStream stream(h);
  Reading reading;
  std::vector<char> buffer(capacity);
  for (int guard = 0; guard < 100 && !stream.atEnd(); ++guard) {
    stream.readLine(buffer.data(), capacity);
    if (stream.failed()) {
      reading.failed = true;
      break;
    }
    reading.lines.emplace_back(buffer.data());
    reading.tooLong.push_back(stream.lineTooLong());
  }
  fileSystem().close(h);
  return reading;
}

using Lines = std::vector<std::string>;

// Fails every seek; everything else goes to the host.
class SeekFailingFileSystem final : public ForwardingFileSystem {
 public:
  SysResult<std::int64_t> seek(Handle, std::int64_t, Whence) override { return {-1, EIO}; }
};

TEST(TextStream, DeliversAnEmptyLineAfterTheLastLineFeed) {
  EXPECT_EQ(readAll("a\nbc\n").lines, (Lines{"a", "bc", ""}));
}

TEST(TextStream, LastLineWithoutLineFeedEndsTheStream) {
  EXPECT_EQ(readAll("a\nbc").lines, (Lines{"a", "bc"}));
}

TEST(TextStream, EmptyFileDeliversOneEmptyLine) { EXPECT_EQ(readAll("").lines, (Lines{""})); }

TEST(TextStream, DropsCarriageReturnsWhereverTheyStand) {
  EXPECT_EQ(readAll("a\r\nb\rc\r\n\r").lines, (Lines{"a", "bc", ""}));
}

TEST(TextStream, CtrlZEndsTheStream) {
  EXPECT_EQ(readAll("ab\ncd\x1a" "ef\ngh\n").lines, (Lines{"ab", "cd"}));
  EXPECT_EQ(readAll("ab\n\x1a").lines, (Lines{"ab", ""}));
}

struct LongLineCase {
  std::string bytes;
  std::size_t capacity;
  Lines lines;
  std::vector<bool> tooLong;
};

class LongLineTest : public ::testing::TestWithParam<LongLineCase> {};

// A line that fills the buffer is flagged unless only its line end follows,
// which is then taken with it; the reader refuses a flagged line.
TEST_P(LongLineTest, FlagsOnlyALineWhoseRestIsUnread) {
  Reading reading = readAll(GetParam().bytes, GetParam().capacity);
  EXPECT_EQ(reading.lines, GetParam().lines);
  EXPECT_EQ(reading.tooLong, GetParam().tooLong);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LongLineTest,
    ::testing::Values(
        LongLineCase{std::string(1023, 'x') + "yy\n", 1024, {std::string(1023, 'x'), "yy", ""},
                     {true, false, false}},
        LongLineCase{std::string(1023, 'x') + "\n", 1024, {std::string(1023, 'x'), ""},
                     {false, false}},
        LongLineCase{"abc\r\r\ndef", 4, {"abc", "def"}, {false, false}},
        // A last line that fills the buffer and has no line feed is the
        // last line: no empty line follows it, which a test would take
        // for its else line.
        LongLineCase{std::string(1023, 'x'), 1024, {std::string(1023, 'x')}, {false}},
        LongLineCase{"abc", 4, {"abc"}, {false}},
        LongLineCase{"abcd\x1a" "ef", 4, {"abc", "d"}, {true, false}},
        LongLineCase{"abc\x1a" "ef", 4, {"abc"}, {false}}));

TEST(TextStream, ClearedAndRewoundStreamReadsAgainFromTheStart) {
  TempDir dir;
  dir.write("s", "one\ntwo");
  Handle h = fileSystem().open(dir.file("s"), OpenMode::kReadOnly, 0).value;
  TextStream stream(h);
  char buffer[16];
  stream.readLine(buffer, sizeof buffer);
  stream.readLine(buffer, sizeof buffer);
  ASSERT_TRUE(stream.atEnd());
  stream.rewind();
  EXPECT_TRUE(stream.atEnd()) << "rewind keeps the end-of-file state";
  stream.clearState();
  stream.rewind();
  stream.readLine(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "one");
  EXPECT_FALSE(stream.atEnd());
  fileSystem().close(h);
}

TEST(TextStream, HardReadErrorIsAFailureNotAnEnd) {
  FaultyFileSystem faulty;
  faulty.failReadsAfter(0, EIO);
  ScopedFileSystem scoped(faulty);
  Reading reading = readAll("abc\n");
  EXPECT_TRUE(reading.failed);
  EXPECT_TRUE(reading.lines.empty());
}

// A second pass over a script whose rewind failed read on from the end and
// ran an empty script as a success.
TEST(TextStream, FailedRewindIsAFailureNotAShortScript) {
  TempDir dir;
  dir.write("s", "one\ntwo\n");
  Handle h = fileSystem().open(dir.file("s"), OpenMode::kReadOnly, 0).value;
  TextStream stream(h);
  char buffer[16];
  stream.readLine(buffer, sizeof buffer);
  {
    SeekFailingFileSystem failing;
    ScopedFileSystem scoped(failing);
    stream.clearState();
    stream.rewind();
  }
  stream.readLine(buffer, sizeof buffer);
  EXPECT_TRUE(stream.failed());
  EXPECT_EQ(stream.failure(), EIO);
  fileSystem().close(h);
}

TEST(TextStream, ReadingADirectoryFails) {
  TempDir dir;
  Handle h = fileSystem().open(dir.path(), OpenMode::kReadOnly, 0).value;
  ASSERT_GE(h, 0);
  TextStream stream(h);
  char buffer[16];
  stream.readLine(buffer, sizeof buffer);
  EXPECT_TRUE(stream.failed());
  EXPECT_EQ(stream.failure(), EISDIR);
  fileSystem().close(h);
}

// Everything a stream tells of each line, until its end or failure.
struct LineReport {
  std::string text;
  bool tooLong = false;
  bool hasNul = false;
  bool atEnd = false;
  int failure = 0;  // of a failed read, which ends the report

  bool operator==(const LineReport&) const = default;
};

std::vector<LineReport> reportLines(TextStream& stream, std::size_t capacity) {
  std::vector<LineReport> reports;
  std::vector<char> buffer(capacity);
  for (int guard = 0; guard < 10000 && !stream.atEnd(); ++guard) {
    stream.readLine(buffer.data(), capacity);
    reports.push_back({buffer.data(), stream.lineTooLong(), stream.lineHasNul(), stream.atEnd(),
                       stream.failed() ? stream.failure() : 0});
    if (stream.failed()) break;
  }
  return reports;
}

struct WholeTextCase {
  std::string label;
  std::string bytes;
  std::size_t capacity = 1024;
  std::int64_t readBudget = -1;  // bytes read before reads fail; -1: no fault
  int readError = EIO;           // 0: reads end early, as at the end of the file
};

void limitReads(FaultyFileSystem& faulty, const WholeTextCase& c) {
  if (c.readBudget >= 0) faulty.failReadsAfter(c.readBudget, c.readError);
}

class WholeTextTest : public ::testing::TestWithParam<WholeTextCase> {};

// The text read whole stands for the file: a stream over it delivers the
// very lines, flags and failure that a stream over the file delivers, the
// failure after the same bytes.
TEST_P(WholeTextTest, StreamOverTheTextReadsAsAStreamOverTheFile) {
  const WholeTextCase& c = GetParam();
  TempDir dir;
  dir.write("s", c.bytes);
  std::vector<LineReport> fromFile;
  std::shared_ptr<const WholeText> text;
  {
    FaultyFileSystem faulty;
    ScopedFileSystem scoped(faulty);
    limitReads(faulty, c);
    Handle h = fileSystem().open(dir.file("s"), OpenMode::kReadOnly, 0).value;
    ASSERT_GE(h, 0);
    TextStream stream(h);
    fromFile = reportLines(stream, c.capacity);
    fileSystem().close(h);
  }
  {
    FaultyFileSystem faulty;
    ScopedFileSystem scoped(faulty);
    limitReads(faulty, c);
    Handle h = fileSystem().open(dir.file("s"), OpenMode::kReadOnly, 0).value;
    text = std::make_shared<const WholeText>(readWholeText(h));
    fileSystem().close(h);
  }
  TextStream stream(text);
  EXPECT_EQ(reportLines(stream, c.capacity), fromFile);
}

std::string numberedLines(int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += "line " + std::to_string(10000 + i) + "\n";
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WholeTextTest,
    ::testing::Values(
        WholeTextCase{"plain", "a\nbc\n"},
        WholeTextCase{"noFinalLineFeed", "a\nbc"},
        WholeTextCase{"empty", ""},
        WholeTextCase{"carriageReturns", "a\r\nb\rc\r\n\r"},
        WholeTextCase{"ctrlZ", "ab\ncd\x1a" "ef\ngh\n"},
        WholeTextCase{"nulAndControls", std::string("a\0b\n\x01\tc\n", 9)},
        WholeTextCase{"longLine", std::string(1023, 'x') + "yy\n", 1024},
        WholeTextCase{"fullLineThenCtrlZ", "abcd\x1a" "ef", 4},
        WholeTextCase{"manyBlocks", numberedLines(3000)},
        WholeTextCase{"failsAtOnce", "abc\n", 1024, 0},
        WholeTextCase{"failsInTheSecondBlock", numberedLines(2000), 1024, 10000},
        WholeTextCase{"failsAtABlockEnd", numberedLines(2000), 1024, 8192},
        WholeTextCase{"failsBeyondACtrlZ", "ab\n\x1a" + std::string(9000, 'x'), 1024, 8192},
        WholeTextCase{"endsEarly", numberedLines(2000), 1024, 10000, 0}),
    [](const ::testing::TestParamInfo<WholeTextCase>& tested) { return tested.param.label; });

// The writing pass runs the text the first pass read, however the file
// fares: the stream rewinds and reads it again with no call of the file
// system (it holds no handle, on which every call would fail).
TEST(TextStream, StreamOverAWholeTextReadsItAgainWithoutTheFile) {
  TempDir dir;
  dir.write("s", "one\ntwo\n");
  Handle h = fileSystem().open(dir.file("s"), OpenMode::kReadOnly, 0).value;
  auto text = std::make_shared<const WholeText>(readWholeText(h));
  fileSystem().close(h);
  TextStream stream(text);
  char buffer[16];
  while (!stream.atEnd()) stream.readLine(buffer, sizeof buffer);
  FaultyFileSystem faulty;
  faulty.failReadsAfter(0, EIO);
  ScopedFileSystem scoped(faulty);
  stream.clearState();
  stream.rewind();
  std::vector<LineReport> again = reportLines(stream, sizeof buffer);
  EXPECT_EQ(again, (std::vector<LineReport>{{"one"}, {"two"}, {"", false, false, true}}));
}

}  // namespace
}  // namespace welpor
