#include "core/byte_image.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "support/temp_dir.h"

namespace welpor {
namespace {

std::string readAll(const ByteImage& image) {
  std::string bytes(static_cast<std::size_t>(image.size()), '\0');
  SysResult<long> n =
      image.read(0, reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());
  EXPECT_FALSE(n.failed());
  bytes.resize(static_cast<std::size_t>(n.value));
  return bytes;
}

const std::uint8_t* bytesOf(const std::string& text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

class ByteImageTest : public ::testing::Test {
 protected:
  ByteImage imageOf(const std::string& bytes) {
    dir_.write("f", bytes);
    SysResult<Handle> opened = fileSystem().open(dir_.file("f"), OpenMode::kReadOnly, 0);
    EXPECT_FALSE(opened.failed());
    auto file = std::make_shared<FileHandle>(opened.value, false);
    return ByteImage(store_, file, static_cast<std::int64_t>(bytes.size()));
  }

  TempDir dir_;
  ByteStore store_;
};

// The image must read as a plain string edited the same way, whatever the
// order and overlap of the edits.
TEST_F(ByteImageTest, ReadsAsTheSameEditsOfAStringWould) {
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    std::string model(static_cast<std::size_t>(random() % 40), 'a');
    for (std::size_t i = 0; i < model.size(); ++i) model[i] = static_cast<char>('a' + i % 26);
    ByteImage image = imageOf(model);
    for (int edit = 0; edit < 12; ++edit) {
      std::int64_t size = static_cast<std::int64_t>(model.size());
      std::int64_t at = size == 0 ? 0 : static_cast<std::int64_t>(random() % (size + 1));
      std::int64_t count = 1 + static_cast<std::int64_t>(random() % 6);
      std::string op;
      if (random() % 2 == 0) {
        std::string bytes(static_cast<std::size_t>(count), static_cast<char>('A' + edit));
        image.write(at, bytesOf(bytes), bytes.size());
        op = "write " + std::to_string(at) + " " + bytes;
        model.replace(static_cast<std::size_t>(at), bytes.size(), bytes);
      } else if (size > 0) {
        std::int64_t from = static_cast<std::int64_t>(random() % size);
        count = std::min(count, size - from);
        std::string copied = model.substr(static_cast<std::size_t>(from),
                                          static_cast<std::size_t>(count));
        image.copyFrom(at, image, from, count);
        op = "copy " + std::to_string(at) + " from " + std::to_string(from) + " " + std::to_string(count);
        model.replace(static_cast<std::size_t>(at), copied.size(), copied);
      }
      ASSERT_EQ(readAll(image), model) << "round " << round << ", edit " << edit << ": " << op;
      std::int64_t from = static_cast<std::int64_t>(random() % (model.size() + 1));
      std::string part(7, '\0');
      SysResult<long> n = image.read(from, reinterpret_cast<std::uint8_t*>(part.data()), 7);
      part.resize(static_cast<std::size_t>(n.value));
      ASSERT_EQ(part, model.substr(static_cast<std::size_t>(from), 7));
    }
  }
}

TEST_F(ByteImageTest, AnImageBuiltByAppendingHoldsItsPiecesInOrder) {
  ByteImage source = imageOf("0123456789");
  source.write(4, bytesOf("xy"), 2);
  ByteImage output(store_);
  output.appendFrom(source, 0, 3);
  output.write(3, bytesOf("INS"), 3);
  output.appendFrom(source, 3, 7);
  EXPECT_EQ(readAll(output), "012INS3xy6789");
  source.write(0, bytesOf("!"), 1);
  EXPECT_EQ(readAll(output), "012INS3xy6789") << "an appended range keeps the bytes it took";
}

}  // namespace
}  // namespace welpor
