// The two parts of a file's name: the folder it is in and its own name in
// it, as the host resolves them (a name without a slash is in ".").
#pragma once

#include <string>

namespace welpor {

// "a/b" gives "a", "/a" gives "/", "a" gives ".".
std::string folderOf(const std::string& name);
// "a/b" gives "b", "a" gives "a".
std::string baseOf(const std::string& name);

// The name with "." parts and doubled separators taken out, so that two
// spellings of one path compare equal ("./a//b" and "a/b").
std::string plainPath(const std::string& name);

}  // namespace welpor
