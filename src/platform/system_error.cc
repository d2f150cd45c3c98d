/*
 * Maps errno values to the tool's numbering by a linear search through a constant table, with a
 * fallback for values that have no row. The text is copied into a std::string, so a result keeps
 * its message even after a later strerror call.
 */
#include "platform/system_error.h"

#include <cerrno>
#include <cstring>

namespace welpor {
namespace {

struct ErrorTranslation {
  int hostError;
  int number;
  const char* text;
};

// The one table from host error numbers to the numbers and texts we print.
constexpr ErrorTranslation kTranslations[] = {
    {ENOSYS, 1, "Invalid function number"},
    {ENOENT, 2, "No such file or directory"},
    {ENOTDIR, 3, "Path not found"},
    {EMFILE, 4, "Too many open files"},
    {ENFILE, 4, "Too many open files"},
    {EACCES, 5, "Permission denied"},
    {EPERM, 5, "Permission denied"},
    {EROFS, 5, "Permission denied"},
    {EBADF, 6, "Bad file number"},
    {ENOMEM, 8, "Not enough memory"},
    {ENOEXEC, 11, "Invalid format"},
    {ENODEV, 15, "No such device"},
    {ENXIO, 15, "No such device"},
    {EINVAL, 19, "Invalid argument"},
    {E2BIG, 20, "Arg list too big"},
    {EXDEV, 22, "Cross-device link"},
    {EDOM, 33, "Math argument"},
    {ERANGE, 34, "Result too large"},
    {EEXIST, 35, "File already exists"},
    {EDEADLK, 36, "Possible deadlock"},
};

}  // namespace

TranslatedError translateSystemError(int hostError) {
  for (const ErrorTranslation& t : kTranslations) {
    if (t.hostError == hostError) return {t.number, t.text};
  }
  // The offset puts a positive host number above 36, the table's highest, so EISDIR (21 on Linux)
  // becomes 121.
  return {100 + hostError, std::strerror(hostError)};
}

}  // namespace welpor
