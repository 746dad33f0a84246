#pragma once

#include <utility>
#include <variant>

namespace vorrandel {

// The error side of an Expected, so that a value and an error of the same
// type cannot be confused.
template <typename E>
struct Unexpected {
  E error;
};

// Either a value or an error. Errors travel as values up to the one place
// that reports them.
template <typename T, typename E>
class [[nodiscard]] Expected {
 public:
  // Implicit on purpose, as for std::expected: `return value;` and
  // `return Unexpected<E>{error};` both read plainly.
  // cppcheck-suppress noExplicitConstructor
  Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  // cppcheck-suppress noExplicitConstructor
  Expected(Unexpected<E> failure)
      : state_(std::in_place_index<1>, std::move(failure.error)) {}

  explicit operator bool() const { return state_.index() == 0; }
  T& operator*() { return std::get<0>(state_); }
  const T& operator*() const { return std::get<0>(state_); }
  const E& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, E> state_;
};

}  // namespace vorrandel
