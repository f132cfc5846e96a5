#pragma once
// What a formula computes while it is evaluated: texts, floats and 64-bit integers
// kept apart, booleans, tuples and the empty value, with the display and debug text
// forms that messages and str::from show.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace morvelant::core::metadata::formula {

// In the order of the variant below.
enum class ValueKind { String, Float, Int, Boolean, Tuple, Empty };

struct Value {
    using Tuple = std::vector<Value>;
    using Data = std::variant<std::string, double, std::int64_t, bool, Tuple, std::monostate>;

    Data data{std::monostate{}};

    static Value string(std::string v) { return {Data(std::in_place_index<0>, std::move(v))}; }
    static Value floating(double v) { return {Data(std::in_place_index<1>, v)}; }
    static Value integer(std::int64_t v) { return {Data(std::in_place_index<2>, v)}; }
    static Value boolean(bool v) { return {Data(std::in_place_index<3>, v)}; }
    static Value tuple(Tuple v) { return {Data(std::in_place_index<4>, std::move(v))}; }
    static Value empty() { return {}; }

    ValueKind kind() const { return static_cast<ValueKind>(data.index()); }
    const std::string* as_string() const { return std::get_if<0>(&data); }
    const double* as_float() const { return std::get_if<1>(&data); }
    const std::int64_t* as_int() const { return std::get_if<2>(&data); }
    const bool* as_boolean() const { return std::get_if<3>(&data); }
    const Tuple* as_tuple() const { return std::get_if<4>(&data); }
    bool is_number() const { return kind() == ValueKind::Float || kind() == ValueKind::Int; }
    // Int converted to the nearest float; only for numbers.
    double number() const { return as_int() ? static_cast<double>(*as_int()) : *as_float(); }
};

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
