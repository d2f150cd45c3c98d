#include "patch/size_and_digest.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "core/character_class.h"
#include "core/messages.h"
#include "patch/command_report.h"
#include "patch/number.h"
#include "platform/sha256.h"
#include "rehearsal/pass_record.h"

namespace welpor {
namespace {

// Read in blocks that stay in the processor's cache while they are hashed:
// 64 KiB hashed faster than 1 MiB by a quarter, on a cached 1 GiB file.
constexpr std::size_t kDigestBlock = std::size_t{1} << 16;

bool isLowerLetter(char c) { return c >= 'a' && c <= 'z'; }
bool isWordCharacter(char c) { return isLowerLetter(c) || (c >= '0' && c <= '9'); }

const char* skipWhiteSpace(const char* at) {
  while (isWhiteSpace(*at)) ++at;
  return at;
}

const char* endOfToken(const char* at) {
  while (*at != '\0' && !isWhiteSpace(*at)) ++at;
  return at;
}

// The reading of the line, and what it names.
struct Reading {
  const char* line;
  const char* at;  // where reading stands
};

// A number of the test (a size, an offset, a length): none of them may be
// negative.
ResultCode readAmount(Reading& reading, std::int64_t& amount) {
  const char* start = skipWhiteSpace(reading.at);
  NumberReading read = readNumber(start);
  if (read.overflowed) return reportAtPlace(reading.line, read.end, kUnableToConvertDataValue, ERANGE);
  if (read.fault != NumberFault::kNone) return reportNumberFault(reading.line, read, kUnableToConvertDataValue);
  if (read.end == start || read.value < 0 || !(*read.end == '\0' || isWhiteSpace(*read.end))) {
    return reportAtPlace(reading.line, read.end == start ? start : read.end, kUnableToConvertDataValue);
  }
  amount = read.value;
  reading.at = read.end;
  return kSuccess;
}

ResultCode readWrittenDigest(Reading& reading, Sha256Digest& digest) {
  const char* start = skipWhiteSpace(reading.at);
  const char* end = endOfToken(start);
  std::optional<Sha256Digest> read = digestFromHex(std::string_view(start, static_cast<std::size_t>(end - start)));
  if (!read) return reportAtPlace(reading.line, start, kNotADigest);
  digest = *read;
  reading.at = end;
  return kSuccess;
}

// Only blanks may follow a test's last item.
ResultCode refuseTrailing(const Reading& reading) {
  const char* rest = skipWhiteSpace(reading.at);
  if (*rest == '\0') return kSuccess;
  return reportAtPlace(reading.line, rest, kUnableToConvertDataValue);
}

// The token at the reading is a digest, not a number: 64 hexadecimal digits.
bool digestFollows(const Reading& reading) {
  const char* start = skipWhiteSpace(reading.at);
  const char* end = endOfToken(start);
  return digestFromHex(std::string_view(start, static_cast<std::size_t>(end - start))).has_value();
}

ResultCode refuseWithoutTarget(const PatchJob& job, const char* line) {
  if (job.section.view) return kSuccess;
  const Name& name = job.section.targetName;
  return reportUnableToScroll(line, name ? std::string_view(*name) : std::string_view(), 0,
                              kUnableToScrollTarget, EBADF);
}

CommandOutcome testSize(PatchJob& job, Reading& reading) {
  std::int64_t expected = 0;
  if (ResultCode code = readAmount(reading, expected)) return code;
  if (ResultCode code = refuseTrailing(reading)) return code;
  if (ResultCode code = refuseWithoutTarget(job, reading.line)) return code;
  std::int64_t found = job.section.view->size();
  if (found == expected) return CommandOutcome::verdict(Verdict::kPassed);
  TestMismatch mismatch;
  mismatch.of = TestMismatch::Of::kSize;
  mismatch.found = static_cast<UnitValue>(found);
  mismatch.expected = static_cast<UnitValue>(expected);
  return CommandOutcome::failedTest(mismatch);
}

// The digest of `length` bytes at `from` of what the section reads.
ResultCode hashBytes(const PatchJob& job, const char* line, std::int64_t from, std::int64_t length,
                     Sha256Digest& digest) {
  const ByteImage& view = *job.section.view;
  std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min<std::int64_t>(length, kDigestBlock)));
  Sha256 sha;
  for (std::int64_t done = 0; done < length;) {
    std::size_t count = static_cast<std::size_t>(std::min<std::int64_t>(length - done, kDigestBlock));
    SysResult<long> read = view.read(from + done, block.data(), count);
    if (read.failed() || read.value != static_cast<long>(count)) {
      const Name& name = job.section.targetName;
      return reportUnableToRead(line, name ? std::string_view(*name) : std::string_view(),
                                from + done + std::max<long>(read.value, 0), read.error);
    }
    sha.add(block.data(), count);
    done += static_cast<std::int64_t>(count);
  }
  digest = sha.finish();
  return kSuccess;
}

