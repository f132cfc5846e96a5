#pragma once
// Text helpers shared by every module: UTF-8 decoding, trimming by the Unicode
// White_Space set (not isspace), and the escaped "debug" form of texts in messages.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvelant::text {

// True for the characters with the Unicode White_Space property.
bool is_white_space(char32_t c);

// Removes White_Space characters at both ends of a UTF-8 text. Invalid UTF-8
// bytes are not white space and stop the trim.
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);

// Decodes one UTF-8 character at `pos`; gives the character and its length in
// bytes, or nothing for an invalid or truncated sequence (overlong forms and
// surrogates included).
struct Decoded {
    char32_t ch;
    std::size_t length;
};
std::optional<Decoded> decode_utf8(std::string_view s, std::size_t pos);

bool is_valid_utf8(std::string_view s);

// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string to_valid_utf8(std::string_view s);

void append_utf8(std::string& out, char32_t c);

// The text cut to at most `longest` bytes, at the start of a UTF-8 character
// (stepping back over continuation bytes, as far as the text's start).
std::string_view cut_at_character(std::string_view s, std::size_t longest);

// The text between double quotes, with a double quote or a backslash preceded by
// a backslash, line feed, carriage return, tab and NUL as \n \r \t \0, and any
// other control character as \u{hex}.
std::string debug_quoted(std::string_view s);

// ASCII-only lower case; other bytes are left alone.
std::string ascii_lower(std::string_view s);

}  // namespace morvelant::text
