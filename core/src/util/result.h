#pragma once
// Errors cross module borders as values: a Result holds either a value or an error,
// by default a plain English text. Never throws across a module border.

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace morvelant {

// Wraps an error so a Result<std::string> can tell the two sides apart.
template <typename E = std::string>
struct Err {
    E error;
};
template <typename E>
Err(E) -> Err<E>;
Err(const char*)->Err<std::string>;

template <typename T, typename E = std::string>
class [[nodiscard]] Result {
public:
    Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
    template <typename U>
    requires std::is_constructible_v<E, U> Result(Err<U> err)
        : data_(std::in_place_index<1>, E(std::move(err.error))) {}

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Reading the value of an error is a fault of the caller: asserted, never thrown.
    T& value() & { return *checked(); }
    const T& value() const& { return *checked(); }
    T&& value() && { return std::move(*checked()); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }

    E& error() & { return *checked_error(); }
    const E& error() const& { return *checked_error(); }
    E&& error() && { return std::move(*checked_error()); }

private:
    T* checked() {
        assert(ok());
        return std::get_if<0>(&data_);
    }
    const T* checked() const {
        assert(ok());
        return std::get_if<0>(&data_);
    }
    E* checked_error() {
        assert(!ok());
        return std::get_if<1>(&data_);
    }
    const E* checked_error() const {
        assert(!ok());
        return std::get_if<1>(&data_);
    }

    std::variant<T, E> data_;
};

// A Result that carries no value: success or an error.
template <typename E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    template <typename U>
    requires std::is_constructible_v<E, U> Result(Err<U> err) : error_(E(std::move(err.error))), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    E& error() & { return error_; }
    const E& error() const& { return error_; }
    E&& error() && { return std::move(error_); }

private:
    E error_{};
    bool failed_ = false;
};

using Status = Result<void>;

}  // namespace morvelant

// Propagating an error is one line, so the happy path reads straight down:
//   TRY(write_file(path));                 a Status, or any Result whose value is dropped
//   TRY_ASSIGN(auto doc, parse(text));     declares or assigns the value
// The enclosing function returns a Result whose error type can be made from the
// failed call's error.
#define MORVELANT_TRY_CAT_(a, b) a##b
#define MORVELANT_TRY_CAT(a, b) MORVELANT_TRY_CAT_(a, b)
#define TRY(expr)                                                       \
    do {                                                                \
        auto&& morvelant_try_ = (expr);                                 \
        if (!morvelant_try_.ok()) {                                     \
            return ::morvelant::Err{std::move(morvelant_try_).error()}; \
        }                                                               \
    } while (0)
#define MORVELANT_TRY_ASSIGN_(tmp, lhs, expr)            \
    auto tmp = (expr);                                   \
    if (!tmp.ok()) {                                     \
        return ::morvelant::Err{std::move(tmp).error()}; \
    }                                                    \
    lhs = std::move(tmp).value()
#define TRY_ASSIGN(lhs, expr) MORVELANT_TRY_ASSIGN_(MORVELANT_TRY_CAT(morvelant_try_, __LINE__), lhs, expr)
