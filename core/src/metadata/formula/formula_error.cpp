/*
 * Builds the messages of formula errors and turns them into the text shown to the face author. The
 * functions in errors format the offending value into a finished message at once, so the error
 * does not refer to that value afterwards. message_text adds the wording for unknown names and
 * free messages. formula_error_text then either words an unknown variable itself or passes the
 * message through replace_underscores.
 */
#include "metadata/formula/formula_error.h"

#include <fmt/format.h>

#include "util/text.h"

namespace morvelant::core::metadata::formula {

namespace {

// In pieces between the "__", since a message can show a value of megabytes.
std::string replace_underscores(std::string_view s) {
    std::string out;
    // Each "__" shrinks to a single "$", so the result never outgrows this reservation.
    out.reserve(s.size());
    std::size_t from = 0;
    for (std::size_t at = s.find("__"); at != std::string_view::npos; at = s.find("__", from)) {
        out.append(s, from, at - from);
        out += '$';
        // The search resumes after the pair, so "___a" becomes "$_a". When the text ends in "__",
        // from equals s.size(), which the last append accepts as an empty rest.
        from = at + 2;
    }
    out.append(s, from);
    return out;
}

}  // namespace

std::string FormulaError::message_text() const {
    switch (kind) {
    case Kind::Other: return detail;
    case Kind::UnknownVariable:
        return fmt::format("Variable identifier is not bound to anything by context: {}.", text::debug_quoted(detail));
    case Kind::UnknownFunction:
        return fmt::format("Function identifier is not bound to anything by context: {}.", text::debug_quoted(detail));
    case Kind::Message: return "Error: " + detail;
    }
    // Reached only if kind holds a value outside its enumerators.
    return detail;
}

std::string formula_error_text(const FormulaError& e) {
    if (e.kind == FormulaError::Kind::UnknownVariable) {
        // "__hour" gives "unknown variable $hour", while a bare "hour" gets the hint about "$".
        // Only the leading "__" is changed on this path; a later one in the name stays.
        if (e.detail.size() >= 2 && e.detail.starts_with("__")) {
            return "unknown variable $" + e.detail.substr(2);
        }
        return fmt::format("unknown name {}: variables are written with $, such as $hour", e.detail);
    }
    // The replacement covers the whole message, so a "__" inside a shown value also turns into
    // "$".
    return replace_underscores(e.message_text());
}

namespace errors {

FormulaError operand_count(std::size_t expected, std::size_t actual) {
    return FormulaError::other(fmt::format("An operator expected {} arguments, but got {}.", expected, actual));
}
FormulaError not_a_text(const Value& v) {
    return FormulaError::other(fmt::format("Expected a Value::String, but got {}.", debug_form(v)));
}
FormulaError not_an_integer(const Value& v) {
    return FormulaError::other(fmt::format("Expected a Value::Int, but got {}.", debug_form(v)));
}
FormulaError not_a_number(const Value& v) {
    return FormulaError::other(fmt::format("Expected a Value::Float or Value::Int, but got {}.", debug_form(v)));
}
FormulaError not_a_number_or_text(const Value& v) {
    return FormulaError::other(fmt::format("Expected a Value::Number or a Value::String, but got {}.", debug_form(v)));
}
FormulaError not_a_boolean(const Value& v) {
    return FormulaError::other(fmt::format("Expected a Value::Boolean, but got {}.", debug_form(v)));
}
FormulaError not_a_tuple(const Value& v) {
    return FormulaError::other(fmt::format("Expected a Value::Tuple, but got {}.", debug_form(v)));
}
FormulaError tuple_length(std::size_t expected, const Value& v) {
    return FormulaError::other(
        fmt::format("Expected a Value::Tuple of length {}, but got {}.", expected, debug_form(v)));
}
FormulaError tuple_length_range(std::size_t shortest, std::size_t longest, const Value& v) {
    return FormulaError::other(
        fmt::format("Expected a Value::Tuple of length {} to {}, but got {}.", shortest, longest, debug_form(v)));
}
// kinds goes into the message as given, so the caller words the whole list of accepted kinds.
FormulaError kind_not_accepted(std::string kinds, const Value& v) {
    return FormulaError::other(fmt::format("Expected one of {}, but got {}.", kinds, debug_form(v)));
}
FormulaError index_out_of_range() {
    return FormulaError::other("Tried to access a tuple or string at an invalid index");
}

}  // namespace errors

}  // namespace morvelant::core::metadata::formula
