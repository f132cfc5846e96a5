#pragma once
// The error of reading or evaluating a formula. Only unknown variables, unknown
// functions and free messages are told apart; every other error carries its
// message text as the language writes it (names still in their "__" form).

#include <string>
#include <string_view>

#include "metadata/formula/value.h"

namespace morvelant::core::metadata::formula {

struct FormulaError {
    enum class Kind { Other, UnknownVariable, UnknownFunction, Message };
    Kind kind = Kind::Other;
    // The message for Other, the name for the two unknowns, the free text for Message.
    std::string detail;

    static FormulaError other(std::string message) { return {Kind::Other, std::move(message)}; }
    static FormulaError unknown_variable(std::string name) { return {Kind::UnknownVariable, std::move(name)}; }
    static FormulaError unknown_function(std::string name) { return {Kind::UnknownFunction, std::move(name)}; }
    static FormulaError message(std::string text) { return {Kind::Message, std::move(text)}; }

    // The message before "__" is written back as "$".
    std::string message_text() const;
};

// The text the face author sees: unknown variables get their own hints, every
// other message shows names as written, with "$".
std::string formula_error_text(const FormulaError& e);

// The evaluation errors with their data.
namespace errors {
FormulaError operand_count(std::size_t expected, std::size_t actual);
FormulaError not_a_text(const Value& v);
FormulaError not_an_integer(const Value& v);
FormulaError not_a_number(const Value& v);
FormulaError not_a_number_or_text(const Value& v);
FormulaError not_a_boolean(const Value& v);
FormulaError not_a_tuple(const Value& v);
FormulaError tuple_length(std::size_t expected, const Value& v);
FormulaError tuple_length_range(std::size_t shortest, std::size_t longest, const Value& v);
FormulaError kind_not_accepted(std::string kinds, const Value& v);
FormulaError index_out_of_range();
}  // namespace errors

}  // namespace morvelant::core::metadata::formula
