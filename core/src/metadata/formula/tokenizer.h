#pragma once
// Cuts a rewritten formula into tokens: operators, literals (integers, floats,
// booleans, strings) and names; drops white space and comments.

#include <string>
#include <string_view>
#include <vector>

#include "metadata/formula/formula_error.h"
#include "metadata/formula/value.h"
#include "util/result.h"

namespace morvelant::core::metadata::formula {

enum class TokenKind {
    Plus,
    Minus,
    Star,
    Slash,
    Percent,
    Hat,
    Equal,
    NotEqual,
    Greater,
    Less,
    GreaterEqual,
    LessEqual,
    And,
    Or,
    Not,
    Assign,
    PlusAssign,
    MinusAssign,
    StarAssign,
    SlashAssign,
    PercentAssign,
    HatAssign,
    AndAssign,
    OrAssign,
    LeftParen,
    RightParen,
    Comma,
    Semicolon,
    Literal,  // value holds the number, boolean or text
    Name,     // name holds the word
};

struct Token {
    TokenKind kind;
    Value value;  // a Literal's value; a Name's word as a String
};

bool is_assignment(TokenKind kind);

Result<std::vector<Token>, FormulaError> tokenize(std::string_view text);

}  // namespace morvelant::core::metadata::formula
