#include "script/script_texts.h"

namespace welpor {

std::shared_ptr<const WholeText> ScriptTexts::find(const std::string& name) const {
  auto found = byName_.find(name);
  return found == byName_.end() ? nullptr : found->second;
}

// A file whose identity cannot be learnt is read under its name alone.
std::shared_ptr<const WholeText> ScriptTexts::read(const std::string& name, Handle handle) {
  SysResult<FileStatus> status = fileSystem().statusOf(handle);
  std::shared_ptr<const WholeText> text;
  if (!status.failed()) {
    std::shared_ptr<const WholeText>& kept = byFile_[{status.value.device, status.value.inode}];
    if (!kept) kept = std::make_shared<const WholeText>(readWholeText(handle));
    text = kept;
  } else {
    text = std::make_shared<const WholeText>(readWholeText(handle));
  }
  byName_[name] = text;
  return text;
}

}  // namespace welpor
