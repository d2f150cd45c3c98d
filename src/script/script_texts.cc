#include "script/script_texts.h"

namespace welpor {

std::shared_ptr<const WholeText> ScriptTexts::find(const std::string& name) const {
  auto found = byName_.find(name);
  return found == byName_.end() ? nullptr : found->second;
}

// A file whose identity cannot be learnt cannot be told from the files the
// run changes: its text is a failed read, which stops the run.
std::shared_ptr<const WholeText> ScriptTexts::read(const std::string& name, Handle handle) {
  SysResult<FileStatus> status = fileSystem().statusOf(handle);
  std::shared_ptr<const WholeText> text;
  if (!status.failed()) {
    std::shared_ptr<const WholeText>& kept = byFile_[{status.value.device, status.value.inode}];
    if (!kept) kept = std::make_shared<const WholeText>(readWholeText(handle, status.value.size));
    text = kept;
  } else {
    text = std::make_shared<const WholeText>(WholeText{{}, status.error});
  }
  byName_[name] = text;
  return text;
}

}  // namespace welpor
