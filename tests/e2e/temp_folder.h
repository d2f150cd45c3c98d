// A fresh folder under the temporary directory for one case, removed with
// everything in it, also when the case fails half-way.
#pragma once

#include <string>

namespace welpor::e2e {

class TempFolder {
 public:
  // Under `base`, or under the temporary directory when it is empty.
  explicit TempFolder(const std::string& base = {});
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // Empty when the folder could not be made; `error()` then says why.
  const std::string& path() const { return path_; }
  const std::string& error() const { return error_; }
  // Removes the folder now; returns what went wrong, or an empty text.
  std::string remove();

 private:
  std::string path_;
  std::string error_;
};

}  // namespace welpor::e2e
