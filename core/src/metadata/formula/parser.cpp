/*
 * Builds the expression tree in one pass over the tokens. build_tree turns a token into an
 * operator node, looking at its neighbours where the kind alone does not decide, and hands it to
 * TreeBuilder. The builder keeps a stack of levels, one per open parenthesis plus one for the
 * whole formula, and places a node by precedence in the top level's slot. A separator moves the
 * finished operand out of the slot, and a closing parenthesis turns the level into a Group
 * inserted one level down.
 */
#include "metadata/formula/parser.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "metadata/formula/tokenizer.h"

namespace morvelant::core::metadata::formula {

namespace {

constexpr std::string_view LEAF_ERROR = "Tried to append a node to a leaf node.";
constexpr std::string_view PAREN_ERROR =
    "Found an opening parenthesis that is preceded by something that does not take any arguments on the right, "
    "or found a closing parenthesis that is succeeded by something that does not take any arguments on the left.";

std::size_t operand_capacity(Operator op) {
    switch (op) {
    case Operator::Constant:
    case Operator::VariableRead:
    case Operator::VariableWrite: return 0;
    case Operator::Group:
    case Operator::FunctionApplication:
    case Operator::Negation:
    case Operator::Not: return 1;
    case Operator::Tuple:
    case Operator::Chain: return SIZE_MAX;
    default: return 2;
    }
}

// These have no left operand, so insert sends them down to the right whatever their precedence: in
// "2 ^ -1" the Negation becomes the second operand of Power.
bool is_prefix(Operator op) {
    return op == Operator::Negation || op == Operator::Not || op == Operator::FunctionApplication;
}

// Reads just the direct operands, whose heights must already be right. A leaf is 0, so an empty
// Group and a Group around a constant both have height 1.
void update_height(FormulaNode& n) {
    if (is_leaf(n.op)) {
        n.height = 0;
        return;
    }
    int h = 0;
    for (const auto& o : n.operands) h = std::max(h, o.height);
    n.height = h + 1;
}

FormulaError depth_error() {
    return FormulaError::other(fmt::format("Formula nested more than {} levels deep", MAX_FORMULA_DEPTH));
}

// Minus is absent because its meaning depends on the token before it. build_tree dereferences the
// result untested, so a new TokenKind needs a line here or its own case there.
std::optional<Operator> binary_operator(TokenKind k) {
    switch (k) {
    case TokenKind::Plus: return Operator::Sum;
    case TokenKind::Star: return Operator::Product;
    case TokenKind::Slash: return Operator::Quotient;
    case TokenKind::Percent: return Operator::Remainder;
    case TokenKind::Hat: return Operator::Power;
    case TokenKind::Equal: return Operator::Equal;
    case TokenKind::NotEqual: return Operator::NotEqual;
    case TokenKind::Greater: return Operator::Greater;
    case TokenKind::Less: return Operator::Less;
    case TokenKind::GreaterEqual: return Operator::GreaterEqual;
    case TokenKind::LessEqual: return Operator::LessEqual;
    case TokenKind::And: return Operator::And;
    case TokenKind::Or: return Operator::Or;
    case TokenKind::Not: return Operator::Not;
    case TokenKind::Assign: return Operator::Assign;
    case TokenKind::PlusAssign: return Operator::AddAssign;
    case TokenKind::MinusAssign: return Operator::SubtractAssign;
    case TokenKind::StarAssign: return Operator::MultiplyAssign;
    case TokenKind::SlashAssign: return Operator::DivideAssign;
    case TokenKind::PercentAssign: return Operator::RemainderAssign;
    case TokenKind::HatAssign: return Operator::PowerAssign;
    case TokenKind::AndAssign: return Operator::AndAssign;
    case TokenKind::OrAssign: return Operator::OrAssign;
    default: return std::nullopt;
    }
}

// One open pair of parentheses (or the whole formula): the operand being built
// in `slot`, a group that takes one operand, and the finished operands of the
// tuple and chain at this level.
struct Level {
    FormulaNode slot{Operator::Group};
    std::vector<FormulaNode> tuple_items;
    std::vector<FormulaNode> chain_items;
    // Set by a comma even when no operand precedes it, so "(,)" yields a Tuple without items.
    bool in_tuple = false;
    bool in_chain = false;
};

class TreeBuilder {
public:
    TreeBuilder() { levels_.emplace_back(); }

