/*
 * Turns the fault text into a FaultPlan, or into a message about the first item that is wrong.
 * readFaultPlan cuts the text at commas; readOne splits an item at its first '=' and writes the
 * value through the pointer that callFault or errorFault gives for the name. On an error the plan
 * may be partly filled, so callers must look at the error before they use it.
 */
#include "support/fault_plan.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <set>

namespace welpor {
namespace {

struct NamedError {
  std::string_view name;
  ErrorNumber number;
};

// The errors a write, a sync, a rename or a lock can meet on a real disk.
constexpr NamedError kErrorNames[] = {
    {"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT},           {"EWOULDBLOCK", EWOULDBLOCK},
    {"EAGAIN", EAGAIN}, {"EINTR", EINTR},   {"EACCES", EACCES},           {"EPERM", EPERM},
    {"EROFS", EROFS},   {"EFBIG", EFBIG},   {"ENOLCK", ENOLCK},           {"EXDEV", EXDEV},
    {"EBUSY", EBUSY},   {"EEXIST", EEXIST}, {"ENOENT", ENOENT},           {"EBADF", EBADF},
    {"EINVAL", EINVAL}, {"EMFILE", EMFILE}, {"ENAMETOOLONG", ENAMETOOLONG},
};

ErrorNumber* errorFault(FaultPlan& plan, std::string_view name) {
  if (name == "close") return &plan.close;
  if (name == "sync") return &plan.sync;
  if (name == "sync-folder") return &plan.syncFolder;
  if (name == "rename") return &plan.rename;
  if (name == "lock") return &plan.lock;
  if (name == "make-folder") return &plan.makeFolder;
  return nullptr;
}

// The faults that name a call by its number.
long* callFault(FaultPlan& plan, std::string_view name) {
  if (name == "stop-after") return &plan.stopAfter;
  if (name == "pause-at") return &plan.pauseAt;
  return nullptr;
}

std::string readOne(FaultPlan& plan, std::string_view item) {
  std::size_t equals = item.find('=');
  if (equals == std::string_view::npos || equals == 0) {
    return std::string("'").append(item).append("' is not NAME=VALUE");
  }
  std::string_view name = item.substr(0, equals), value = item.substr(equals + 1);
  if (long* call = callFault(plan, name)) {
    long count = 0;
    auto [end, problem] = std::from_chars(value.data(), value.data() + value.size(), count);
    // from_chars stops at the first character it cannot use: "4x" gives 4 with end at the x, so
    // end must reach the end of the value. An empty value, or one too large for a long, is
    // reported in problem.
    if (problem != std::errc() || end != value.data() + value.size() || count < 1) {
      return std::string(name) + " needs a call number from 1, not '" + std::string(value) + "'";
    }
    *call = count;
    return {};
  }
  ErrorNumber* fault = errorFault(plan, name);
  if (fault == nullptr) return "no fault is named '" + std::string(name) + "'";
  *fault = errorNumberNamed(value);
  // Zero is the answer for an unknown name and also means no fault in the plan, so letting it pass
  // would silently inject nothing.
  if (*fault == 0) return "no error is named '" + std::string(value) + "'";
  return {};
}

}  // namespace

ErrorNumber errorNumberNamed(std::string_view name) {
  for (const NamedError& known : kErrorNames) {
    if (known.name == name) return known.number;
  }
  return 0;
}

FaultPlanReading readFaultPlan(std::string_view text) {
  FaultPlanReading reading;
  if (text.empty()) return reading;
  std::set<std::string> seen;
  // With "<=" a trailing comma yields one more item: in "close=EIO," the comma is at 9, start
  // becomes 10, the size of the text, and the empty item is refused by readOne. Without that comma
  // the size is 9, so start at 10 ends the loop.
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t comma = std::min(text.find(',', start), text.size());
    std::string_view item = text.substr(start, comma - start);
    start = comma + 1;
    reading.error = readOne(reading.plan, item);
    if (!reading.error.empty()) return reading;
    // A fault given twice would leave the reader to guess which one holds.
    std::string name(item.substr(0, item.find('=')));
    if (!seen.insert(name).second) {
      reading.error = "'" + name + "' is given twice";
      return reading;
    }
  }
  return reading;
}

}  // namespace welpor
