// An input file mapped read-only into memory for the whole run, of any
// size. Opening refuses what is not a regular file: folders, devices, FIFOs.
#pragma once

#include <memory>
#include <string>

#include "diff/byte_view.h"
#include "diff/problem.h"

namespace welpor::diff {

class InputFile {
 public:
  static Outcome<std::shared_ptr<InputFile>> open(const std::string& name);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  ByteView bytes() const { return {data_, size_}; }
  const std::string& name() const { return name_; }

 private:
  InputFile(std::string name, const unsigned char* data, std::size_t size)
      : name_(std::move(name)), data_(data), size_(size) {}

  std::string name_;
  const unsigned char* data_;
  std::size_t size_;
};

}  // namespace welpor::diff
