#pragma once
// Errors cross module borders as values: a Result holds either a value or an error,
// by default a plain English text. Never throws across a module border.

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
Err(const char*) -> Err<std::string>;

template <typename T, typename E = std::string>
class [[nodiscard]] Result {
public:
    Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
    template <typename U>
        requires std::is_constructible_v<E, U>
    Result(Err<U> err) : data_(std::in_place_index<1>, E(std::move(err.error))) {}

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(data_); }
    const T& value() const& { return std::get<0>(data_); }
    T&& value() && { return std::get<0>(std::move(data_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }

    E& error() & { return std::get<1>(data_); }
    const E& error() const& { return std::get<1>(data_); }
    E&& error() && { return std::get<1>(std::move(data_)); }

private:
    std::variant<T, E> data_;
};

// A Result that carries no value: success or an error.
template <typename E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    template <typename U>
        requires std::is_constructible_v<E, U>
    Result(Err<U> err) : error_(E(std::move(err.error))), failed_(true) {}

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
