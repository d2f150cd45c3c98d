/*
 * Checks encodeData from both sides: a table pins the exact text for small inputs that fit one
 * line, and a long input checks only line length, forbidden characters and the byte total.
 */
#include "diff/data_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace welpor::diff {

// GoogleTest finds this by argument-dependent lookup, so it must stay in DataLine's own namespace,
// outside the unnamed one.
void PrintTo(const DataLine& line, std::ostream* out) {
  *out << line.text << " (" << line.byteCount << " bytes)";
}

namespace {

ByteView view(const std::string& bytes) {
  return {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
}

TEST(EncodeData, ItemsForEachKindOfByte) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // The two runs of '=' straddle the limit for repeats inside text: ten become 10*0x3d, nine stay
  // a string. The zero byte needs the length constructor, as a plain literal would end there.
  const Case kCases[] = {
      {"MZ", "'MZ'"},
      {"it's", "\"it's\""},
      {"it's \"x\"", "\"it's \"'\"x\"'"},
      {std::string(16, '\0'), "16*0"},
      {"\x01\x02", "0x01 0x02"},
      {"\xff\xff\xff", "3*0xff"},
      {std::string("ab\0cd", 5), "'ab' 0 'cd'"},
      {"cost $5 or 5%", "'cost ' 0x24 '5 or 5' 0x25"},
      {"*x*", "0x2a 'x*'"},
      {"==========", "10*0x3d"},
      {"=========", "'========='"},
      {"\n\r\x1a", "0x0a 0x0d 0x1a"},
  };
  for (const Case& c : kCases) {
    std::vector<DataLine> lines = encodeData(view(c.bytes));
    ASSERT_EQ(lines.size(), 1u) << c.text;
    EXPECT_EQ(lines[0], (DataLine{c.text, c.bytes.size()}));
  }
}

TEST(EncodeData, LongDataIsSplitIntoShortLinesThatCoverEveryByte) {
  std::string bytes;
  for (int i = 0; i < 3000; ++i) bytes += static_cast<char>((i * 37) % 256);
  // The run passes the 65535 repeat limit, so it must split into 65535 and 4465.
  bytes += std::string(70000, 'a');
  std::size_t covered = 0;
  for (const DataLine& line : encodeData(view(bytes))) {
    EXPECT_LE(line.text.size(), 110u);
    EXPECT_EQ(line.text.find_first_of("$%"), std::string::npos) << line.text;
    covered += line.byteCount;
  }
  EXPECT_EQ(covered, bytes.size());
}

TEST(EncodeData, NoBytesNoLine) { EXPECT_TRUE(encodeData(ByteView{}).empty()); }

}  // namespace
}  // namespace welpor::diff
