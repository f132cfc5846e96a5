#pragma once
// Helpers for the formula tests: a tree in a compact text form, and the outcome
// of evaluating a formula as one text (the value's debug form or the error).

#include <string>
#include <string_view>

#include "metadata/formula/context.h"
#include "metadata/formula/evaluator.h"
#include "metadata/formula/parser.h"
#include "metadata/formula/rewrite.h"
#include "metadata/formula/value.h"

namespace morvelant::core::metadata::formula::testing {

inline std::string operator_name(Operator op) {
    switch (op) {
    case Operator::Group: return "group";
    case Operator::Constant: return "const";
    case Operator::VariableRead: return "read";
    case Operator::VariableWrite: return "write";
    case Operator::FunctionApplication: return "call";
    case Operator::Power: return "^";
    case Operator::Negation: return "neg";
    case Operator::Not: return "!";
    case Operator::Product: return "*";
    case Operator::Quotient: return "/";
    case Operator::Remainder: return "%";
    case Operator::Sum: return "+";
    case Operator::Difference: return "-";
    case Operator::Equal: return "==";
    case Operator::NotEqual: return "!=";
    case Operator::Greater: return ">";
    case Operator::Less: return "<";
    case Operator::GreaterEqual: return ">=";
    case Operator::LessEqual: return "<=";
    case Operator::And: return "&&";
    case Operator::Or: return "||";
    case Operator::Assign: return "=";
    case Operator::AddAssign: return "+=";
    case Operator::SubtractAssign: return "-=";
    case Operator::MultiplyAssign: return "*=";
    case Operator::DivideAssign: return "/=";
    case Operator::RemainderAssign: return "%=";
    case Operator::PowerAssign: return "^=";
    case Operator::AndAssign: return "&&=";
    case Operator::OrAssign: return "||=";
    case Operator::Tuple: return "tuple";
    case Operator::Chain: return "chain";
    }
    return "?";
}

// Leaves as their debug form or name; other nodes as name(operands).
inline std::string tree_text(const FormulaNode& n) {
    switch (n.op) {
    case Operator::Constant: return debug_form(n.value);
    case Operator::VariableRead: return n.name();
    case Operator::VariableWrite: return "write " + n.name();
    default: break;
    }
    std::string out = n.op == Operator::FunctionApplication ? "call " + n.name() : operator_name(n.op);
    out += '(';
    for (std::size_t i = 0; i < n.operands.size(); ++i) {
        if (i > 0) out += ", ";
        out += tree_text(n.operands[i]);
    }
    out += ')';
    return out;
}

// The tree below the root group of the rewritten text, or "error: " and the
// reading error's text as the author sees it.
inline std::string parsed(std::string_view text) {
    auto tree = parse_formula(rewrite_formula(text));
    if (!tree.ok()) return "error: " + formula_error_text(tree.error());
    if (tree->operands.empty()) return "nothing";
    return tree_text(tree->operands.front());
}

// The value's debug form, or "error: " and the error's text as the author sees it.
inline std::string evaluated(std::string_view text, const OptionList& options = {},
                             std::optional<FormulaContext::TimeVariables> time = std::nullopt) {
    auto tree = parse_formula(rewrite_formula(text));
    if (!tree.ok()) return "reading error: " + formula_error_text(tree.error());
    const FormulaContext context(time, options);
    auto v = evaluate_tree(*tree, context);
    if (!v.ok()) return "error: " + formula_error_text(v.error());
    return debug_form(*v);
}

}  // namespace morvelant::core::metadata::formula::testing
