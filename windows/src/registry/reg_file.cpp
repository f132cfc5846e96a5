/*
 * Parses .reg text into a list of items that keep their source text, answers lookups and edits on
 * that list, and writes it back. Serializing joins the item texts, so lines that no edit touched
 * come back as they were read, in the file's own encoding. Lookups go through an index of
 * case-folded keys and value names that keys() rebuilds when stale_ is set. An edit finds its
 * place through the index, changes items_ and then sets stale_, since the positions held in the
 * index no longer fit.
 */
#include "registry/reg_file.h"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>

#include "registry/utf16.h"
#include "util/text.h"

namespace morvelant::windows::registry {
namespace {

// Matched exactly, case included, once the blanks around the line are gone.
constexpr std::string_view HEADER = "Windows Registry Editor Version 5.00";
constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";
// Little-endian only. A file that starts with the big-endian mark FE FF takes the UTF-8 path and
// fails there, as those bytes never occur in UTF-8.
constexpr std::string_view UTF16_BOM = "\xFF\xFE";

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view skip_blanks(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && is_blank(s[i])) ++i;
    return s.substr(i);
}

std::string_view trim_blanks_end(std::string_view s) {
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// `prefix` in lower case.
bool starts_with_ignoring_case(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = s[i] >= 'A' && s[i] <= 'Z' ? static_cast<char>(s[i] - 'A' + 'a') : s[i];
        if (c != prefix[i]) return false;
    }
    return true;
}

// Callers pass at most 8 as `max_digits`, which keeps the shifts within 32 bits. Shorter input is
// accepted and both letter cases count: "1F" gives 1, then 1 * 16 + 15 = 31. Empty input is no
// number.
std::optional<std::uint32_t> parse_hex_number(std::string_view digits, std::size_t max_digits) {
    if (digits.empty() || digits.size() > max_digits) return std::nullopt;
    std::uint32_t v = 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            d = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            d = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        v = v << 4 | static_cast<std::uint32_t>(d);
    }
    return v;
}

// Windows compares key and value names by upper-casing each character.
std::string fold(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) {
        const char c = s[pos];
        // ASCII letters are folded here without a call to the Unicode library, which covers most
        // registry names.
        if (static_cast<unsigned char>(c) < 0x80) {
            out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
            ++pos;
        } else if (auto d = text::decode_utf8(s, pos)) {
            // u_toupper maps one code point to one code point, so é becomes É but ß stays ß and
            // does not turn into SS.
            text::append_utf8(out, static_cast<char32_t>(u_toupper(static_cast<UChar32>(d->ch))));
            pos += d->length;
        } else {
            // A byte that does not decode is copied as it is, so the loop still moves forward and
            // different bad bytes stay different.
            out.push_back(s[pos++]);
        }
    }
    return out;
}

// Gives at least one part, and the parts are views into `path`. "A\B" gives A and B; "A\" gives A
// and an empty part, which is how valid_path notices a stray backslash.
std::vector<std::string_view> split_path(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find('\\', start);
        parts.push_back(path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

// The test for empty parts turns away a leading, a trailing and a doubled backslash alike.
bool valid_path(std::string_view path) {
    if (path.empty()) return false;
    for (auto part : split_path(path)) {
        if (part.empty()) return false;
    }
    return true;
}

bool has_line_break(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// A quoted text from `s` at `pos` (on the opening quote); \\ and \" are escapes,
// any other backslash stands for itself. Moves `pos` past the closing quote.
std::optional<std::string> read_quoted(std::string_view s, std::size_t& pos) {
    // `pos` is changed only when a closing quote is found; a failed read leaves it on the opening
    // one.
    std::string out;
    std::size_t i = pos + 1;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '"') {
            pos = i + 1;
            return out;
        }
        // Both characters of an escape are consumed together, so an escaped quote cannot end the
        // text: a\"b" gives a"b. In \n the backslash is kept and the n follows as an ordinary
        // character.
        if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
            out.push_back(s[i + 1]);
            i += 2;
            continue;
        }
        out.push_back(c);
        ++i;
    }
    return std::nullopt;
}

