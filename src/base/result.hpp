#pragma once
// The outcome of an operation that can fail: its value (nothing, for Result<void>) or a Failure naming the
// step that failed and why. There is no conversion to bool: a caller asks `ok()` or reads `failure()`, so
// a success is never mistaken for an error, and [[nodiscard]] makes every caller look.
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace morvane {

struct Failure {
  std::string step;   // what was being done, e.g. "create folder /home/a/.local/share"
  std::string cause;  // why it failed, e.g. "Permission denied"

  // "step: cause", or the cause alone when no step is named.
  std::string text() const { return step.empty() ? cause : step + ": " + cause; }
  bool operator==(const Failure&) const = default;
};

template <class T = void>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return state_.index() == 0; }
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const Failure& failure() const { return std::get<1>(state_); }

 private:
  std::variant<T, Failure> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : failure_(std::move(failure)) {}

  bool ok() const { return !failure_.has_value(); }
  const Failure& failure() const { return *failure_; }

 private:
  std::optional<Failure> failure_;
};

}  // namespace morvane
