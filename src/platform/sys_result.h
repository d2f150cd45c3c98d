// What a call to the host gives back: its value and the host error number of
// its failure, and the handles it opens, so that code beside the file
// system's door (not only through it) can speak of them.
#pragma once

#include "platform/error_number.h"

namespace welpor {

using Handle = int;  // -1 means none
constexpr Handle kNoHandle = -1;

// What a call gave back, and the host error number when it failed. A read or
// a write may move some bytes and still fail: `value` then counts them.
template <typename T>
struct SysResult {
  T value{};
  ErrorNumber error = 0;

  bool failed() const { return error != 0; }
};

}  // namespace welpor
