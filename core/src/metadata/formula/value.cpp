/*
 * Gives values and their kinds a text form and compares values. The accessors return a null
 * pointer for a value of another kind, so each dereference here stands under a case for the
 * matching kind. Tuples are handled by recursion, and the two append functions add to one shared
 * string, so nested items need no list of partial results.
 */
#include "metadata/formula/value.h"

#include <fmt/format.h>

#include "util/numbers.h"
#include "util/text.h"

namespace morvelant::core::metadata::formula {

std::string_view kind_name(ValueKind kind) {
    switch (kind) {
    case ValueKind::String: return "String";
    case ValueKind::Float: return "Float";
    case ValueKind::Int: return "Int";
    case ValueKind::Boolean: return "Boolean";
    case ValueKind::Tuple: return "Tuple";
    case ValueKind::Empty: return "Empty";
    }
    // Reached just for a number outside the enum. A new ValueKind needs its own case above, or it
    // would be named "Empty".
    return "Empty";
}

std::string_view type_name(ValueKind kind) {
    switch (kind) {
    case ValueKind::String: return "string";
    case ValueKind::Float: return "float";
    case ValueKind::Int: return "int";
    case ValueKind::Boolean: return "boolean";
    case ValueKind::Tuple: return "tuple";
    case ValueKind::Empty: return "empty";
    }
    return "empty";
}

std::string kind_list(std::initializer_list<ValueKind> kinds) {
    std::string out = "[";
    // The separator goes before each item but the first, so an empty list gives "[]".
    bool first = true;
    for (ValueKind k : kinds) {
        if (!first) out += ", ";
        first = false;
        out += kind_name(k);
    }
    out += ']';
    return out;
}

namespace {

void append_display(std::string& out, const Value& v) {
    switch (v.kind()) {
    case ValueKind::String:
        out += '"';
        // The text is put between quotes without escaping, so a quote inside it appears as it is.
        // The debug form goes through debug_quoted instead.
        out += *v.as_string();
        out += '"';
        break;
    case ValueKind::Float: out += numbers::format_float_plain(*v.as_float()); break;
    case ValueKind::Int: out += fmt::format("{}", *v.as_int()); break;
    case ValueKind::Boolean: out += *v.as_boolean() ? "true" : "false"; break;
    // A tuple of one item shows as "(1)", and one without items as "()", the same as Empty. The
    // debug form tells these apart as "Tuple([])" and "Empty".
    case ValueKind::Tuple: {
        out += '(';
        bool first = true;
        for (const Value& e : *v.as_tuple()) {
            if (!first) out += ", ";
            first = false;
            append_display(out, e);
        }
        out += ')';
        break;
    }
    case ValueKind::Empty: out += "()"; break;
    }
}

void append_debug(std::string& out, const Value& v) {
    switch (v.kind()) {
    case ValueKind::String: out += "String(" + text::debug_quoted(*v.as_string()) + ")"; break;
    case ValueKind::Float: out += "Float(" + numbers::format_float_debug(*v.as_float()) + ")"; break;
    case ValueKind::Int: out += fmt::format("Int({})", *v.as_int()); break;
    case ValueKind::Boolean: out += *v.as_boolean() ? "Boolean(true)" : "Boolean(false)"; break;
    // Items carry their kind at each depth: the tuple (1, true) gives "Tuple([Int(1),
    // Boolean(true)])".
    case ValueKind::Tuple: {
        out += "Tuple([";
        bool first = true;
        for (const Value& e : *v.as_tuple()) {
            if (!first) out += ", ";
            first = false;
            append_debug(out, e);
        }
        out += "])";
        break;
    }
    case ValueKind::Empty: out += "Empty"; break;
    }
}

}  // namespace

std::string display_form(const Value& v) {
    std::string out;
    append_display(out, v);
    return out;
}

std::string debug_form(const Value& v) {
    std::string out;
    append_debug(out, v);
    return out;
}

bool values_equal(const Value& a, const Value& b) {
    // Must come first: the cases below look at the kind of a alone and then dereference both
    // sides.
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case ValueKind::String: return *a.as_string() == *b.as_string();
    // Plain floating-point comparison, so 0.0 equals -0.0, and a tuple holding NaN is not equal
    // even to itself.
    case ValueKind::Float: return *a.as_float() == *b.as_float();
    case ValueKind::Int: return *a.as_int() == *b.as_int();
    case ValueKind::Boolean: return *a.as_boolean() == *b.as_boolean();
    case ValueKind::Tuple: {
        const auto& x = *a.as_tuple();
        const auto& y = *b.as_tuple();
        // Equal sizes keep the index valid for both tuples in the loop, and two tuples without
        // items are equal.
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (!values_equal(x[i], y[i])) return false;
        }
        return true;
    }
    case ValueKind::Empty: return true;
    }
    return false;
}

}  // namespace morvelant::core::metadata::formula
