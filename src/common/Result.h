#pragma once
// What an operation that can fail returns instead of throwing: its value, or the error that
// prevented it, which carries its cause. Every module's results are of this one kind; a
// module that must tell causes apart gives its own error type (a code and a message).
#include <optional>
#include <string>
#include <utility>

namespace imgdl {

// An error that is no more than what to tell a person.
struct Failure {
    std::string message;
};

template <class T, class E = Failure>
class [[nodiscard]] Result {
  public:
    Result(T value) : value_(std::move(value)) {}
    Result(E error) : error_(std::move(error)) {}

    bool ok() const { return value_.has_value(); }
    const T& value() const& { return *value_; }
    T& value() & { return *value_; }
    T&& value() && { return std::move(*value_); }
    const E& error() const { return error_; }

  private:
    std::optional<T> value_;
    E error_{};
};

// Success with nothing to give back, or the error.
template <class E>
class [[nodiscard]] Result<void, E> {
  public:
    Result() = default;
    Result(E error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    const E& error() const { return error_; }

  private:
    E error_{};
    bool failed_ = false;
};

using Status = Result<void>;

}  // namespace imgdl
