/*
 * Tears down formula trees iteratively and answers how tightly operators bind and in which
 * direction they chain.
 */
#include "metadata/formula/node.h"

namespace morvelant::core::metadata::formula {

FormulaNode::~FormulaNode() {
    // Released without recursion, so that no tree can exhaust the stack on its way
    // out. Only nodes with operands wait their turn: leaves, most of a large
    // formula, go where they are.
    if (operands.empty()) return;
    std::vector<FormulaNode> pending;
    const auto take_inner = [&pending](std::vector<FormulaNode>& nodes) {
        for (auto& n : nodes) {
            // The move leaves n without operands, so the clear below meets only leaves and emptied
            // nodes, whose destructors return at once.
            if (!n.operands.empty()) pending.push_back(std::move(n));
        }
        nodes.clear();
    };
    take_inner(operands);
    while (!pending.empty()) {
        // Moved out before the pop, because take_inner pushes onto pending and may reallocate it,
        // which would invalidate a reference to its last element. n has no operands left when it
        // is destroyed at the end of the turn.
        FormulaNode n = std::move(pending.back());
        pending.pop_back();
        take_inner(n.operands);
    }
}

// Larger numbers bind tighter: with Product at 100 and Sum at 95, 1 + 2 * 3 groups as 1 + (2 * 3).
int precedence(Operator op) {
    switch (op) {
    case Operator::Group:
    case Operator::Constant:
    case Operator::VariableRead:
    case Operator::VariableWrite: return 200;
    case Operator::FunctionApplication: return 190;
    case Operator::Power: return 120;
    case Operator::Negation:
    case Operator::Not: return 110;
    case Operator::Product:
    case Operator::Quotient:
    case Operator::Remainder: return 100;
    case Operator::Sum:
    case Operator::Difference: return 95;
    case Operator::Equal:
    case Operator::NotEqual:
    case Operator::Greater:
    case Operator::Less:
    case Operator::GreaterEqual:
    case Operator::LessEqual: return 80;
    case Operator::And: return 75;
    case Operator::Or: return 70;
    case Operator::Assign:
    case Operator::AddAssign:
    case Operator::SubtractAssign:
    case Operator::MultiplyAssign:
    case Operator::DivideAssign:
    case Operator::RemainderAssign:
    case Operator::PowerAssign:
    case Operator::AndAssign:
    case Operator::OrAssign: return 50;
    case Operator::Tuple: return 40;
    case Operator::Chain: return 0;
    }
    return 0;
}

bool is_leaf(Operator op) {
    return op == Operator::Constant || op == Operator::VariableRead || op == Operator::VariableWrite;
}

// Of the operators at precedence 50 only Assign answers true; AddAssign and the other compound
// forms do not, and neither does Power.
bool chains_right_to_left(Operator op) { return op == Operator::FunctionApplication || op == Operator::Assign; }

}  // namespace morvelant::core::metadata::formula
