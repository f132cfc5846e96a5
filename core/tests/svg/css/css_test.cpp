/*
 * Tests the CSS reader from its tokens up to whole style sheets. Small helpers flatten each result
 * into a string, so a table row holds an input beside the output expected of it and a failure
 * prints both. The tokens are checked first, then the declarations, url targets and style sheet
 * rules that are read from the same syntax. url_targets serves the declaration and style sheet
 * tests too, so a fault in it can fail several tests at once.
 */
#include "svg/css/css.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvelant::core::svg::css {
namespace {

// Token texts are joined with nothing between them, so "fill:url(#p)" becomes "I(fill):U(#p)".
// Numbers and percentages appear without their value, and End adds nothing, so neither a wrong
// number nor a lacking End shows up here.
std::string kinds(std::string_view text) {
    std::string out;
    for (const Token& t : tokenize(text)) {
        switch (t.type) {
        case TokenType::Ident: out += "I(" + t.value + ")"; break;
        case TokenType::Function: out += "F(" + t.value + ")"; break;
        case TokenType::AtKeyword: out += "@(" + t.value + ")"; break;
        case TokenType::Hash: out += "#(" + t.value + ")"; break;
        case TokenType::String: out += "S(" + t.value + ")"; break;
        case TokenType::BadString: out += "BS"; break;
        case TokenType::Url: out += "U(" + t.value + ")"; break;
        case TokenType::BadUrl: out += "BU"; break;
        case TokenType::Delim: out += "D(" + t.value + ")"; break;
        case TokenType::Number: out += "N"; break;
        case TokenType::Percentage: out += "P"; break;
        case TokenType::Dimension: out += "Dim(" + t.value + ")"; break;
        case TokenType::Whitespace: out += "_"; break;
        case TokenType::Cdo: out += "<!--"; break;
        case TokenType::Cdc: out += "-->"; break;
        case TokenType::Colon: out += ":"; break;
        case TokenType::Semicolon: out += ";"; break;
        case TokenType::Comma: out += ","; break;
        case TokenType::OpenSquare: out += "["; break;
        case TokenType::CloseSquare: out += "]"; break;
        case TokenType::OpenParen: out += "("; break;
        case TokenType::CloseParen: out += ")"; break;
        case TokenType::OpenCurly: out += "{"; break;
        case TokenType::CloseCurly: out += "}"; break;
        case TokenType::End: break;
        }
    }
    return out;
}

TEST(CssTokenizer, ReadsEveryKindOfTokenWithEscapesDecoded) {
    struct Case {
        std::string_view text;
        std::string_view tokens;
    };
    // An unquoted url is one token, while a quoted one is a function, a string and a closing
    // parenthesis. The whitespace after a hex escape belongs to the escape, which is why "fi\6c l"
    // is one identifier. A raw newline ends a string as bad: in "'a\nb'" the newline and b are
    // then read as usual, and the last quote opens an empty string that the end of the text
    // closes.
    const Case cases[] = {
        {"fill:url(#p)", "I(fill):U(#p)"},
        {"FILL:URL( #p )", "I(FILL):U(#p)"},
        {"u\\72l(#p)", "U(#p)"},
        {"fi\\6c l:x", "I(fill):I(x)"},
        {"fi\\6C\r\nl", "I(fill)"},
        {"url(\"\\23 p\")", "F(url)S(#p))"},
        {"url(  'a b' )", "F(url)S(a b)_)"},
        {"url(a b)", "BU"},
        {"url(a\"b) x", "BU_I(x)"},
        {"mask/**/:/* x */url(#m)/*", "I(mask):U(#m)"},
        {"@\\69mport 'x';", "@(import)_S(x);"},
        {"'a\\\nb' \"c", "S(ab)_S(c)"},
        {"'a\nb'", "BS_I(b)S()"},
        {"#a\\31 b .c", "#(a1b)_D(.)I(c)"},
        {"1e3 -.5 +2 1-2 3px 4% 5e", "N_N_N_NN_Dim(px)_P_Dim(e)"},
        {"<!-- a -->", "<!--_I(a)_-->"},
        {"\\0 \\110000 \\d800", "I(\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD)"},
        {"-\\2d x", "I(--x)"},
        {"é{}", "I(é){}"},
        {"[a=b](c),", "[I(a)D(=)I(b)](I(c)),"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kinds(c.text), c.tokens) << c.text;
    }
    // Numbers keep their value; the ranges point into the text as written.
    const std::vector<Token> tokens = tokenize("a /* c */ 1.5e2");
    // The five are a, a space, a second space, the number and End: the comment gives no token of
    // its own, yet it parts the whitespace in two.
    ASSERT_EQ(tokens.size(), 5u);
    EXPECT_EQ(tokens[3].number, 150.0);
    EXPECT_EQ(tokens[3].range, (ByteRange{10, 15}));
}

TEST(CssDeclarations, NamesAreDecodedAndValuesRangedWithoutSpaceOrComments) {
    // "bad" has no colon and ":x" has no name, so both are dropped and four declarations remain.
    const std::string_view text =
        " fi\\6c l : /* x */ #F00 /* y */ ; STROKE:url('#g') ; bad ; :x; a:{b;c}; mask/**/:url(#m)";
    const std::vector<Declaration> list = parse_declarations(text);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].name, "fill");
    EXPECT_EQ(text.substr(list[0].value_range.start, list[0].value_range.end - list[0].value_range.start), "#F00");
    EXPECT_EQ(list[1].name, "STROKE");
    EXPECT_EQ(url_targets(list[1].value), std::vector<std::string>{"#g"});
    EXPECT_EQ(list[2].name, "a");  // a block is part of a value
    EXPECT_EQ(list[3].name, "mask");
    EXPECT_EQ(url_targets(list[3].value), std::vector<std::string>{"#m"});
    // An empty value still makes a declaration. Its range is empty and lies just after the colon,
    // at byte 5.
    const std::vector<Declaration> empty = parse_declarations("fill:;");
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].value_range, (ByteRange{5, 5}));
}

