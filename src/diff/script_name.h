// How file names may appear in a script: in comments and else lines only in
// a form that line expansion leaves alone, and in section lines only when
// the tool reads back exactly the name that was written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace welpor::diff {

// `name` with every byte that expansion or the line reader would act on
// ('$', '%', control characters) made '?', cut to `limit` characters.
std::string commentSafeName(std::string_view name, std::size_t limit = 200);

// Why `name` cannot stand in a section line, or nothing. A file that the
// section must create (`created`) needs the '!' separator, so its name may
// not hold '!'.
std::optional<std::string> sectionNameProblem(std::string_view name, bool created);

// Why `name` cannot stand as the file of a slice (the rest of its line, as
// the tool reads it back), or nothing.
std::optional<std::string> sliceNameProblem(std::string_view name);

// The separator of a section line for `name`, which must have no problem:
// '!' for a created file or a name holding '|', otherwise '|'.
char sectionSeparator(std::string_view name, bool created);

// `text` quoted for a POSIX shell, for the command lines shown in comments.
std::string shellQuoted(std::string_view text);

}  // namespace welpor::diff
