#include "run/own_file_names.h"

#include <gtest/gtest.h>

namespace welpor {
namespace {

TEST(OwnFileNamesTest, TellsTheToolsOwnFormsFromOtherNames) {
  struct Case {
    const char* name;
    bool own;
  };
  const Case cases[] = {
      {".welpor-12-3.tmp", true},
      {"d/.welpor-12-3.tmp", true},
      {".welpor-.tmp", true},
      {".t.bin.welpor-journal", true},
      {".t.bin.welpor-journal.new", true},
      {".t.bin.welpor-journal.commit", true},
      {"d/.c.bin.welpor-copy-journal", true},
      {".c.bin.welpor-copy-journal.new", true},
      {".0123456789abcdef.welpor-journal", true},
      {"welpor-12-3.tmp", false},           // no leading dot
      {".welpor-12-3.tmp/x", false},        // only the last part counts
      {"t.bin.welpor-journal", false},      // no leading dot
      {".t.bin.welpor-journal.old", false},
      {".t.bin.welpor-journal.new.new", false},
      {"t.bin", false},
      {".welpor-journal-notes", false},
  };
  for (const Case& c : cases) EXPECT_EQ(hasOwnFileForm(c.name), c.own) << c.name;
}

}  // namespace
}  // namespace welpor
