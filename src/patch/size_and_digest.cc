#include "patch/size_and_digest.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <vector>

#include "core/character_class.h"
#include "core/diagnostic_stream.h"
#include "core/report.h"
#include "core/messages.h"
#include "patch/amount.h"
#include "patch/command_report.h"
#include "platform/sha256.h"
#include "rehearsal/pass_record.h"

namespace welpor {
namespace {

// Read in blocks that stay in the processor's cache while they are hashed:
// 64 KiB hashed faster than 1 MiB by a quarter, on a cached 1 GiB file.
constexpr std::size_t kDigestBlock = std::size_t{1} << 16;

bool isLowerLetter(char c) { return c >= 'a' && c <= 'z'; }
bool isWordCharacter(char c) { return isLowerLetter(c) || (c >= '0' && c <= '9'); }

const char* endOfToken(const char* at) {
  while (*at != '\0' && !isWhiteSpace(*at)) ++at;
  return at;
}

// The reading of the line, and what it names.
struct Reading {
  const char* line;
  const char* at;  // where reading stands
};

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
  return reportUnableToScroll(line, nameOrNone(job.section.targetName), 0, kUnableToScrollTarget,
                              EBADF);
}

CommandOutcome testSize(PatchJob& job, Reading& reading) {
  std::int64_t expected = 0;
  if (ResultCode code = readAmount(reading.line, reading.at, expected)) return code;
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

// Reads `count` bytes at `offset`, as ByteImage::read and FileSystem::readAt do.
using ReadAt = std::function<SysResult<long>(std::int64_t offset, std::uint8_t* buffer, std::size_t count)>;

// Where a read of the bytes being hashed failed, if one did.
struct HashFailure {
  bool failed = false;
  std::int64_t at = 0;
  ErrorNumber error = 0;
};

HashFailure hashRange(const ReadAt& read, std::int64_t from, std::int64_t length, Sha256Digest& digest) {
  std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min<std::int64_t>(length, kDigestBlock)));
  Sha256 sha;
  for (std::int64_t done = 0; done < length;) {
    std::size_t count = static_cast<std::size_t>(std::min<std::int64_t>(length - done, kDigestBlock));
    SysResult<long> got = read(from + done, block.data(), count);
    if (got.failed() || got.value != static_cast<long>(count)) {
      return {true, from + done + std::max<long>(got.value, 0), got.error};
    }
    sha.add(block.data(), count);
    done += static_cast<std::int64_t>(count);
  }
  digest = sha.finish();
  return {};
}

ReadAt readingOf(const ByteImage& image) {
  return [&image](std::int64_t offset, std::uint8_t* buffer, std::size_t count) {
    return image.read(offset, buffer, count);
  };
}


// The digest of `length` bytes at `from` of what the section reads.
ResultCode hashBytes(const PatchJob& job, const char* line, std::int64_t from, std::int64_t length,
                     Sha256Digest& digest) {
  HashFailure failure = hashRange(readingOf(*job.section.view), from, length, digest);
  if (!failure.failed) return kSuccess;
  return reportUnableToRead(line, nameOrNone(job.section.targetName), failure.at, failure.error);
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
    if (ResultCode code = readAmount(reading.line, reading.at, offset)) return code;
    lengthPlace = skipWhiteSpace(reading.at);
    if (ResultCode code = readAmount(reading.line, reading.at, mismatch.length)) return code;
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
      return reportPastEnd(reading.line, lengthPlace, mismatch.at + mismatch.length,
                           nameOrNone(job.section.targetName), size);
    }
  }
  ResultCode code = digestOf(job, reading.line, mismatch.at, mismatch.length, mismatch.foundDigest);
  if (code) return code;
  if (mismatch.foundDigest == mismatch.expectedDigest) return CommandOutcome::verdict(Verdict::kPassed);
  return CommandOutcome::failedTest(mismatch);
}

