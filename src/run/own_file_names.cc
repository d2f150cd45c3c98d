#include "run/own_file_names.h"

namespace welpor {
namespace {

bool isJournalForm(std::string_view base) {
  if (!base.starts_with('.')) return false;
  for (std::string_view end : {std::string_view(kNewSuffix), std::string_view(kCommitSuffix)}) {
    if (base.ends_with(end)) base.remove_suffix(end.size());
  }
  return base.ends_with(kInPlaceJournalSuffix) || base.ends_with(kCopyJournalSuffix);
}

}  // namespace

bool hasOwnFileForm(std::string_view name) {
  std::string_view::size_type slash = name.rfind('/');
  std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  bool temporary = base.starts_with(kTemporaryPrefix) && base.ends_with(kTemporarySuffix);
  return temporary || isJournalForm(base);
}

}  // namespace welpor