// The inverse of read_quoted. Backslashes must be doubled as well as quotes: a text ending in a
// single backslash would otherwise escape its own closing quote.
std::string quote(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

// The text of Sz data that the quoted form gives back exactly: one terminating
// NUL, no other NUL, valid UTF-16, no line breaks or other control characters.
std::optional<std::string> clean_text(const std::vector<std::uint8_t>& bytes) {
    // Empty data fails here too, as it lacks the terminator. The caller then writes the bytes in
    // hex form, so nothing about them is lost.
    if (bytes.size() < 2 || bytes.size() % 2 != 0 || bytes[bytes.size() - 1] != 0 || bytes[bytes.size() - 2] != 0) {
        return std::nullopt;
    }
    auto s = utf16le_to_utf8_exact(std::span(bytes).first(bytes.size() - 2));
    if (!s) return std::nullopt;
    std::size_t pos = 0;
    while (pos < s->size()) {
        const auto d = text::decode_utf8(*s, pos);
        if (!d) return std::nullopt;
        const char32_t c = d->ch;
        // An embedded NUL falls under the first test, so data with two terminators is not clean.
        // The other code points beyond ASCII are line separators that an editor might break the
        // line at.
        if ((c < 0x20 && c != '\t') || c == 0x7F || c == 0x85 || c == 0x2028 || c == 0x2029) return std::nullopt;
        pos += d->length;
    }
    return s;
}

// Picks the most readable form that still holds the data: quoted for clean Sz text, dword: for a
// Dword that reads as a number, and hex bytes for the rest. The result ends with a line break, so
// it can stand as the whole text of an item.
std::string format_value(std::string_view name, const RegistryValue& value, std::string_view newline) {
    std::string out = name.empty() ? std::string("@") : quote(name);
    out.push_back('=');
    if (value.type == ValueType::Sz) {
        if (auto s = clean_text(value.bytes)) {
            out += quote(*s);
            out += newline;
            return out;
        }
    }
    if (auto number = value_to_dword(value); number && value.type == ValueType::Dword) {
        out += fmt::format("dword:{:08x}", *number);
        out += newline;
        return out;
    }
    if (value.type == ValueType::Binary) {
        out += "hex:";
    } else {
        // The type number is written out, so a text or dword that could not take its own form is
        // still read back under its type.
        out += fmt::format("hex({:x}):", static_cast<std::uint32_t>(value.type));
    }
    // Continued lines of about 80 characters, as the registry editor writes them.
    std::size_t line_start = 0;
    constexpr std::string_view DIGITS = "0123456789abcdef";
    // An estimate of three characters a byte, plus a backslash, a line break and two blanks for
    // every 25 bytes, the number that fits on a continued line.
    out.reserve(out.size() + value.bytes.size() * 3 + value.bytes.size() / 25 * (3 + newline.size()));
    for (std::size_t i = 0; i < value.bytes.size(); ++i) {
        out.push_back(DIGITS[value.bytes[i] >> 4]);
        out.push_back(DIGITS[value.bytes[i] & 0xF]);
        // Leaves before the comma, so the last line ends in neither a comma nor a backslash that
        // would pull in the line after it.
        if (i + 1 == value.bytes.size()) break;
        out.push_back(',');
        // Counted from the start of the physical line, name included. A continued line has 2
        // blanks and 3 characters a byte, so it breaks after 25 bytes (2 + 75 = 77). A first line
        // that begins with "a"=hex: has used 8 characters and breaks after 23 bytes (8 + 69 = 77).
        if (out.size() - line_start >= 77) {
            out.push_back('\\');
            out += newline;
            line_start = out.size();
            out += "  ";
        }
    }
    out += newline;
    return out;
}

// Gives the byte offset of the first bad sequence, which the parser turns into a line number, or
// npos when the whole text decodes.
std::size_t first_invalid_utf8(std::string_view s) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        if (static_cast<unsigned char>(s[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const auto d = text::decode_utf8(s, pos);
        if (!d) return pos;
        pos += d->length;
    }
    return std::string_view::npos;
}

// One physical line: its text with the line break, and its content without.
struct Line {
    std::string_view text;
    std::string_view content;
};

// Only LF ends a line; a CR is cut from the content just when it stands at the end. Joining the
// `text` parts gives the input back, a last line without a break included. A final LF adds no
// empty line.
std::vector<Line> split_lines(std::string_view s) {
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < s.size()) {
        const std::size_t nl = s.find('\n', start);
        const std::size_t end = nl == std::string_view::npos ? s.size() : nl + 1;
        std::string_view text = s.substr(start, end - start);
        std::string_view content = text;
        if (!content.empty() && content.back() == '\n') content.remove_suffix(1);
        if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
        lines.push_back({text, content});
        start = end;
    }
    return lines;
}

// Reads the value line at `next` and the lines that continue it; gives the
// reason when it cannot. `next` is then the line after the value.
std::optional<std::string> parse_value(const std::vector<Line>& lines, std::size_t& next, std::string& raw,
                                       std::string& name, bool& deletes, std::optional<RegistryValue>& value) {
    // The caller has seen that this line starts with a quote or @, so s[0] exists below.
    std::string_view s = skip_blanks(lines[next].content);
    // `raw` collects the text of each line consumed, which is what serialize writes for an entry
    // nobody edits.
    raw.assign(lines[next].text);
    ++next;
    std::size_t pos = 0;
    if (s[0] == '@') {
        name.clear();
        pos = 1;
    } else {
        auto quoted = read_quoted(s, pos);
        if (!quoted) return "a value name has no closing quote";
        name = std::move(*quoted);
    }
    s = skip_blanks(s.substr(pos));
    if (s.empty() || s[0] != '=') return "a value name must be followed by =";
    s = skip_blanks(s.substr(1));

    if (!s.empty() && s[0] == '"') {
        pos = 0;
        auto quoted = read_quoted(s, pos);
        if (!quoted) return "a text value has no closing quote";
        if (!trim_blanks_end(s.substr(pos)).empty()) return "unexpected characters after a text value";
        value = text_to_value(*quoted);
        return std::nullopt;
    }
    if (trim_blanks_end(s) == "-") {
        // `value` stays empty here; the flag makes keys() drop what earlier entries of this name
        // had set.
        deletes = true;
        return std::nullopt;
    }
    if (starts_with_ignoring_case(s, "dword:")) {
        // A dword of the wrong length is kept as it is and reads as no data.
        if (auto n = parse_hex_number(skip_blanks(trim_blanks_end(s.substr(6))), 8)) value = dword_to_value(*n);
        return std::nullopt;
    }
    if (!starts_with_ignoring_case(s, "hex")) return "unknown value data (expected \"text\", dword:, hex: or -)";
    s = s.substr(3);
    ValueType type = ValueType::Binary;
    if (!s.empty() && s[0] == '(') {
        const std::size_t close = s.find(')');
        if (close == std::string_view::npos) return "hex( has no closing )";
        // An empty pair of parentheses fails as well, since no digits is no number. The type is
        // not compared with a list of known ones.
        auto t = parse_hex_number(s.substr(1, close - 1), 8);
        if (!t) return "the type in hex(...) must be 1 to 8 hex digits";
        type = static_cast<ValueType>(*t);
        s = s.substr(close + 1);
    }
    if (s.empty() || s[0] != ':') return "hex data must start with hex: or hex(type):";
    s = s.substr(1);

    // Join the continued lines: a line whose data ends in a backslash goes on in
    // the next one.
    std::string list;
    while (true) {
        std::string_view piece = trim_blanks_end(s);
        if (piece.empty() || piece.back() != '\\') {
            list += piece;
            break;
        }
        piece.remove_suffix(1);
        list += piece;
        // A backslash at the end of the last line promises data that never comes, so the value is
        // refused rather than cut short.
        if (next >= lines.size()) return "the file ends inside a continued line";
        raw += lines[next].text;
        s = skip_blanks(lines[next].content);
        ++next;
    }

    // A list without bytes is valid: hex: alone gives a value with empty data, not a missing one.
    RegistryValue v{type, {}};
    std::string_view rest = list;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        std::string_view token = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        token = skip_blanks(trim_blanks_end(token));
        // One trailing comma is forgiven.
        if (token.empty() && rest.empty() && comma != std::string_view::npos && !v.bytes.empty()) break;
        // One digit is enough, so "a" gives 10. A gap such as the one in 01,,02 is an empty token
        // and is refused.
        auto byte = parse_hex_number(token, 2);
        if (!byte) return "hex data must be bytes of two hex digits separated by commas";
        v.bytes.push_back(static_cast<std::uint8_t>(*byte));
    }
    value = std::move(v);
    return std::nullopt;
}

}  // namespace

