#include "script/script_texts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/temp_dir.h"

namespace welpor {
namespace {

// Opens `name` as the run opens a script and keeps its text under `as`.
std::shared_ptr<const WholeText> readAs(ScriptTexts& texts, const std::string& name,
                                        const std::string& as) {
  SysResult<Handle> opened = openTextFile(name);
  EXPECT_FALSE(opened.failed()) << name;
  std::shared_ptr<const WholeText> text = texts.read(as, opened.value);
  fileSystem().close(opened.value);
  return text;
}

TEST(ScriptTexts, KeepsATextUnderTheNameItWasReadBy) {
  TempDir dir;
  dir.write("a.pat", "0 0x41\n");
  ScriptTexts texts;
  EXPECT_EQ(texts.find("a.pat"), nullptr);
  std::shared_ptr<const WholeText> text = readAs(texts, dir.file("a.pat"), "a.pat");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->bytes, "0 0x41\n");
  EXPECT_EQ(text->failure, 0);
  EXPECT_EQ(texts.find("a.pat"), text);
  EXPECT_EQ(texts.find("./a.pat"), nullptr) << "a name is kept as it was written";
}

// The same file under another spelling is the text read first, although
// the file changed since: one file, one text, read once.
TEST(ScriptTexts, SameFileUnderAnotherNameIsNotReadAgain) {
  TempDir dir;
  dir.write("a.pat", "0 0x41\n");
  ScriptTexts texts;
  std::shared_ptr<const WholeText> first = readAs(texts, dir.file("a.pat"), "a.pat");
  dir.write("a.pat", "0 0x42\n");
  std::shared_ptr<const WholeText> again = readAs(texts, dir.path() + "/./a.pat", "./a.pat");
  EXPECT_EQ(again, first);
  EXPECT_EQ(again->bytes, "0 0x41\n");
  EXPECT_EQ(texts.find("./a.pat"), first);
}

TEST(ScriptTexts, EachFileHasItsOwnText) {
  TempDir dir;
  dir.write("a.pat", "0 0x41\n");
  dir.write("b.pat", "0 0x41\n");
  ScriptTexts texts;
  std::shared_ptr<const WholeText> a = readAs(texts, dir.file("a.pat"), "a.pat");
  std::shared_ptr<const WholeText> b = readAs(texts, dir.file("b.pat"), "b.pat");
  EXPECT_NE(a, b);
  EXPECT_EQ(texts.find("a.pat"), a);
  EXPECT_EQ(texts.find("b.pat"), b);
}

}  // namespace
}  // namespace welpor
