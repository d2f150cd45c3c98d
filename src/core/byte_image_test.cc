#include "core/byte_image.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <random>
#include <string>
#include <vector>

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

// One edit of a table's case: a write of `bytes` at `at`, or, where `bytes`
// is empty, a copy of the image's own [from, from + count) to `at`.
struct Edit {
  std::int64_t at = 0;
  std::string bytes;
  std::int64_t from = 0;
  std::int64_t count = 0;
};

// Where `bytes` first differs from `model`: model.size() when they are equal.
std::size_t firstDifference(const std::string& bytes, const std::string& model) {
  std::size_t at = 0;
  while (at < bytes.size() && at < model.size() && bytes[at] == model[at]) ++at;
  return at == bytes.size() && at == model.size() ? at : std::min(at, model.size() - 1);
}

struct EditCase {
  const char* name;
  std::size_t fileSize;
  std::vector<Edit> (*edits)();
  std::size_t pieces;  // of the whole image afterwards
};

std::string written(std::size_t count, std::size_t i) {
  return std::string(count, static_cast<char>('A' + i % 26));
}

// Long runs of replacements, so that they span many of the blocks the run
// and the reads cross.
const EditCase kEditCases[] = {
    {"one-byte writes in increasing order, apart", 4000,
     [] {
       std::vector<Edit> edits;
       for (std::size_t i = 0; i < 1000; ++i)
         edits.push_back({static_cast<std::int64_t>(3 * i), written(1, i)});
       return edits;
     },
     2000},
    {"writes each right after the last make one piece", 4000,
     [] {
       std::vector<Edit> edits;
       for (std::size_t i = 0; i < 1000; ++i)
         edits.push_back({static_cast<std::int64_t>(100 + i), written(1, i)});
       return edits;
     },
     3},
    {"a write right after the last one but not after its bytes in the store stays apart", 4000,
     [] {
       std::vector<Edit> edits;
       for (std::size_t i = 0; i < 100; ++i) {
         edits.push_back({static_cast<std::int64_t>(200 + i), written(1, i)});
         edits.push_back({10, written(1, i + 1)});  // out of order, its byte stored between
       }
       return edits;
     },
     3 + 100 + 1},
    {"writes out of order after a run in order, then in order again", 4000,
     [] {
       std::vector<Edit> edits;
       for (std::size_t i = 0; i < 500; ++i)
         edits.push_back({static_cast<std::int64_t>(4 * i), written(2, i)});
       for (std::size_t i = 500; i-- > 0;)
         edits.push_back({static_cast<std::int64_t>(4 * i + 1), written(2, i + 3)});
       for (std::size_t i = 500; i < 900; ++i)
         edits.push_back({static_cast<std::int64_t>(4 * i), written(1, i)});
       return edits;
     },
     // Each of the first cut to a byte, the second, the file's byte; then a
     // write and the file's bytes.
     500 * 3 + 400 * 2},
    {"overwrites in the middle of the run: across many, inside one, exactly one", 5000,
     [] {
       std::vector<Edit> edits;
       for (std::size_t i = 0; i < 600; ++i)
         edits.push_back({static_cast<std::int64_t>(6 * i), written(4, i)});
       edits.push_back({6 * 40 + 1, written(6 * 200, 7)});    // from inside one to inside another
       edits.push_back({6 * 300 + 1, written(2, 8)});         // inside one: it is cut in three
       edits.push_back({6 * 400, written(4, 9)});             // exactly one
       edits.push_back({6 * 500 + 2, written(6 * 100, 10)});  // from inside one to past the run
       for (std::size_t i = 650; i < 700; ++i)
         edits.push_back({static_cast<std::int64_t>(6 * i), written(4, i)});
       return edits;
     },
     // Writes and the file's bytes between them, with the cuts: the long
     // overwrite and the ends it left, the one cut in three, the one
     // replaced, the last overwrite after the part it left, the file's
     // bytes, and the writes after the run.
     40 * 2 + 4 + 59 * 2 + 4 + 99 * 2 + 2 + 99 * 2 + 2 + 1 + 50 * 2},
    {"copies of the file's bytes in order among writes, then a write over both", 4000,
     [] {
       std::vector<Edit> edits;
       for (std::size_t i = 0; i < 300; ++i) {
         std::int64_t at = static_cast<std::int64_t>(10 * i);
         edits.push_back({at, "", 3990 - at, 3});
         edits.push_back({at + 5, written(2, i)});
       }
       edits.push_back({1003, written(1000, 11)});
       edits.push_back({3500, "", 1000, 400});  // copies the pieces just placed
       return edits;
     },
     804},  // the copies from the edited bytes take several pieces each
};

class ByteImageEditsTest : public ByteImageTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(ByteImageEditsTest, ReadsAsTheSameEditsOfAStringWouldInEveryWindow) {
  const EditCase& edits = GetParam();
  std::string model(edits.fileSize, '\0');
  for (std::size_t i = 0; i < model.size(); ++i) model[i] = static_cast<char>('a' + i % 26);
  ByteImage image = imageOf(model);
  for (const Edit& edit : edits.edits()) {
    if (edit.bytes.empty()) {
      image.copyFrom(edit.at, image, edit.from, edit.count);
      model.replace(
          static_cast<std::size_t>(edit.at), static_cast<std::size_t>(edit.count),
          model.substr(static_cast<std::size_t>(edit.from), static_cast<std::size_t>(edit.count)));
    } else {
      image.write(edit.at, bytesOf(edit.bytes), edit.bytes.size());
      model.replace(static_cast<std::size_t>(edit.at), edit.bytes.size(), edit.bytes);
    }
  }
  ASSERT_EQ(firstDifference(readAll(image), model), model.size());
  EXPECT_EQ(image.pieces(0, image.size()).size(), edits.pieces);
  for (std::size_t length : {1, 7, 64}) {
    for (std::size_t from = 0; from < model.size(); ++from) {
      std::string part(length, '\0');
      SysResult<long> n = image.read(static_cast<std::int64_t>(from),
                                     reinterpret_cast<std::uint8_t*>(part.data()), length);
      part.resize(static_cast<std::size_t>(n.value));
      ASSERT_EQ(part, model.substr(from, length)) << "at " << from << ", " << length << " bytes";
    }
  }
  ByteImage copy(image);
  EXPECT_EQ(firstDifference(readAll(copy), model), model.size()) << "a copy of the image";
  ByteImage appended(store_);
  appended.appendFrom(image, 0, image.size());
  EXPECT_EQ(firstDifference(readAll(appended), model), model.size())
      << "the image's pieces appended to another";
}

INSTANTIATE_TEST_SUITE_P(Cases, ByteImageEditsTest, ::testing::ValuesIn(kEditCases),
                         [](const ::testing::TestParamInfo<EditCase>& param) {
                           std::string name;
                           for (const char* c = param.param.name; *c != '\0'; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

}  // namespace
}  // namespace welpor
