#pragma once
// The expression tree of a formula: one node per operator with its ordered
// operands. Built once by parse_formula and never changed afterwards.

#include <cstddef>
#include <string>
#include <vector>

#include "metadata/formula/value.h"

namespace morvelant::core::metadata::formula {

enum class Operator {
    Group,
    Constant,
    VariableRead,
    VariableWrite,
    FunctionApplication,
    Power,
    Negation,
    Not,
    Product,
    Quotient,
    Remainder,
    Sum,
    Difference,
    Equal,
    NotEqual,
    Greater,
    Less,
    GreaterEqual,
    LessEqual,
    And,
    Or,
    Assign,
    AddAssign,
    SubtractAssign,
    MultiplyAssign,
    DivideAssign,
    RemainderAssign,
    PowerAssign,
    AndAssign,
    OrAssign,
    Tuple,
    Chain,
};

struct FormulaNode {
    Operator op = Operator::Group;
    int height = 0;  // levels of operators below and including this node; leaves 0
    // A Constant's value; the name of a variable or function application as a
    // String (one field for both keeps the nodes of a large formula small).
    Value value;
    std::vector<FormulaNode> operands;

    const std::string& name() const { return *std::get_if<std::string>(&value.data); }

    FormulaNode() = default;
    explicit FormulaNode(Operator o) : op(o) {}
    FormulaNode(FormulaNode&&) noexcept = default;
    FormulaNode& operator=(FormulaNode&&) noexcept = default;
    FormulaNode(const FormulaNode&) = delete;
    FormulaNode& operator=(const FormulaNode&) = delete;
    ~FormulaNode();
};

int precedence(Operator op);
bool is_leaf(Operator op);
bool chains_right_to_left(Operator op);

}  // namespace morvelant::core::metadata::formula