// Uses the folding of the key index, so names that are equal here share one entry there.
bool same_registry_name(std::string_view a, std::string_view b) { return fold(a) == fold(b); }

std::string to_text(const RegFileError& error) {
    if (error.line == 0) return error.reason;
    return fmt::format("line {}: {}", error.line, error.reason);
}

Result<RegFile, RegFileError> RegFile::parse(std::string_view bytes) {
    RegFile file;
    // Owns the converted text that `text` and the split lines point into, so it has to outlive
    // them. The items copy what they need.
    std::string decoded;
    std::string_view text = bytes;
    if (std::string_view(bytes).starts_with(UTF16_BOM)) {
        file.encoding_ = Encoding::Utf16;
        auto s =
            utf16le_to_utf8_exact(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 2, bytes.size() - 2));
        if (!s) return Err{RegFileError{0, "the file is not valid UTF-16"}};
        decoded = std::move(*s);
        text = decoded;
    } else if (std::string_view(bytes).starts_with(UTF8_BOM)) {
        file.encoding_ = Encoding::Utf8Bom;
        text.remove_prefix(UTF8_BOM.size());
    }
    if (const std::size_t bad = first_invalid_utf8(text); bad != std::string_view::npos) {
        const auto line = static_cast<std::size_t>(std::count(text.begin(), text.begin() + bad, '\n')) + 1;
        return Err{RegFileError{line, "the text is not valid UTF-8"}};
    }
    // The first line break decides the style for lines that edits add; lines already in the file
    // keep their own. A file without one leaves newline_ at its initial value.
    if (const std::size_t nl = text.find('\n'); nl != std::string_view::npos) {
        file.newline_ = nl > 0 && text[nl - 1] == '\r' ? "\r\n" : "\n";
    }

    const std::vector<Line> lines = split_lines(text);
    bool seen_header = false;
    bool seen_section = false;
    std::size_t next = 0;
    while (next < lines.size()) {
        // Taken before parse_value moves `next`, so an error inside a continued value is reported
        // at the line where the value starts.
        const std::size_t line_number = next + 1;
        auto fail = [&](std::string reason) { return Err{RegFileError{line_number, std::move(reason)}}; };
        const std::string_view s = skip_blanks(lines[next].content);
        Item item;
        // Testing for an empty line first is what allows s[0] to be read here and in the branches
        // below.
        if (trim_blanks_end(s).empty() || s[0] == ';') {
            // Runs of blank and comment lines are one item.
            if (!file.items_.empty() && file.items_.back().kind == ItemKind::Other) {
                file.items_.back().text += lines[next].text;
                ++next;
                continue;
            }
            item.text.assign(lines[next].text);
            ++next;
        } else if (!seen_header) {
            // Only blank and comment lines may come before the header. A file that holds nothing
            // else parses without one, and append_section adds it when the first key is written.
            if (trim_blanks_end(s) != HEADER) {
                return fail(fmt::format("the file must begin with \"{}\"", HEADER));
            }
            seen_header = true;
            item.kind = ItemKind::Header;
            item.text.assign(lines[next].text);
            ++next;
        } else if (s[0] == '[') {
            // The last bracket closes the key, so a name may contain one: [A\b]c] gives the path
            // A\b]c.
            const std::size_t close = s.rfind(']');
            if (close == std::string_view::npos) return fail("a key has no closing ]");
            if (!trim_blanks_end(s.substr(close + 1)).empty()) return fail("unexpected characters after a key");
            std::string_view path = s.substr(1, close - 1);
            item.kind = ItemKind::Section;
            // [-A\B] deletes A\B; the minus is dropped from the path so that it folds to the same
            // index key as [A\B].
            if (!path.empty() && path[0] == '-') {
                item.deletes = true;
                path.remove_prefix(1);
            }
            if (!valid_path(path)) return fail("a key path must not be empty or hold an empty part");
            item.name.assign(path);
            item.text.assign(lines[next].text);
            seen_section = true;
            ++next;
        } else if (s[0] == '"' || s[0] == '@') {
            item.kind = ItemKind::Value;
            // A section that deletes its key counts as seen too; values under it are parsed and
            // kept in the file, but keys() gives them no owner.
            if (!seen_section) return fail("a value before the first key");
            if (auto error = parse_value(lines, next, item.text, item.name, item.deletes, item.value)) {
                return fail(std::move(*error));
            }
        } else {
            return fail("a line that is no key, value or comment");
        }
        file.items_.push_back(std::move(item));
    }
    return file;
}

