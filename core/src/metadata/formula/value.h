#pragma once
// What a formula computes while it is evaluated: texts, floats and 64-bit integers
// kept apart, booleans, tuples and the empty value, with the display and debug text
// forms that messages and str::from show.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace morvelant::core::metadata::formula {

enum class ValueKind { String, Float, Int, Boolean, Tuple, Empty };

struct Value {
    using Tuple = std::vector<Value>;
    using Data = std::variant<std::string, double, std::int64_t, bool, Tuple, std::monostate>;

    Data data{std::monostate{}};

    static Value string(std::string v) { return {Data(std::in_place_type<std::string>, std::move(v))}; }
    static Value floating(double v) { return {Data(std::in_place_type<double>, v)}; }
    static Value integer(std::int64_t v) { return {Data(std::in_place_type<std::int64_t>, v)}; }
    static Value boolean(bool v) { return {Data(std::in_place_type<bool>, v)}; }
    static Value tuple(Tuple v) { return {Data(std::in_place_type<Tuple>, std::move(v))}; }
    static Value empty() { return {}; }

    ValueKind kind() const;
    const std::string* as_string() const { return std::get_if<std::string>(&data); }
    const double* as_float() const { return std::get_if<double>(&data); }
    const std::int64_t* as_int() const { return std::get_if<std::int64_t>(&data); }
    const bool* as_boolean() const { return std::get_if<bool>(&data); }
    const Tuple* as_tuple() const { return std::get_if<Tuple>(&data); }
    bool is_number() const { return kind() == ValueKind::Float || kind() == ValueKind::Int; }
    // Int converted to the nearest float; only for numbers.
    double number() const { return as_int() ? static_cast<double>(*as_int()) : *as_float(); }
};

inline ValueKind Value::kind() const {
    return std::visit(
        [](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>)
                return ValueKind::String;
            else if constexpr (std::is_same_v<T, double>)
                return ValueKind::Float;
            else if constexpr (std::is_same_v<T, std::int64_t>)
                return ValueKind::Int;
            else if constexpr (std::is_same_v<T, bool>)
                return ValueKind::Boolean;
            else if constexpr (std::is_same_v<T, Tuple>)
                return ValueKind::Tuple;
            else
                return ValueKind::Empty;
        },
        data);
}

// "String", "Float", ... as in debug forms and kind lists.
std::string_view kind_name(ValueKind kind);
// "string", "float", ... as typeof gives them.
std::string_view type_name(ValueKind kind);
// "[String, Tuple]".
std::string kind_list(std::initializer_list<ValueKind> kinds);

std::string display_form(const Value& v);
std::string debug_form(const Value& v);

// Same kind and same content; an Int never equals a Float, NaN equals nothing.
bool values_equal(const Value& a, const Value& b);

}  // namespace morvelant::core::metadata::formula