    Result<void, FormulaError> open() {
        // The bottom level is the formula itself, so 256 open parentheses make 257 levels and the
        // next one is refused.
        if (static_cast<int>(levels_.size()) > MAX_FORMULA_DEPTH) return Err{depth_error()};
        levels_.emplace_back();
        return {};
    }

    Result<void, FormulaError> close() {
        if (levels_.size() <= 1) return Err{FormulaError::other("Found an unmatched closing parenthesis ')'.")};
        FormulaNode group = finish(levels_.back());
        levels_.pop_back();
        return insert(std::move(group));
    }

    void comma() {
        Level& lv = levels_.back();
        lv.in_tuple = true;
        end_tuple_operand(lv);
    }

    void semicolon() {
        Level& lv = levels_.back();
        // Ends a pending tuple as well: "1, 2; 3" becomes a Chain of Tuple(1, 2) and 3, so a comma
        // binds tighter than a semicolon.
        end_chain_operand(lv);
        lv.in_chain = true;
    }

    Result<FormulaNode, FormulaError> finish_root() {
        if (levels_.size() > 1) return Err{FormulaError::other("Found an unmatched opening parenthesis '('.")};
        FormulaNode root = finish(levels_.back());
        // A comma or semicolon can wrap an operand after insert has checked its depth. An operand
        // of height 256 passes there, but the Tuple around it has 257 and is refused here. The
        // root Group itself is not counted.
        if (root.height - 1 > MAX_FORMULA_DEPTH) return Err{depth_error()};
        return root;
    }

    // Walks down the last operands from the slot until the node finds a free place or an operand
    // to take over. In "1+2*3", Sum takes over 1 and then receives 2; Product, binding tighter,
    // goes down into Sum, takes over 2 and receives 3, giving Sum(1, Product(2, 3)).
    Result<void, FormulaError> insert(FormulaNode n) {
        Level& lv = levels_.back();
        path_.clear();
        FormulaNode* s = &lv.slot;
        path_.push_back(s);
        while (true) {
            if (is_leaf(s->op)) return Err{FormulaError::other(std::string(LEAF_ERROR))};
            if (s->operands.size() < operand_capacity(s->op)) {
                s->operands.push_back(std::move(n));
                break;
            }
            FormulaNode& last = s->operands.back();
            const int lp = precedence(last.op);
            const int np = precedence(n.op);
            // At equal precedence the newcomer stays above and takes the earlier operator as its
            // left operand, which groups from the left, unless both chain right to left.
            if (lp < np || is_prefix(n.op) ||
                (lp == np && chains_right_to_left(last.op) && chains_right_to_left(n.op))) {
                s = &last;
                path_.push_back(s);
                continue;
            }
            if (is_leaf(n.op)) return Err{FormulaError::other(std::string(LEAF_ERROR))};
            FormulaNode taken = std::move(s->operands.back());
            s->operands.pop_back();
            if ((s->op == Operator::Group && !s->operands.empty()) ||
                (s->op == Operator::Group && n.op == Operator::Group) ||
                (n.op == Operator::Group && !n.operands.empty())) {
                return Err{FormulaError::other(std::string(PAREN_ERROR))};
            }
            n.operands.push_back(std::move(taken));
            update_height(n);
            s->operands.push_back(std::move(n));
            break;
        }
        // Bottom up, since a parent reads its operands' heights. Nodes off this path have not
        // changed and need no visit.
        for (auto it = path_.rbegin(); it != path_.rend(); ++it) update_height(**it);
        // The groups still open around this level each add one level more.
        const int operand_height = lv.slot.height - 1;
        // For "((1))" the sum stays 2: 0 + 2 when 1 is inserted, 1 + 1 after the first close, 2 +
        // 0 after the second.
        const int outer = static_cast<int>(levels_.size()) - 1;
        if (operand_height + outer + (lv.in_tuple ? 1 : 0) + (lv.in_chain ? 1 : 0) > MAX_FORMULA_DEPTH) {
            return Err{depth_error()};
        }
        return {};
    }

private:
    static std::optional<FormulaNode> take_slot(Level& lv) {
        if (lv.slot.operands.empty()) return std::nullopt;
        FormulaNode n = std::move(lv.slot.operands.back());
        lv.slot.operands.clear();
        lv.slot.height = 1;
        return n;
    }

    static FormulaNode sequence(Operator op, std::vector<FormulaNode> items) {
        FormulaNode n(op);
        n.operands = std::move(items);
        update_height(n);
        return n;
    }