// The digest the first pass found for the writing pass's next digest test,
// when it is of the same bytes; none otherwise.
const Sha256Digest* rehearsedDigest(PatchJob& job, std::int64_t from, std::int64_t length) {
  if (job.pass.isFirst()) return nullptr;
  const std::vector<PassRecord::Digest>& digests = firstPassOf(job.run).digests;
  if (job.pass.digestsTaken >= digests.size()) return nullptr;
  const PassRecord::Digest& rehearsed = digests[job.pass.digestsTaken++];
  bool same = rehearsed.section == job.pass.sectionNumber && rehearsed.from == from &&
              rehearsed.length == length;
  return same ? &rehearsed.digest : nullptr;
}

ResultCode digestOf(PatchJob& job, const char* line, std::int64_t from, std::int64_t length,
                    Sha256Digest& digest) {
  if (const Sha256Digest* rehearsed = rehearsedDigest(job, from, length)) {
    digest = *rehearsed;
    return kSuccess;
  }
  if (ResultCode code = hashBytes(job, line, from, length, digest)) return code;
  if (job.pass.isFirst()) {
    firstPassOf(job.run).digests.push_back({job.pass.sectionNumber, from, length, digest});
  }
  return kSuccess;
}

// "?sha256 DIGEST" of the whole file, or "?sha256 OFFSET LENGTH DIGEST" of
// a range whose offset is relative to the base offset, as a test's is.
CommandOutcome testDigest(PatchJob& job, Reading& reading) {
  TestMismatch mismatch;
  mismatch.of = TestMismatch::Of::kDigest;
  // What is neither a number nor a digest was meant as the digest.
  char first = *skipWhiteSpace(reading.at);
  mismatch.whole = digestFollows(reading) || !(first >= '0' && first <= '9');
  std::int64_t offset = 0;
  const char* lengthPlace = nullptr;
  if (!mismatch.whole) {
    if (ResultCode code = readAmount(reading, offset)) return code;
    lengthPlace = skipWhiteSpace(reading.at);
    if (ResultCode code = readAmount(reading, mismatch.length)) return code;
  }
  if (ResultCode code = readWrittenDigest(reading, mismatch.expectedDigest)) return code;
  if (ResultCode code = refuseTrailing(reading)) return code;
  if (ResultCode code = refuseWithoutTarget(job, reading.line)) return code;
  std::int64_t size = job.section.view->size();
  if (mismatch.whole) {
    mismatch.length = size;
  } else {
    mismatch.at = std::int64_t{job.section.baseOffset} + offset;
    if (mismatch.at + mismatch.length > size) {
      return reportAtPlace(reading.line, lengthPlace, kFileTooSmall);
    }
  }
  ResultCode code = digestOf(job, reading.line, mismatch.at, mismatch.length, mismatch.foundDigest);
  if (code) return code;
  if (mismatch.foundDigest == mismatch.expectedDigest) return CommandOutcome::verdict(Verdict::kPassed);
  return CommandOutcome::failedTest(mismatch);
}

}  // namespace

bool startsSizeOrDigestTest(const char* afterCharacter) { return isLowerLetter(*afterCharacter); }

CommandOutcome executeSizeOrDigestTest(PatchJob& job, const char* line, const char* afterCharacter) {
  const char* end = afterCharacter;
  while (isWordCharacter(*end)) ++end;
  std::string_view word(afterCharacter, static_cast<std::size_t>(end - afterCharacter));
  Reading reading{line, end};
  CommandOutcome outcome;
  if (word == "size" && (*end == '\0' || isWhiteSpace(*end))) {
    outcome = testSize(job, reading);
  } else if (word == "sha256" && (*end == '\0' || isWhiteSpace(*end))) {
    outcome = testDigest(job, reading);
  } else {
    return reportAtPlace(line, afterCharacter, kUnknownWholeFileTest);
  }
  if (!outcome.failure()) job.pass.lastKind = CommandKind::kTest;
  return outcome;
}

}  // namespace welpor
