// Errors as values: an operation returns success or the failure's text.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace glowdeck {

// Success, or an error carrying a human-readable text.
class [[nodiscard]] Status {
 public:
  static Status success() { return Status{}; }
  static Status failure(std::string text) {
    Status s;
    s.error_ = std::move(text);
    return s;
  }

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return *error_; }

 private:
  std::optional<std::string> error_;
};

// A value, or an error carrying a human-readable text.
template <class T>
class [[nodiscard]] Result {
 public:
  static Result success(T value) {
    Result r;
    r.value_ = std::move(value);
    return r;
  }
  static Result failure(std::string text) {
    Result r;
    r.error_ = std::move(text);
    return r;
  }

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  const T& value() const& { return *value_; }
  T& value() & { return *value_; }
  T&& value() && { return std::move(*value_); }
  const std::string& error() const { return error_; }

 private:
  std::optional<T> value_;
  std::string error_;
};

}  // namespace glowdeck
