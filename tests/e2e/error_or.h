// A value, or the text of the error that kept it from being made. The harness
// reports every problem as such a text, with no exceptions thrown.
#pragma once

#include <string>
#include <utility>

namespace welpor::e2e {

template <typename T>
struct ErrorOr {
  T value{};
  std::string error;  // empty when `value` holds the result

  bool ok() const { return error.empty(); }
};

template <typename T>
ErrorOr<T> success(T value) {
  return ErrorOr<T>{std::move(value), {}};
}

template <typename T>
ErrorOr<T> failure(std::string message) {
  return ErrorOr<T>{T{}, std::move(message)};
}

}  // namespace welpor::e2e
