// The digest is the standard's, whatever blocks the bytes come in.
#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace welpor {
namespace {

TEST(Sha256, GivesTheStandardDigestInAnyBlocks) {
  struct Case {
    std::string bytes;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    // SHA-256 works on blocks of 64 bytes. Pieces of 7 straddle their bounds, while 65536 takes a
    // short input in one call and splits the million bytes into 15 full pieces and a last one of
    // 16960.
    for (std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{65536}}) {
      Sha256 sha;
      // With the empty input this loop does not run, so finish() is also tried with no add()
      // before it.
      for (std::size_t at = 0; at < c.bytes.size(); at += block) {
        sha.add(c.bytes.data() + at, std::min(block, c.bytes.size() - at));
      }
      EXPECT_EQ(hexOf(sha.finish()), c.digest) << c.bytes.size() << " in " << block;
    }
  }
}

TEST(Sha256, ReadsADigestOfSixtyFourHexDigitsOnly) {
  // The leading "BA" is upper case: it must be read, and come back as "ba".
  const std::string digest = "BA7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  ASSERT_TRUE(digestFromHex(digest));
  EXPECT_EQ(hexOf(*digestFromHex(digest)), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  std::string longer = digest;
  longer += '0';
  std::string notHex = digest;
  notHex[0] = 'g';
  // In order: 63 digits, 65 digits, 64 characters of which the first is just past 'f', and nothing
  // at all.
  for (const std::string& wrong : {digest.substr(1), longer, notHex, std::string()}) {
    EXPECT_FALSE(digestFromHex(wrong)) << wrong;
  }
}

}  // namespace
}  // namespace welpor
