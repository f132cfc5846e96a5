// What is read from the tokens: declaration lists, url() targets, selectors'
// subjects and style sheets with their rules and @imports.

#include "svg/css/css.h"

#include <algorithm>
#include <optional>
#include <string>

#include "util/text.h"

namespace morvelant::core::svg::css {

namespace {

// Whose nesting a token opens or closes: (), [] and {}; a function opens "(".
int nesting_change(TokenType type) {
    // The bracket kinds share one count and are not matched against each other. A Function token
    // carries its own "(", so its CloseParen balances it.
    switch (type) {
    case TokenType::Function:
    case TokenType::OpenParen:
    case TokenType::OpenSquare:
    case TokenType::OpenCurly: return 1;
    case TokenType::CloseParen:
    case TokenType::CloseSquare:
    case TokenType::CloseCurly: return -1;
    default: return 0;
    }
}

bool is_space(const Token& t) { return t.type == TokenType::Whitespace; }

std::span<const Token> trimmed(std::span<const Token> tokens) {
    while (!tokens.empty() && is_space(tokens.front())) tokens = tokens.subspan(1);
    // End is dropped at the back as well, so callers may pass a whole token list or a slice of
    // one.
    while (!tokens.empty() && (is_space(tokens.back()) || tokens.back().type == TokenType::End)) {
        tokens = tokens.first(tokens.size() - 1);
    }
    return tokens;
}

// The index of the first token at `from` or after, at nesting 0, that `stop`
// accepts; the end when none.
template <typename Stop>
std::size_t find_at_top(std::span<const Token> tokens, std::size_t from, Stop&& stop) {
    int depth = 0;
    for (std::size_t i = from; i < tokens.size(); ++i) {
        // `stop` is asked before the token's own nesting counts, so an opening bracket, such as
        // the "{" after a selector, can be the token looked for.
        if ((depth == 0 && stop(tokens[i])) || tokens[i].type == TokenType::End) {
            return i;  // an unclosed bracket closes at the end
        }
        depth += nesting_change(tokens[i].type);
        // A closing bracket without its opening one must not push the depth below 0, or nothing
        // after it would count as top level. read_style_sheet relies on this: it searches from the
        // token after a rule's first, so for "[href] {" the "]" arrives unopened.
        if (depth < 0) {
            depth = 0;
        }
    }
    return tokens.size();
}

// Finds the last compound from the back, then reads it once from the front. "g >
// rect.big#Box:hover" has the compound "rect.big#Box:hover" and gives the Id "box".
Subject subject_of(std::span<const Token> selector) {
    selector = trimmed(selector);
    // The last compound: after the last combinator outside brackets.
    std::size_t start = 0;
    int depth = 0;
    // The selector had to be trimmed first, as a space at its end would pass for a descendant
    // combinator.
    for (std::size_t i = selector.size(); i > 0; --i) {
        const Token& t = selector[i - 1];
        depth -= nesting_change(t.type);  // walking backwards: a close opens
        if (depth < 0) {
            depth = 0;
        }
        if (depth == 0 &&
            (is_space(t) || (t.type == TokenType::Delim && (t.value == ">" || t.value == "+" || t.value == "~")))) {
            // i is one past the combinator, the first token of the compound. Without a combinator
            // start stays 0 and the whole selector is the compound.
            start = i;
            break;
        }
    }
    const std::span<const Token> compound = selector.subspan(start);
    std::string id;
    std::string first_class;
    std::string type;
    bool have_id = false;
    bool have_class = false;
    depth = 0;
    for (std::size_t i = 0; i < compound.size(); ++i) {
        const Token& t = compound[i];
        const int change = nesting_change(t.type);
        // Passes over everything in brackets, so that neither the class in ":not(.a)" nor the name
        // in "[href]" is taken for the subject.
        if (depth > 0 || change > 0) {
            depth = std::max(0, depth + change);
            continue;
        }
        // The first id wins, as does the first class below.
        if (t.type == TokenType::Hash && !have_id) {
            id = t.value;
            have_id = true;
        } else if (t.type == TokenType::Delim && t.value == "." && i + 1 < compound.size() &&
                   compound[i + 1].type == TokenType::Ident) {
            if (!have_class) {
                first_class = compound[i + 1].value;
                have_class = true;
            }
            ++i;
        } else if (t.type == TokenType::Ident &&
                   (i == 0 || (compound[i - 1].type == TokenType::Delim && compound[i - 1].value == "|"))) {
            // In "svg|rect" the name before the bar is a namespace prefix; only "rect" is the
            // type.
            const bool is_prefix =
                i + 1 < compound.size() && compound[i + 1].type == TokenType::Delim && compound[i + 1].value == "|";
            if (!is_prefix) {
                type = t.value;
            }
        } else if (t.type == TokenType::Colon && i + 1 < compound.size() && compound[i + 1].type == TokenType::Ident) {
            ++i;  // a pseudo-class's name is no type
        }
    }
    // An id goes before a class and a class before a type, wherever they stand in the compound.
    // Names come out in lower case, so whatever they are compared with must be lowered too. A
    // selector with none of them, such as "*", gives the default Subject.
    if (have_id) return Subject{Subject::Kind::Id, text::ascii_lower(id)};
    if (have_class) return Subject{Subject::Kind::Class, text::ascii_lower(first_class)};
    if (!type.empty()) return Subject{Subject::Kind::Type, text::ascii_lower(type)};
    return Subject{};
}

// The URL of an @import's prelude.
std::optional<std::string> import_target(std::span<const Token> prelude) {
    prelude = trimmed(prelude);
    if (prelude.empty()) {
        return std::nullopt;
    }
    const Token& first = prelude.front();
    if (first.type == TokenType::String || first.type == TokenType::Url) {
        return first.value;
    }
    // A quoted url() is a Function token followed by its String, with at most white space between,
    // so three tokens are enough. Looking further could pick up a url() from the conditions behind
    // it.
    if (auto urls = url_targets(prelude.first(std::min<std::size_t>(prelude.size(), 3))); !urls.empty()) {
        return urls.front();
    }
    return std::nullopt;
}

}  // namespace

std::vector<Declaration> parse_declarations(std::string_view text) {
    const std::vector<Token> tokens = tokenize(text);
    // The vector converts to a span, so this calls the overload below and not itself.
    return parse_declarations(tokens);
}

std::vector<Declaration> parse_declarations(std::span<const Token> tokens) {
    std::vector<Declaration> out;
    std::size_t i = 0;
    while (i < tokens.size()) {
        const Token& t = tokens[i];
        if (is_space(t) || t.type == TokenType::Semicolon) {
            ++i;
            continue;
        }
        if (t.type == TokenType::End) {
            break;
        }
        // A semicolon inside brackets does not end the declaration: "a: f(b;c); d: e" gives two
        // declarations, not three.
        const std::size_t end = find_at_top(
            tokens, i, [](const Token& x) { return x.type == TokenType::Semicolon || x.type == TokenType::End; });
        if (t.type == TokenType::Ident) {
            std::size_t colon = i + 1;
            while (colon < end && is_space(tokens[colon])) ++colon;
            // A piece without a name or a colon is dropped alone. Reading goes on behind its
            // semicolon, so one bad declaration does not cost the ones after it.
            if (colon < end && tokens[colon].type == TokenType::Colon) {
                Declaration declaration;
                declaration.name = t.value;
                const std::span<const Token> value = trimmed(tokens.subspan(colon + 1, end - colon - 1));
                declaration.value.assign(value.begin(), value.end());
                // The range runs from the first to the last token of the trimmed value. An empty
                // value gets an empty range right behind the colon, so it still has a place in the
                // text.
                declaration.value_range = value.empty() ? ByteRange{tokens[colon].range.end, tokens[colon].range.end}
                                                        : ByteRange{value.front().range.start, value.back().range.end};
                out.push_back(std::move(declaration));
            }
        }
        i = end + 1;
    }
    return out;
}

// Goes through the tokens without regard to nesting, so a url() inside another function is found
// too. Targets keep their order, and duplicates stay.
std::vector<std::string> url_targets(std::span<const Token> tokens) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.type == TokenType::Url) {
            out.push_back(t.value);
        } else if (t.type == TokenType::Function && text::ascii_lower(t.value) == "url") {
            // The tokenizer gives the quoted form as a Function and a String. When something other
            // than a string comes first, there is no target.
            std::size_t j = i + 1;
            while (j < tokens.size() && is_space(tokens[j])) ++j;
            if (j < tokens.size() && tokens[j].type == TokenType::String) {
                out.push_back(tokens[j].value);
            }
        }
    }
    return out;
}