std::string RegFile::serialize() const {
    std::string text;
    for (const auto& item : items_) text += item.text;
    switch (encoding_) {
    case Encoding::Utf8: return text;
    case Encoding::Utf8Bom: return std::string(UTF8_BOM) + text;
    case Encoding::Utf16: {
        const auto units = utf8_to_utf16le(text);
        std::string out(UTF16_BOM);
        out.append(reinterpret_cast<const char*>(units.data()), units.size());
        return out;
    }
    }
    return text;
}

// A path is written unquoted on one line, so a break in it would split the key line when the file
// is read again.
bool RegFile::can_hold_key(std::string_view path) { return valid_path(path) && !has_line_break(path); }

// The empty name is allowed: it is the key's default value, written as @.
bool RegFile::can_hold_name(std::string_view name) { return !has_line_break(name); }

// Replays the items from top to bottom, so later entries override or delete earlier ones. Though
// const, it rewrites keys_ and stale_, so threads that share a RegFile need a lock even for
// lookups. Pointers into the index hold until the next rebuild.
const std::map<std::string, RegFile::KeyIndex, std::less<>>& RegFile::keys() const {
    if (!stale_) return keys_;
    stale_ = false;
    keys_.clear();
    KeyIndex* current = nullptr;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const Item& item = items_[i];
        if (item.kind == ItemKind::Section) {
            std::string folded = fold(item.name);
            if (item.deletes) {
                // The key and its subkeys, which sort right after it.
                keys_.erase(folded);
                // The backslash keeps siblings out: deleting A\B removes A\B\C but not A\BC. The
                // search starts at the prefix, not next to the erased key, because a name such as
                // "A\B C" sorts in between.
                const std::string prefix = folded + '\\';
                auto it = keys_.lower_bound(prefix);
                while (it != keys_.end() && std::string_view(it->first).starts_with(prefix)) it = keys_.erase(it);
                current = nullptr;
                continue;
            }
            // Repeated sections of one key share an entry, which keeps the first spelling of the
            // path. Inserting into a std::map leaves other entries in place, so `current` stays
            // valid until a deletion, which clears it.
            auto [it, inserted] = keys_.try_emplace(std::move(folded));
            if (inserted) it->second.path = item.name;
            current = &it->second;
            current->insert_after = i;
        } else if (item.kind == ItemKind::Value && current != nullptr) {
            // Values after a deleted key belong to no key.
            current->insert_after = i;
            std::string folded = fold(item.name);
            if (item.deletes) {
                // Only the index forgets the earlier entries; their lines stay in the file.
                // insert_after has already moved to this line, so a value set later lands below
                // the deletion and takes effect.
                current->values.erase(folded);
            } else {
                // Duplicates are gathered in file order, so the last position is the one in force.
                current->values[std::move(folded)].push_back(i);
            }
        }
    }
    return keys_;
}