    static void end_tuple_operand(Level& lv) {
        // An empty place between separators is skipped: "(1,,2)" has two items.
        if (auto n = take_slot(lv)) lv.tuple_items.push_back(std::move(*n));
    }

    static void end_chain_operand(Level& lv) {
        if (lv.in_tuple) {
            end_tuple_operand(lv);
            lv.chain_items.push_back(sequence(Operator::Tuple, std::move(lv.tuple_items)));
            lv.tuple_items.clear();
            lv.in_tuple = false;
        } else if (auto n = take_slot(lv)) {
            lv.chain_items.push_back(std::move(*n));
        }
    }

    static FormulaNode finish(Level& lv) {
        FormulaNode group(Operator::Group);
        // The chain is tested first because a tuple still open at its end is its last item, which
        // end_chain_operand wraps up. Without separators the operand goes straight into the Group,
        // and "()" gives a Group without operands.
        if (lv.in_chain) {
            end_chain_operand(lv);
            group.operands.push_back(sequence(Operator::Chain, std::move(lv.chain_items)));
        } else if (lv.in_tuple) {
            end_tuple_operand(lv);
            group.operands.push_back(sequence(Operator::Tuple, std::move(lv.tuple_items)));
        } else if (auto n = take_slot(lv)) {
            group.operands.push_back(std::move(*n));
        }
        update_height(group);
        return group;
    }

    std::vector<Level> levels_;
    // Pointers from the slot down to the node being changed, valid during one insert. They lie
    // above the operand list that grows, so its reallocation leaves them alone.
    std::vector<FormulaNode*> path_;
};

// Parentheses, commas and semicolons shape the tree and make no node.
bool is_structure(TokenKind kind) {
    return kind == TokenKind::LeftParen || kind == TokenKind::RightParen || kind == TokenKind::Comma ||
           kind == TokenKind::Semicolon;
}

bool is_value_token(TokenKind kind) { return kind == TokenKind::Literal || kind == TokenKind::Name; }

// The tokens into the tree, read one ahead: a name before a parenthesis or a
// value is a function, a minus after a value a difference.
Result<FormulaNode, FormulaError> build_tree(Tokenizer& tokenizer) {
    TreeBuilder builder;
    std::optional<TokenKind> prev;
    TRY_ASSIGN(std::optional<Token> current, tokenizer.next());
    while (current) {
        TRY_ASSIGN(std::optional<Token> next, tokenizer.next());
        Token& t = *current;
        FormulaNode node;
        switch (t.kind) {
        case TokenKind::Literal:
            node.op = Operator::Constant;
            node.value = std::move(t.value);
            break;
        case TokenKind::Name:
            // "f g 3" applies f to g 3, while "f - 3" reads f as a variable and subtracts, since a
            // Minus does not mark f as a function.
            if (next && (next->kind == TokenKind::LeftParen || is_value_token(next->kind))) {
                node.op = Operator::FunctionApplication;
            } else if (next && is_assignment(next->kind)) {
                node.op = Operator::VariableWrite;
            } else {
                node.op = Operator::VariableRead;
            }
            node.value = std::move(t.value);
            break;
        case TokenKind::Minus:
            node.op = prev && (*prev == TokenKind::RightParen || is_value_token(*prev)) ? Operator::Difference
                                                                                         : Operator::Negation;
            break;
        case TokenKind::LeftParen: TRY(builder.open()); break;
        case TokenKind::RightParen: TRY(builder.close()); break;
        case TokenKind::Comma: builder.comma(); break;
        case TokenKind::Semicolon: builder.semicolon(); break;
        default: node.op = *binary_operator(t.kind); break;
        }
        if (!is_structure(t.kind)) {
            update_height(node);
            TRY(builder.insert(std::move(node)));
        }
        prev = t.kind;
        current = std::move(next);
    }
    return builder.finish_root();
}

}  // namespace

Result<FormulaNode, FormulaError> parse_formula(std::string_view text) {
    Tokenizer tokenizer(text);
    auto tree = build_tree(tokenizer);
    if (tree.ok()) return tree;
    // A reading error anywhere in the text is told before any error of the tree.
    for (;;) {
        // Goes on where build_tree stopped, so ") 1 "abc" reports the open quote and not the
        // parenthesis. If a reading error stopped it, the tokenizer still stands at that place and
        // gives the same error again.
        auto token = tokenizer.next();
        if (!token.ok()) return Err{std::move(token).error()};
        if (!*token) break;
    }
    return tree;
}

}  // namespace morvelant::core::metadata::formula
