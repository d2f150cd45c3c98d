/*
 * Checks the translation for host errors that have a table row and for one that has none.
 */
#include "platform/system_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace welpor {
namespace {

TEST(TranslateSystemError, UsesTheToolsNumbersAndTexts) {
  struct Case {
    int host;
    int number;
    const char* text;
  } cases[] = {
      {ENOENT, 2, "No such file or directory"}, {ENOTDIR, 3, "Path not found"},
      {EMFILE, 4, "Too many open files"},       {EACCES, 5, "Permission denied"},
      {EROFS, 5, "Permission denied"},          {EBADF, 6, "Bad file number"},
      {ENOMEM, 8, "Not enough memory"},         {EINVAL, 19, "Invalid argument"},
      {E2BIG, 20, "Arg list too big"},          {EXDEV, 22, "Cross-device link"},
      {EDOM, 33, "Math argument"},              {ERANGE, 34, "Result too large"},
      {EEXIST, 35, "File already exists"},      {EDEADLK, 36, "Possible deadlock"},
  };
  for (const Case& c : cases) {
    TranslatedError t = translateSystemError(c.host);
    // Streaming the host number into the message tells which row failed, since the loop runs the
    // cases under one test.
    EXPECT_EQ(t.number, c.number) << c.host;
    EXPECT_EQ(t.text, c.text) << c.host;
  }
}

TEST(TranslateSystemError, UnlistedErrorsKeepTheHostTextUnderAnUnlistedNumber) {
  // EISDIR serves here because the table has no row for it. The expected text is the C library's
  // English wording, so it depends on the locale.
  TranslatedError t = translateSystemError(EISDIR);
  EXPECT_EQ(t.number, 100 + EISDIR);
  EXPECT_EQ(t.text, "Is a directory");
}

}  // namespace
}  // namespace welpor