TEST(CssUrls, EverySpellingOfAReferenceGivesItsTarget) {
    struct Case {
        std::string_view value;
        std::vector<std::string> targets;
    };
    // A target comes back decoded and without its quotes, also from inside another function, in
    // the order written. A bad url such as "url(#a b)" gives none.
    const Case cases[] = {
        {"url(#p)", {"#p"}},
        {"URL(#p) none", {"#p"}},
        {"u\\72l(#p)", {"#p"}},
        {"\\55 RL(#p)", {"#p"}},
        {"url(\"\\23 p\")", {"#p"}},
        {"url( '#p' )", {"#p"}},
        {"url(\\#p)", {"#p"}},
        {"drop(url(#a)) url(#b)", {"#a", "#b"}},
        {"url(#a b)", {}},
        {"#p", {}},
        {"urlx(#p)", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(url_targets(c.value), c.targets) << c.value;
    }
}

// Prefixes keep the kinds apart, so a type, a class and an id of the same name give different
// texts.
std::string subject_text(const Subject& s) {
    switch (s.kind) {
    case Subject::Kind::Any: return "*";
    case Subject::Kind::Type: return "t:" + s.name;
    case Subject::Kind::Class: return "." + s.name;
    case Subject::Kind::Id: return "#" + s.name;
    }
    return "";
}

TEST(CssStyleSheet, RulesInAnySpellingAndImportsAreRead) {
    struct Seen {
        std::vector<std::string> rules;  // "subjects|name=url..."
        std::vector<std::string> imports;
    };
    // The callbacks write into the local `seen` by reference, which works because they run before
    // read_style_sheet returns.
    auto read = [](std::string_view sheet) {
        Seen seen;
        SheetReader reader;
        reader.rule = [&](const std::vector<Subject>& subjects, std::vector<Declaration>&& declarations) {
            std::string line;
            for (const Subject& s : subjects) line += subject_text(s) + " ";
            line += "|";
            for (const Declaration& d : declarations) {
                line += d.name + "=";
                for (const std::string& url : url_targets(d.value)) line += url;
                line += ";";
            }
            seen.rules.push_back(line);
        };
        reader.import = [&](const std::string& url) { seen.imports.push_back(url); };
        read_style_sheet(sheet, reader);
        return seen;
    };
    struct Case {
        std::string_view sheet;
        std::vector<std::string> rules;
        std::vector<std::string> imports;
    };
    // Each selector in a list gives one subject, taken from its last compound: "svg >
    // path.x:not(#n)" gives ".x", and "a b [c]" gives "*". Subject names come out in lower case,
    // while declaration names keep their spelling. Rules inside @media and @supports are reported,
    // but @font-face and @page give none. A block left open at the end still counts, and stray
    // closing braces are skipped.
    const Case cases[] = {
        {"#R0{MASK:URL(#m0)}", {"#r0 |MASK=#m0;"}, {}},
        {"<!-- #a{fill:u\\72l(#p)} -->", {"#a |fill=#p;"}, {}},
        {"svg > path.x:not(#n), POLYGON, *, svg|rect, a b [c] {stroke:url(\"#s\")}",
         {".x t:polygon * t:rect * |stroke=#s;"},
         {}},
        {"@media screen { @supports (x:y) { #a {fill:url(#p)} } } #b{mask:url(#m)}",
         {"#a |fill=#p;", "#b |mask=#m;"},
         {}},
        {"@font-face { src: url(#f) } @page { x: url(#y) } #c{filter:url(#f)}", {"#c |filter=#f;"}, {}},
        {"@import URL(data:text/css,a); @\\69mport 'b.css'; @IMPORT url(\"c\") screen;",
         {},
         {"data:text/css,a", "b.css", "c"}},
        {"/* #x{mask:url(#m)} */ #y{mask:url(#n)", {"#y |mask=#n;"}, {}},
        {"#z{fill:x; mask:url(#a)}}} #w{fill:url(#b)}", {"#z |fill=;mask=#a;", "#w |fill=#b;"}, {}},
        {"#a", {}, {}},
    };
    for (const Case& c : cases) {
        const Seen seen = read(c.sheet);
        EXPECT_EQ(seen.rules, c.rules) << c.sheet;
        EXPECT_EQ(seen.imports, c.imports) << c.sheet;
    }
}

// A reader that called itself for each level would need a stack frame for every one of the 200,000
// open blocks, and could overflow the stack.
TEST(CssStyleSheet, DeepNestingIsReadWithoutRecursion) {
    std::string sheet;
    for (int i = 0; i < 200'000; ++i) {
        sheet += "@media all{";
    }
    sheet += "#a{mask:url(#m)}";
    // None of these parentheses is closed, nor are the @media blocks, so the reader also has to
    // reach the end of the text with everything still open.
    for (int i = 0; i < 200'000; ++i) {
        sheet += "(";
    }
    int rules = 0;
    SheetReader reader;
    reader.rule = [&](const std::vector<Subject>&, std::vector<Declaration>&&) { ++rules; };
    read_style_sheet(sheet, reader);
    EXPECT_EQ(rules, 1);
}

}  // namespace
}  // namespace morvelant::core::svg::css