// Finds only keys with a section of their own; a parent known just through its subkeys gives null
// here, though has_key accepts it.
const RegFile::KeyIndex* RegFile::find_key(std::string_view path) const {
    const auto& keys = this->keys();
    auto it = keys.find(fold(path));
    return it == keys.end() ? nullptr : &it->second;
}

bool RegFile::has_key(std::string_view path) const {
    const std::string folded = fold(path);
    const auto& keys = this->keys();
    if (keys.count(folded) != 0) return true;
    // A subkey implies its parents: with only [A\B\C] in the file, A\B exists too. The first key
    // not below the prefix shows whether there is such a subkey.
    const std::string prefix = folded + '\\';
    auto it = keys.lower_bound(prefix);
    return it != keys.end() && std::string_view(it->first).starts_with(prefix);
}

// Null means there is no such entry, while a pointer to an empty optional means an entry whose
// data could not be read. The pointer leads into items_ and must not be kept across an edit.
const std::optional<RegistryValue>* RegFile::find_value(std::string_view path, std::string_view name) const {
    const KeyIndex* key = find_key(path);
    if (key == nullptr) return nullptr;
    auto it = key->values.find(fold(name));
    if (it == key->values.end() || it->second.empty()) return nullptr;
    return &items_[it->second.back()].value;
}

