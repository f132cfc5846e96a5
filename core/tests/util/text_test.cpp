/*
 * Checks the text helpers on bytes that may not be UTF-8: trimming, validation and repair, cutting
 * at a length, and quoting for debug output. Lengths are in bytes throughout, so characters of
 * several bytes are the interesting cases.
 */
#include "util/text.h"

#include <gtest/gtest.h>

namespace morvelant::text {
namespace {

TEST(Trim, RemovesEveryUnicodeWhiteSpaceKind) {
    const char* spaces[] = {" ",      "\t",     "\n",     "\r",     "\v",     "\f",     "\u0085", "\u00a0",
                            "\u1680", "\u2000", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"};
    for (const char* sp : spaces) {
        // One space in front and two behind, so a trim that takes off a single character fails.
        const std::string s = std::string(sp) + "x y" + sp + sp;
        EXPECT_EQ(trim(s), "x y") << "space " << sp;
    }
}

TEST(Trim, KeepsCharactersThatAreNotWhiteSpace) {
    // Zero-width space and BOM are not White_Space; neither are invalid bytes.
    EXPECT_EQ(trim("\u200bx\u200b"), "\u200bx\u200b");
    EXPECT_EQ(trim("\ufeffx"), "\ufeffx");
    // A0 is the last byte of the no-break space, C2 A0, but alone it is no character and must not
    // be taken for one.
    EXPECT_EQ(trim(" \xff x \xa0 "), "\xff x \xa0");  // a lone continuation byte stops the trim
    EXPECT_EQ(trim(""), "");
    EXPECT_EQ(trim(" \u3000 "), "");
}

TEST(Utf8, RejectsMalformedSequences) {
    // In order: two overlong forms of the slash, the surrogate D800, a value just past U+10FFFF, a
    // euro sign without its last byte, a continuation byte with no start, and a byte that UTF-8
    // never uses.
    const std::string bad[] = {"\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                               "\xe2\x82", "\x80",         "\xff"};
    for (const auto& s : bad) EXPECT_FALSE(is_valid_utf8(s)) << s;
    EXPECT_TRUE(is_valid_utf8("a\u00e9\u20ac\U0001f600"));
    // Each bad byte gets its own replacement character, so the two bytes of the cut euro sign give
    // two.
    EXPECT_EQ(to_valid_utf8("a\xffz\xe2\x82"), "a\ufffdz\ufffd\ufffd");
}

// With a limit of 2 in the fifth row the cut would fall between bytes 1 and 2, the halves of
// e-acute, so it moves back to 1.
TEST(Utf8, ACutTextEndsAtACharactersStart) {
    struct Case {
        std::string in;
        std::size_t longest;
        std::string out;
    } cases[] = {
        {"abc", 5, "abc"},
        {"abc", 3, "abc"},
        {"abc", 2, "ab"},
        {"a\u00e9b", 2, "a"},     // not inside the two bytes of e-acute
        {"a\U0001f600", 4, "a"},  // nor inside the four of an emoji
        {"a\U0001f600", 5, "a\U0001f600"},
        {"\x80\x80\x80", 2, ""},  // continuation bytes only: nothing whole
        {"", 0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(cut_at_character(c.in, c.longest), c.out) << c.in << " at " << c.longest;
}

TEST(DebugQuoted, EscapesQuotesBackslashesAndControls) {
    // The row with a zero byte gives its length, since the string would otherwise end at that
    // byte. Controls without a short escape are written in hexadecimal, and printable characters
    // past ASCII stay as they are.
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"on", "\"on\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"l\nr\rt\t", "\"l\\nr\\rt\\t\""},
        {std::string("z\0z", 3), "\"z\\0z\""},
        {"\x1b\x7f", "\"\\u{1b}\\u{7f}\""},
        {"\u00e9", "\"\u00e9\""},
    };
    for (const auto& c : cases) EXPECT_EQ(debug_quoted(c.in), c.out);
}

}  // namespace
}  // namespace morvelant::text