std::vector<std::string> url_targets(std::string_view value) {
    if (value.find_first_of("(\\") == std::string_view::npos) {
        return {};  // no url() however spelled: the common case, without tokens
    }
    const std::vector<Token> tokens = tokenize(value);
    return url_targets(tokens);
}

std::vector<Subject> selector_subjects(std::span<const Token> prelude) {
    std::vector<Subject> out;
    std::size_t from = 0;
    // from may equal the size, so an empty prelude gives one default Subject, and so does the
    // empty place behind a comma at the end.
    while (from <= prelude.size()) {
        const std::size_t comma = find_at_top(prelude, from, [](const Token& t) { return t.type == TokenType::Comma; });
        out.push_back(subject_of(prelude.subspan(from, comma - from)));
        from = comma + 1;
    }
    return out;
}

// One index walks the whole sheet without recursion. Blocks that hold further rules are entered by
// stepping past their "{", so the rules inside are told in sheet order like those outside. Either
// callback of the reader may be unset; its part is then skipped.
void read_style_sheet(std::string_view sheet, const SheetReader& reader) {
    const std::vector<Token> all = tokenize(sheet);
    const std::span<const Token> tokens(all);
    auto is_block_or_end = [](TokenType type) {
        return [type](const Token& t) { return t.type == type || t.type == TokenType::End; };
    };
    // The "}" that closes the block opened at `open`.
    auto block_end = [&](std::size_t open) {
        return find_at_top(tokens, open + 1, is_block_or_end(TokenType::CloseCurly));
    };
    std::size_t i = 0;
    while (i < tokens.size()) {
        const Token& t = tokens[i];
        switch (t.type) {
        case TokenType::End: return;
        case TokenType::Whitespace:
        case TokenType::Cdo:
        case TokenType::Cdc:
        case TokenType::CloseCurly:  // closes an at-rule's block that was entered
        case TokenType::Semicolon: ++i; continue;
        default: break;
        }
        // The search starts behind token i, which is the at-keyword or the first token of a
        // selector. The prelude span therefore lacks that token, as an at-rule needs; a style rule
        // takes it back in below.
        const std::size_t prelude_end = find_at_top(tokens, i + 1, [](const Token& x) {
            return x.type == TokenType::OpenCurly || x.type == TokenType::Semicolon || x.type == TokenType::End;
        });
        const std::span<const Token> prelude = tokens.subspan(i + 1, prelude_end - i - 1);
        const bool has_block = prelude_end < tokens.size() && tokens[prelude_end].type == TokenType::OpenCurly;
        if (t.type == TokenType::AtKeyword) {
            const std::string name = text::ascii_lower(t.value);
            if (!has_block) {
                if (name == "import" && reader.import) {
                    // Only the URL is handed on; a media list behind it is not looked at.
                    if (const auto url = import_target(prelude)) {
                        reader.import(*url);
                    }
                }
                i = prelude_end + 1;
            } else if (name == "media" || name == "supports" || name == "document" || name == "-moz-document") {
                i = prelude_end + 1;  // its rules follow; its "}" ends nothing kept
            } else {
                // Other blocks, such as @font-face or @keyframes, are skipped whole, nested braces
                // included, so that "from" and "to" are not read as type selectors.
                i = block_end(prelude_end) + 1;
            }
            continue;
        }
        if (!has_block) {
            // A qualified rule without a block: parse error up to the end.
            if (prelude_end >= tokens.size() || tokens[prelude_end].type == TokenType::End) {
                return;
            }
            // A semicolon ends the broken rule, so in "a; b {}" the rule for b is still read.
            i = prelude_end + 1;
            continue;
        }
        // A block left open runs to the End token, so "a { fill: red" still gives its declaration.
        const std::size_t end = std::min(block_end(prelude_end), tokens.size() - 1);
        if (reader.rule) {
            // Starts at i, not at the prelude, to keep the selector's first token. "g, .a { fill:
            // red }" is told as the Type "g" and the Class "a" with one declaration.
            std::vector<Token> selector(tokens.begin() + static_cast<std::ptrdiff_t>(i),
                                        tokens.begin() + static_cast<std::ptrdiff_t>(prelude_end));
            reader.rule(selector_subjects(selector),
                        parse_declarations(tokens.subspan(prelude_end + 1, end - prelude_end - 1)));
        }
        i = end + 1;
    }
}

}  // namespace morvelant::core::svg::css