void RegFile::insert_item(std::size_t at, Item item) {
    // The last line of a file may lack its break; without one, the inserted text would run on in
    // that same line.
    if (at > 0 && !std::string_view(items_[at - 1].text).ends_with("\n")) {
        // A last line ending in a lone CR only lacks its LF: another CR would
        // become part of the line.
        items_[at - 1].text += std::string_view(items_[at - 1].text).ends_with("\r") ? std::string("\n") : newline_;
    }
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
}

void RegFile::append_section(std::string_view path) {
    const bool has_header =
        std::any_of(items_.begin(), items_.end(), [](const Item& i) { return i.kind == ItemKind::Header; });
    // Besides making the file readable again, this ensures that items_ is not empty when its last
    // item is looked at below. It shifts the positions of the other items, so callers must mark
    // the index stale.
    if (!has_header) {
        Item header{ItemKind::Header, std::string(HEADER) + newline_, {}, false, {}};
        items_.insert(items_.begin(), std::move(header));
    }
    if (items_.back().kind != ItemKind::Other || !trim_blanks_end(items_.back().text).empty()) {
        insert_item(items_.size(), Item{ItemKind::Other, newline_, {}, false, {}});
    }
    insert_item(items_.size(),
                Item{ItemKind::Section, fmt::format("[{}]{}", path, newline_), std::string(path), false, {}});
}

// Gives false and writes nothing when the key exists, even if only a subkey implies it. The path
// is not checked here; can_hold_key tells whether it can be written.
bool RegFile::create_key(std::string_view path) {
    if (has_key(path)) return false;
    append_section(path);
    stale_ = true;
    return true;
}

void RegFile::set_value(std::string_view path, std::string_view name, const RegistryValue& value) {
    const KeyIndex* key = find_key(path);
    if (key != nullptr) {
        auto it = key->values.find(fold(name));
        if (it != key->values.end() && !it->second.empty()) {
            // A copy, since the index is read-only here and the position in force is taken off the
            // list before the others are erased.
            std::vector<std::size_t> indices = it->second;
            // The entry keeps the name as the file spells it.
            Item& item = items_[indices.back()];
            item.text = format_value(item.name, value, newline_);
            item.value = value;
            indices.pop_back();
            // Erases from the back so that the remaining positions stay right: with entries at 3,
            // 7 and 9, item 9 is rewritten, then 7 goes, then 3. `item` must not be used from here
            // on, as erasing moves the elements.
            for (auto i = indices.rbegin(); i != indices.rend(); ++i) {
                items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(*i));
            }
        } else {
            // Directly after the key's last value or deletion line, so blank lines before the next
            // section stay below the new entry.
            insert_item(key->insert_after + 1,
                        Item{ItemKind::Value, format_value(name, value, newline_), std::string(name), false, value});
        }
    } else {
        // Also taken for a key known only through its subkeys, which now gets its own section.
        // That section is the last item, so a value added at the end belongs to it.
        append_section(path);
        insert_item(items_.size(),
                    Item{ItemKind::Value, format_value(name, value, newline_), std::string(name), false, value});
    }
    stale_ = true;
}

bool RegFile::delete_value(std::string_view path, std::string_view name) {
    const KeyIndex* key = find_key(path);
    if (key == nullptr) return false;
    auto it = key->values.find(fold(name));
    if (it == key->values.end() || it->second.empty()) return false;
    // Every indexed duplicate goes, not just the one in force; otherwise an older entry would take
    // effect again. The section line stays, so the key outlives its last value.
    const std::vector<std::size_t> indices = it->second;
    for (auto i = indices.rbegin(); i != indices.rend(); ++i) {
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(*i));
    }
    stale_ = true;
    return true;
}

// Ordered by folded key and value name, not by place in the file. Keys without values give
// nothing, and an entry with unreadable data comes with an empty value.
std::vector<RegFile::Entry> RegFile::entries() const {
    std::vector<Entry> out;
    for (const auto& [folded, key] : keys()) {
        for (const auto& [name, indices] : key.values) {
            if (indices.empty()) continue;
            const Item& item = items_[indices.back()];
            out.push_back(Entry{key.path, item.name, item.value});
        }
    }
    return out;
}

}  // namespace morvelant::windows::registry