// "?result N [DIGEST]": noted for the section's end; it passes for now, so
// that the line after it is taken as its else line.
CommandOutcome noteResultTest(PatchJob& job, Reading& reading) {
  SectionState::ResultTest test;
  if (ResultCode code = readAmount(reading.line, reading.at, test.size)) return code;
  if (*skipWhiteSpace(reading.at) != '\0') {
    Sha256Digest digest{};
    if (ResultCode code = readWrittenDigest(reading, digest)) return code;
    test.digest = digest;
  }
  if (ResultCode code = refuseTrailing(reading)) return code;
  if (ResultCode code = refuseWithoutTarget(job, reading.line)) return code;
  if (job.section.resultTest) return reportAtPlace(reading.line, reading.line, kSecondResultTest);
  test.location = job.run.locateLine ? job.run.locateLine() : std::string();
  job.section.resultTest = std::move(test);
  return CommandOutcome::verdict(Verdict::kPassed);
}

// The size and digest of the section's output as it stands at its end: its
// image where the pass rehearses, else the file written.
struct Output {
  std::int64_t size = 0;
  ReadAt read;
  std::string_view name;
};

ResultCode outputOf(const PatchJob& job, Output& output) {
  const SectionState& section = job.section;
  output.name = nameOrNone(section.copy.isOpen() || section.rehearsedCopy ? section.copyName : section.targetName);
  if (job.pass.rehearses()) {
    const ByteImage* image = section.rehearsedCopy ? section.rehearsedCopy.get() : section.view.get();
    output.size = image->size();
    output.read = readingOf(*image);
    return kSuccess;
  }
  Handle written = section.writeHandle();
  SysResult<FileStatus> status = fileSystem().statusOf(written);
  if (status.failed()) {
    reportSystemError("welpor", status.error);
    return report(kUnableToReadResult, {output.name});
  }
  output.size = status.value.size;
  output.read = [written](std::int64_t offset, std::uint8_t* buffer, std::size_t count) {
    return fileSystem().readAt(written, buffer, count, offset);
  };
  return kSuccess;
}

// The size and digest of what `read` gives, against the test: true when
// they are its; else `found` and `digest` say what was found.
bool meetsResultTest(const SectionState::ResultTest& test, std::int64_t size, const ReadAt& read,
                     Sha256Digest& digest, HashFailure& failure) {
  if (size != test.size) return false;
  if (!test.digest) return true;
  failure = hashRange(read, 0, size, digest);
  return !failure.failed && digest == *test.digest;
}

}  // namespace

ResultCode checkResultTest(PatchJob& job) {
  if (!job.section.resultTest || !job.section.view) return kSuccess;
  const SectionState::ResultTest& test = *job.section.resultTest;
  Output output;
  if (ResultCode code = outputOf(job, output)) return code;
  Sha256Digest digest{};
  HashFailure failure;
  if (meetsResultTest(test, output.size, output.read, digest, failure)) return kSuccess;
  if (failure.failed) {
    reportSystemError("welpor", failure.error);
    return report(kUnableToReadResult, {output.name});
  }
  ReportScope reporting;
  ResultCode code = report(kVerifyFailed, {test.elseLine});
  if (output.size != test.size) {
    diagnostics() << "- the section's result: found 0x" << Hex{static_cast<UnitValue>(output.size)}
                  << " bytes, expected 0x" << Hex{static_cast<UnitValue>(test.size)} << ".\n";
  } else {
    diagnostics() << "- sha256 of the section's result: found " << hexOf(digest) << ", expected "
                  << hexOf(*test.digest) << ".\n";
  }
  reportWhere(test.location);
  return code;
}

bool patchedAlready(const PatchJob& job) {
  const SectionState& section = job.section;
  if (!section.resultTest || !section.view) return false;
  Sha256Digest digest{};
  HashFailure failure;
  return meetsResultTest(*section.resultTest, section.view->size(), readingOf(*section.view), digest,
                         failure);
}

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
  } else if (word == "result" && (*end == '\0' || isWhiteSpace(*end))) {
    outcome = noteResultTest(job, reading);
  } else {
    return reportAtPlace(line, afterCharacter, kUnknownWholeFileTest);
  }
  if (!outcome.failure()) job.pass.lastKind = CommandKind::kTest;
  return outcome;
}

}  // namespace welpor
