// A fresh temporary folder for a test, a case or a fuzz run, removed with
// everything in it when it goes (also folders a run left without write or
// search permission), with helpers to lay out and read back files. It
// throws nothing: a folder that could not be made has an empty path and an
// error that says why.
#pragma once

#include <set>
#include <string>

namespace welpor {

class TempDir {
 public:
  // Under `base`, or under $TMPDIR (else /tmp) when it is empty; its name
  // begins with `prefix`.
  explicit TempDir(const std::string& base = {}, const std::string& prefix = "welpor-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  const std::string& error() const { return error_; }
  // The full name of `name` inside the folder.
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;
  // The names of the entries in the folder itself.
  std::set<std::string> names() const;
  // Removes the folder now; returns what went wrong, or an empty text.
  std::string remove();

 private:
  std::string path_;
  std::string error_;
};

}  // namespace welpor
