/*
 * Evaluates a formula tree by recursion, giving a Value or the first error met, which passes up
 * unchanged. evaluate() deals with leaves first, then with groups, tuples and chains, and last
 * with operators of one or two operands, whose values it hands to arithmetic, sum, compare,
 * logical or apply_function. One Steps object goes through the whole walk, so all nodes and the
 * built-in functions they call draw on the same budget.
 */
#include "metadata/formula/evaluator.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "metadata/formula/builtins.h"

namespace morvelant::core::metadata::formula {

namespace {

using EvalResult = Result<Value, FormulaError>;

// The one Int whose negation does not fit an Int, which is why division, remainder and negation
// test for it.
constexpr std::int64_t INT_MIN64 = std::numeric_limits<std::int64_t>::min();

// Leaves, groups, tuples and chains have returned before this is asked. The assignments count as
// two operands and get their error at the end of evaluate().
std::size_t needed_operands(Operator op) {
    switch (op) {
    case Operator::FunctionApplication:
    case Operator::Negation:
    case Operator::Not: return 1;
    default: return 2;
    }
}

// Two Ints give an Int or an error, while a Float on either side turns both into doubles: 7 / 2 is
// 3 but 7 / 2.0 is 3.5, and 1 / 0 is an error but 1 / 0.0 is infinity.
EvalResult arithmetic(Operator op, const Value& a, const Value& b) {
    if (!a.is_number()) return Err{errors::not_a_number(a)};
    if (!b.is_number()) return Err{errors::not_a_number(b)};
    const std::int64_t* x = a.as_int();
    const std::int64_t* y = b.as_int();
    // Comes before the Int branch, so a power is a Float even for two Ints: 2 to the power of 10
    // is 1024.0.
    if (op == Operator::Power) return Value::floating(std::pow(a.number(), b.number()));
    if (x && y) {
        std::int64_t r = 0;
        switch (op) {
        case Operator::Product:
            // The builtin reports a result that does not fit, where a plain signed multiplication
            // would be undefined.
            if (__builtin_mul_overflow(*x, *y, &r)) {
                return Err{FormulaError::other(fmt::format("Error multiplying {} * {}", *x, *y))};
            }
            return Value::integer(r);
        case Operator::Difference:
            if (__builtin_sub_overflow(*x, *y, &r)) {
                return Err{FormulaError::other(fmt::format("Error subtracting {} - {}", *x, *y))};
            }
            return Value::integer(r);
        case Operator::Quotient:
            // Both cases are undefined in C++: the smallest Int divided by -1 would be 2^63, one
            // more than the largest Int. Other quotients are cut towards zero, so -7 / 2 is -3.
            if (*y == 0 || (*x == INT_MIN64 && *y == -1)) {
                return Err{FormulaError::other(fmt::format("Error dividing {} / {}", *x, *y))};
            }
            return Value::integer(*x / *y);
        case Operator::Remainder:
            if (*y == 0 || (*x == INT_MIN64 && *y == -1)) {
                return Err{FormulaError::other(fmt::format("Error modulating {} % {}", *x, *y))};
            }
            return Value::integer(*x % *y);
        default: break;
        }
    }
    const double fx = a.number();
    const double fy = b.number();
    switch (op) {
    case Operator::Product: return Value::floating(fx * fy);
    case Operator::Difference: return Value::floating(fx - fy);
    case Operator::Quotient: return Value::floating(fx / fy);
    // The result takes the sign of the dividend, as the Int remainder does, and a divisor of zero
    // gives NaN.
    case Operator::Remainder: return Value::floating(std::fmod(fx, fy));
    default: return Value::floating(0);
    }
}

// `a` is the evaluator's own: two texts are joined in it, so that a long sum of
// texts copies each piece once rather than the whole text at every step.
EvalResult sum(Value& a, const Value& b) {
    if (!a.is_number() && !a.as_string()) return Err{errors::not_a_number_or_text(a)};
    if (!b.is_number() && !b.as_string()) return Err{errors::not_a_number_or_text(b)};
    if (std::string* joined = std::get_if<std::string>(&a.data); joined && b.as_string()) {
        *joined += *b.as_string();
        // `a` is a reference, so the move must be written out to avoid copying the joined text.
        // The caller must not read `a` afterwards.
        return std::move(a);
    }
    // Two texts have returned above, so this is a text with a number. Nothing is converted
    // implicitly: "a" + 1 is an error.
    if (a.as_string() || b.as_string()) {
        return Err{FormulaError::other(fmt::format("The operator Add was called with a wrong combination of types: {}",
                                                   kind_list({a.kind(), b.kind()})))};
    }
    if (a.as_int() && b.as_int()) {
        std::int64_t r = 0;
        if (__builtin_add_overflow(*a.as_int(), *b.as_int(), &r)) {
            return Err{FormulaError::other(fmt::format("Error adding {} + {}", *a.as_int(), *b.as_int()))};
        }
        return Value::integer(r);
    }
    return Value::floating(a.number() + b.number());
}

EvalResult compare(Operator op, const Value& a, const Value& b) {
    if (!a.is_number() && !a.as_string()) return Err{errors::not_a_number_or_text(a)};
    if (!b.is_number() && !b.as_string()) return Err{errors::not_a_number_or_text(b)};
    int order = 0;  // -1, 0, 1; unordered floats are handled below
    if (a.as_string() && b.as_string()) {
        // Texts are ordered byte by byte, so "10" comes before "9" and "Z" before "a".
        const int c = a.as_string()->compare(*b.as_string());
        order = c < 0 ? -1 : (c > 0 ? 1 : 0);
    } else if (a.as_int() && b.as_int()) {
        order = *a.as_int() < *b.as_int() ? -1 : (*a.as_int() > *b.as_int() ? 1 : 0);
    } else {
        if (!a.is_number()) return Err{errors::not_a_number(a)};
        if (!b.is_number()) return Err{errors::not_a_number(b)};
        const double x = a.number();
        const double y = b.number();
        // Doubles are compared directly, since with a NaN all four comparisons must be false; an
        // `order` of 0 would make >= and <= true.
        switch (op) {
        case Operator::Greater: return Value::boolean(x > y);
        case Operator::Less: return Value::boolean(x < y);
        case Operator::GreaterEqual: return Value::boolean(x >= y);
        default: return Value::boolean(x <= y);
        }
    }
    switch (op) {
    case Operator::Greater: return Value::boolean(order > 0);
    case Operator::Less: return Value::boolean(order < 0);
    case Operator::GreaterEqual: return Value::boolean(order >= 0);
    default: return Value::boolean(order <= 0);
    }
}

// Both operands have been evaluated and both must be booleans, so a false on the left of And does
// not hide an error on the right.
EvalResult logical(Operator op, const Value& a, const Value& b) {
    if (!a.as_boolean()) return Err{errors::not_a_boolean(a)};
    if (!b.as_boolean()) return Err{errors::not_a_boolean(b)};
    return Value::boolean(op == Operator::And ? (*a.as_boolean() && *b.as_boolean())
                                              : (*a.as_boolean() || *b.as_boolean()));
}

// Out of line: the budget's end is rare, and evaluate() stays small where every
// formula runs through it.
[[gnu::cold, gnu::noinline]] EvalResult out_of_steps(const Steps& steps) { return Err{steps.exhausted()}; }

// The steps of the bytes of a text that is copied.
std::uint64_t text_steps(const Value& v) {
    const std::string* s = v.as_string();
    return s ? s->size() : 0;
}

EvalResult apply_function(const std::string& name, const Value& argument, const EvaluationContext& context,
                          Steps& steps) {
    auto own = context.call_function(name, argument);
    // The context comes first, so its functions hide built-ins of the same name. Only
    // UnknownFunction leads on to the built-ins; any other error, such as a bad colour, is the
    // answer.
    if (own.ok() || own.error().kind != FormulaError::Kind::UnknownFunction) return own;
    if (BuiltinFunction f = find_builtin(name)) return f(argument, steps);
    return Err{FormulaError::unknown_function(name)};
}

// Every node takes a step, a leaf together with the bytes it copies. An
// operation's operands are its own, paid for when they were made, and it goes
// through them at most a few times; what it makes anew (a copy, a joined or
// written-out text) it pays for.
EvalResult evaluate(const FormulaNode& node, const EvaluationContext& context, Steps& steps) {
    switch (node.op) {
    case Operator::Constant:
        if (!steps.take(1 + text_steps(node.value))) return out_of_steps(steps);
        return node.value;
    case Operator::VariableRead: {
        // Finding a name compares its bytes.
        if (!steps.take(1 + node.name().size())) return out_of_steps(steps);
        auto v = context.lookup_variable(node.name());
        if (!v) return Err{FormulaError::unknown_variable(node.name())};
        // The size of the text is known only once the variable is found, so it is paid for
        // separately from the name.
        if (!steps.take(text_steps(*v))) return out_of_steps(steps);
        return std::move(*v);
    }
    // Gives the value held in the node without asking the context, so a name the context does not
    // know is no error here.
    case Operator::VariableWrite:
        if (!steps.take(1 + node.name().size())) return out_of_steps(steps);
        return node.value;
    default:
        if (!steps.take(1)) return out_of_steps(steps);
        break;
    }
    switch (node.op) {
    case Operator::Group: {
        if (node.operands.empty()) return Value::empty();
        return evaluate(node.operands.front(), context, steps);
    }
    case Operator::Tuple: {
        Value::Tuple items;
        items.reserve(node.operands.size());
        for (const auto& o : node.operands) {
            auto v = evaluate(o, context, steps);
            if (!v.ok()) return v;
            items.push_back(std::move(*v));
        }
        return Value::tuple(std::move(items));
    }
    // Every operand is evaluated and paid for, and an error in any of them ends the chain, but
    // only the last value is kept.
    case Operator::Chain: {
        Value last;
        for (const auto& o : node.operands) {
            auto v = evaluate(o, context, steps);
            if (!v.ok()) return v;
            last = std::move(*v);
        }
        if (node.operands.empty()) return Err{errors::operand_count(1, 0)};
        return last;
    }
    default: break;
    }

    // Operators of one or two operands: all operands first, then the count. The
    // operands stay in their results, which saves a move of each every node.
    const std::size_t count = node.operands.size();
    // A missing operand is stood in for by an empty Value until the count is checked. A third
    // operand is counted but not evaluated, while an error in the first two is reported ahead of a
    // wrong count.
    EvalResult first = count > 0 ? evaluate(node.operands[0], context, steps) : EvalResult(Value{});
    if (!first.ok()) return first;
    EvalResult second = count > 1 ? evaluate(node.operands[1], context, steps) : EvalResult(Value{});
    if (!second.ok()) return second;
    const std::size_t needed = needed_operands(node.op);
    if (count != needed) return Err{errors::operand_count(needed, count)};
    const Value& a = *first;
    const Value& b = *second;

    switch (node.op) {
    case Operator::FunctionApplication: return apply_function(node.name(), a, context, steps);
    case Operator::Negation: {
        if (!a.is_number()) return Err{errors::not_a_number(a)};
        if (const std::int64_t* x = a.as_int()) {
            if (*x == INT_MIN64) return Err{FormulaError::other(fmt::format("Error negating -{}", *x))};
            return Value::integer(-*x);
        }
        return Value::floating(-*a.as_float());
    }
    case Operator::Not:
        if (!a.as_boolean()) return Err{errors::not_a_boolean(a)};
        return Value::boolean(!*a.as_boolean());
    case Operator::Power:
    case Operator::Product:
    case Operator::Quotient:
    case Operator::Remainder:
    case Operator::Difference: return arithmetic(node.op, a, b);
    case Operator::Sum:
        // The text joined on is copied; the one it is joined to is moved.
        if (!steps.take(text_steps(b))) return out_of_steps(steps);
        // `first` is passed and not `a`, because sum needs a value it may change and move from.
        return sum(*first, b);
    case Operator::Greater:
    case Operator::Less:
    case Operator::GreaterEqual:
    case Operator::LessEqual: return compare(node.op, a, b);
    // Equality has no kind check of its own, unlike the ordering operators, which refuse booleans
    // and tuples.
    case Operator::Equal: return Value::boolean(values_equal(a, b));
    case Operator::NotEqual: return Value::boolean(!values_equal(a, b));
    case Operator::And:
    case Operator::Or: return logical(node.op, a, b);
    default: return Err{FormulaError::other("Cannot manipulate context")};  // the assignments
    }
}

}  // namespace

FormulaError Steps::exhausted() const {
    return FormulaError::other(fmt::format("the evaluation goes past its budget of {} steps", budget_));
}

// The cost of copying a whole value: one step for each value at any depth and one for each byte of
// text. ("ab", 1) costs 1 + 3 + 1 = 5.
std::uint64_t value_steps(const Value& v) {
    if (const std::string* s = v.as_string()) return 1 + s->size();
    if (const Value::Tuple* t = v.as_tuple()) {
        std::uint64_t n = 1;
        for (const Value& e : *t) n += value_steps(e);
        return n;
    }
    return 1;
}

Result<Value, FormulaError> evaluate_tree(const FormulaNode& root, const EvaluationContext& context,
                                          std::uint64_t budget) {
    // This call has the budget to itself; the overload below draws on the caller's Steps, so
    // several evaluations can share one budget.
    Steps steps(budget);
    return evaluate(root, context, steps);
}

Result<Value, FormulaError> evaluate_tree(const FormulaNode& root, const EvaluationContext& context, Steps& steps) {
    return evaluate(root, context, steps);
}

}  // namespace morvelant::core::metadata::formula
