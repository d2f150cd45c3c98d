// The text of every script a run reads, read whole when the run first opens
// the file and kept to the end of the run, so that the writing pass runs
// exactly the text the first pass ran, whatever becomes of the files. One
// text a file: a script met again, under any spelling, is not read again.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/file_system.h"
#include "platform/text_stream.h"

namespace welpor {

class ScriptTexts {
 public:
  // The text kept under `name`, the script's name as the line or command
  // line that named it wrote it; null when no text was kept under it.
  std::shared_ptr<const WholeText> find(const std::string& name) const;

  // The text of the script `handle` opens at its start, named `name`: the
  // text kept of the same file (the same device and inode), or else the
  // file's, read whole now. Kept under `name` from now on.
  std::shared_ptr<const WholeText> read(const std::string& name, Handle handle);

 private:
  using FileIdentity = std::pair<std::uint64_t, std::uint64_t>;  // device, inode

  std::map<std::string, std::shared_ptr<const WholeText>> byName_;
  std::map<FileIdentity, std::shared_ptr<const WholeText>> byFile_;
};

}  // namespace welpor
