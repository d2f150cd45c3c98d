#include "run/journal_record.h"

#include <gtest/gtest.h>

namespace welpor {
namespace {

JournalRecord sampleRecord() {
  JournalRecord record;
  record.kind = JournalKind::kInPlace;
  record.runId = "1234-5678";
  record.file = "/work/t.bin";
  record.device = 2049;
  record.inode = 77;
  record.originalSize = 4096;
  record.commitMark = "/work/.welpor-run-1234-5678.commit";
  record.journals = {"/work/.t.bin.welpor-journal", "/work/.c.bin.welpor-journal"};
  record.ranges = {{16, std::string("\x00\x01", 2)}, {4000, "abc"}};
  return record;
}

TEST(JournalRecord, ReadsBackWhatItWrote) {
  std::string reason;
  std::optional<JournalRecord> decoded = decodeJournal(encodeJournal(sampleRecord()), reason);
  ASSERT_TRUE(decoded.has_value()) << reason;
  EXPECT_EQ(*decoded, sampleRecord());
}

// The folders a run made take the second format; without them a journal
// stays in the first, which the versions before read.
TEST(JournalRecord, NamesTheFoldersItMadeInTheSecondFormatOnly) {
  JournalRecord record = sampleRecord();
  record.file = "/work/out/sub/c.bin";
  record.madeFolders = {"/work/out", "/work/out/sub"};
  std::string bytes = encodeJournal(record);
  EXPECT_TRUE(bytes.starts_with("welpor journal 2\n"));
  EXPECT_TRUE(encodeJournal(sampleRecord()).starts_with("welpor journal 1\n"));
  std::string reason;
  std::optional<JournalRecord> decoded = decodeJournal(bytes, reason);
  ASSERT_TRUE(decoded.has_value()) << reason;
  EXPECT_EQ(*decoded, record);
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    EXPECT_FALSE(decodeJournal(bytes.substr(0, length), reason)) << "length " << length;
  }
  EXPECT_TRUE(mayBeJournalBegun(bytes.substr(0, 16)));
}

// A journal cut short by a crash, or changed by anyone, is never trusted:
// every shortening and every flipped byte is caught.
TEST(JournalRecord, RefusesEveryShorteningAndEveryChangedByte) {
  std::string bytes = encodeJournal(sampleRecord());
  std::string reason;
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    EXPECT_FALSE(decodeJournal(bytes.substr(0, length), reason)) << "length " << length;
  }
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    std::string changed = bytes;
    changed[at] = static_cast<char>(changed[at] ^ 0x20);
    EXPECT_FALSE(decodeJournal(changed, reason)) << "byte " << at;
  }
}

TEST(JournalRecord, SaysWhyItRefuses) {
  struct Case {
    std::string bytes;
    const char* reason;
  };
  std::string whole = encodeJournal(sampleRecord());
  std::string flipped = whole;
  flipped[30] = static_cast<char>(flipped[30] ^ 1);
  const Case cases[] = {
      {"#!/bin/sh\n", "it is not a journal of this tool"},
      {whole.substr(0, 20), "it is cut short"},
      {flipped, "its checksum does not match"},
      // A journal of another format says which, so that its report can.
      {"welpor journal 3\n" + whole.substr(17),
       "it is a journal of format 3, which this version of welpor does not read"},
      {"welpor journal 3", "it is not a journal of this tool"},
  };
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_FALSE(decodeJournal(c.bytes, reason));
    EXPECT_EQ(reason, c.reason);
  }
}

}  // namespace
}  // namespace welpor
