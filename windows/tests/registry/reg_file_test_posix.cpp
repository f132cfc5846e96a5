// The .reg text: what each line means, what a change rewrites (only its own
// lines), and the files it refuses.

#include "registry/reg_file.h"

#include <gtest/gtest.h>

#include <random>

#include "store_fixture.h"

namespace morvelant::windows::registry::test {
namespace {

using namespace std::string_view_literals;
using namespace std::string_literals;

// The doubled backslashes are C++ escapes. Key headers in the file carry single ones, unlike
// quoted strings, where the file itself writes a backslash as two.
constexpr std::string_view KEY = "HKEY_CURRENT_USER\\Software\\Morvelant\\Zembrant";

// A googletest ASSERT needs a void function, so a failed parse is recorded with EXPECT and an
// empty RegFile is returned. Later checks in the caller then fail on missing values instead of
// dereferencing an error.
RegFile parse_ok(std::string_view text) {
    auto file = RegFile::parse(text);
    EXPECT_TRUE(file.ok()) << (file ? "" : to_text(file.error()));
    return file ? std::move(*file) : RegFile{};
}

// Folds two different outcomes into nullopt: no entry for the name, and an entry whose data could
// not be read. Tests that must tell them apart call find_value directly.
std::optional<RegistryValue> value_of(const RegFile& file, std::string_view key, std::string_view name) {
    const auto* entry = file.find_value(key, name);
    if (entry == nullptr || !entry->has_value()) return std::nullopt;
    return **entry;
}

// The file the registry editor exports, with every kind of data it writes.
constexpr std::string_view EXPORT =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\Morvelant]\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\Morvelant\\Zembrant]\r\n"
    "@=\"default\"\r\n"
    "\"color\"=\"#00ff00\"\r\n"
    "\"quoted\"=\"say \\\"hi\\\" C:\\\\dir\"\r\n"
    "\"seconds\"=dword:00000001\r\n"
    "\"path\"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,00,00\r\n"
    "\"list\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
    "\"big\"=hex(b):01,00,00,00,00,00,00,00\r\n"
    "\"none\"=hex(0):\r\n"
    "\"be\"=hex(5):00,00,00,01\r\n"
    "\"odd\"=hex(4242):ff\r\n"
    "\"bin\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\\\r\n"
    "  17,18,19\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n"
    "\"x\"=dword:ffffffff\r\n";

TEST(RegFileParse, ReadsEveryKindOfDataTheEditorExports) {
    const RegFile file = parse_ok(EXPORT);
    // The sv suffix keeps the written \0 in the view, so 8 units become 16 bytes. Quoted text in
    // the file never shows that terminator, yet the parsed data must contain it.
    EXPECT_EQ(value_of(file, KEY, ""), (RegistryValue{ValueType::Sz, u16(u"default\0"sv)}));
    EXPECT_EQ(value_of(file, KEY, "color"), (RegistryValue{ValueType::Sz, u16(u"#00ff00\0"sv)}));
    EXPECT_EQ(value_of(file, KEY, "quoted"), (RegistryValue{ValueType::Sz, u16(u"say \"hi\" C:\\dir\0"sv)}));
    // A dword is written as a number but held as little-endian bytes, so 00000001 becomes 1, 0, 0,
    // 0. The hex(5) value below is a byte list and keeps its written order.
    EXPECT_EQ(value_of(file, KEY, "seconds"), (RegistryValue{ValueType::Dword, {1, 0, 0, 0}}));
    EXPECT_EQ(value_of(file, KEY, "path"), (RegistryValue{ValueType::ExpandSz, u16(u"%HOME%\0"sv)}));
    EXPECT_EQ(value_of(file, KEY, "list"), (RegistryValue{ValueType::MultiSz, u16(u"a\0b\0\0"sv)}));
    EXPECT_EQ(value_of(file, KEY, "big"), (RegistryValue{ValueType::Qword, {1, 0, 0, 0, 0, 0, 0, 0}}));
    EXPECT_EQ(value_of(file, KEY, "none"), (RegistryValue{ValueType::None, {}}));
    EXPECT_EQ(value_of(file, KEY, "be"), (RegistryValue{ValueType::DwordBigEndian, {0, 0, 0, 1}}));
    // The type in the parentheses is hexadecimal: 4242 means 0x4242, and a type without a name in
    // ValueType still survives.
    EXPECT_EQ(value_of(file, KEY, "odd"), (RegistryValue{static_cast<ValueType>(0x4242), {0xff}}));
    // 23 bytes (00 to 16) stand before the continuation backslash and 3 (17 to 19) after it, which
    // gives 26 bytes, each equal to its index.
    std::vector<std::uint8_t> bin(26);
    for (std::size_t i = 0; i < bin.size(); ++i) bin[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(value_of(file, KEY, "bin"), (RegistryValue{ValueType::Binary, bin}));
    EXPECT_EQ(value_of(file, "HKEY_LOCAL_MACHINE\\Software\\Other", "x"),
              (RegistryValue{ValueType::Dword, {0xff, 0xff, 0xff, 0xff}}));
    EXPECT_TRUE(file.has_key("HKEY_CURRENT_USER\\Software\\Morvelant"));
    EXPECT_TRUE(file.has_key("HKEY_CURRENT_USER\\Software"));  // a parent of a key
    EXPECT_FALSE(file.has_key("HKEY_CURRENT_USER\\Software\\Morvelant\\Zembrant\\Sub"));
    // Being a prefix of a key's text is not enough to count as its parent; the match has to end at
    // a backslash.
    EXPECT_FALSE(file.has_key("HKEY_CURRENT_USER\\Software\\Morv"));
    // Eleven values under KEY plus one under the second root. Key headers are not counted as
    // entries.
    EXPECT_EQ(file.entries().size(), 12u);
}

TEST(RegFileParse, KeyAndValueNamesCompareIgnoringCase) {
    const RegFile file = parse_ok(EXPORT);
    EXPECT_TRUE(value_of(file, "hkey_current_user\\SOFTWARE\\morvelant\\zembrant", "COLOR"));
    // Folding has to reach beyond ASCII: both the key and the value name are looked up here with
    // the case of their accented letters swapped.
    const RegFile accented = parse_ok(
        "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\\u00c9t\u00e9]\n\"\u00c4pfel\"=dword:00000002\n");
    EXPECT_TRUE(value_of(accented, "HKEY_CURRENT_USER\\\u00e9T\u00c9", "\u00e4PFEL"));
}

TEST(RegFileParse, HandEditedFilesMeanWhatTheImporterWouldDo) {
    // The byte order mark and a comment may precede the header, and trailing blanks after the
    // header are ignored.
    const RegFile file = parse_ok(
        "\xEF\xBB\xBF; written by hand\n"
        "Windows Registry Editor Version 5.00   \n"
        "  ; indented comment\n"
        "[HKEY_CURRENT_USER\\A]\n"
        "\"dup\"=dword:00000001\n"
        "\"Dup\"=dword:2\n"  // the last one wins; fewer digits read as the number
        "\"gone\"=\"x\"\n"
        "\"gone\"=-\n"
        "\"long\"=dword:000000001\n"  // nine digits: there, without data
        "\"empty\"=dword:\n"
        "\"spaced\" = \"v\"\t\n"
        "\"hex\"=HEX:  01 , 2,\\\n"
        "      03\n"
        "[HKEY_CURRENT_USER\\B\\C]\n"
        "\"v\"=dword:00000003\n"
        "[-HKEY_CURRENT_USER\\B]\n"
        "\"orphan\"=dword:00000004\n"  // after a deleted key: belongs to none
        "[HKEY_CURRENT_USER\\A]\n"
        "\"more\"=\"y\"\n");
    EXPECT_EQ(value_of(file, "HKEY_CURRENT_USER\\A", "dup"), (RegistryValue{ValueType::Dword, {2, 0, 0, 0}}));
    // A later "name"=- removes the entry altogether, so the lookup gives null rather than an entry
    // without data.
    EXPECT_EQ(file.find_value("HKEY_CURRENT_USER\\A", "gone"), nullptr);
    // Asked through find_value because value_of would return nullopt whether the entry were
    // missing or merely without data.
    const auto* too_long = file.find_value("HKEY_CURRENT_USER\\A", "long");
    ASSERT_NE(too_long, nullptr);
    EXPECT_FALSE(too_long->has_value());
    ASSERT_NE(file.find_value("HKEY_CURRENT_USER\\A", "empty"), nullptr);
    EXPECT_EQ(value_of(file, "HKEY_CURRENT_USER\\A", "spaced"), (RegistryValue{ValueType::Sz, u16(u"v\0"sv)}));
    // Upper-case HEX, blanks around the commas and an indented continuation line all read as plain
    // byte lists.
    EXPECT_EQ(value_of(file, "HKEY_CURRENT_USER\\A", "hex"), (RegistryValue{ValueType::Binary, {1, 2, 3}}));
    // The second header for the same key adds to the first section's values instead of replacing
    // them.
    EXPECT_EQ(value_of(file, "HKEY_CURRENT_USER\\A", "more"), (RegistryValue{ValueType::Sz, u16(u"y\0"sv)}));
    // B existed only as the parent of B\C, so deleting it takes the subkey along. The orphan value
    // that follows the deletion must not bring B back.
    EXPECT_FALSE(file.has_key("HKEY_CURRENT_USER\\B"));
    EXPECT_FALSE(file.has_key("HKEY_CURRENT_USER\\B\\C"));
}

TEST(RegFileParse, EveryFileReadIsWrittenBackByteForByte) {
    // Builds UTF-16LE by hand: the mark FF FE, then each character followed by a zero byte. This
    // works because EXPORT is pure ASCII; a multibyte character would come out as several wrong
    // units.
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string(EXPORT)) {
        utf16.push_back(c);
        utf16.push_back('\0');
    }
    // The last text has a NUL inside a quoted value. Its s suffix keeps the full length, where a
    // conversion from a plain literal would stop at that NUL.
    const std::string texts[] = {
        std::string(EXPORT),
        std::string("\xEF\xBB\xBF") + std::string(EXPORT),
        utf16,
        "",
        "Windows Registry Editor Version 5.00",
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\A]\n\"a\"=\"b\"",  // no last line break
        "; only a comment\r\n\r\n",
        "Windows Registry Editor Version 5.00\n[K\\\u00e9]\n\"\u00e9\"=\"\u4e2d\U0001F600\"\n\"n\"=\"a\0b\"\n"s,
    };
    for (const auto& text : texts) {
        auto file = RegFile::parse(text);
        ASSERT_TRUE(file.ok()) << to_text(file.error());
        EXPECT_EQ(file->serialize(), text);
    }
}

TEST(RegFileParse, RefusesWhatItCannotReadWithTheLine) {
    constexpr std::string_view H = "Windows Registry Editor Version 5.00\n";
    struct Case {
        std::string text;
        // Counted from 1. The two UTF-16 cases expect 0, as they fail for the encoding of the
        // whole text: one has 5 bytes, an odd number, and the other has the surrogate D800
        // followed by a plain A. Their literals are split after the hex escapes, since a following
        // A would be read as another hex digit.
        std::size_t line;
    } cases[] = {
        {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n", 1},
        {"[HKEY_CURRENT_USER\\A]\n", 1},
        {std::string(H) + "\"a\"=\"b\"\n", 2},
        {std::string(H) + "[HKEY_CURRENT_USER\\A\n", 2},
        {std::string(H) + "[HKEY_CURRENT_USER\\A] x\n", 2},
        {std::string(H) + "[]\n", 2},
        {std::string(H) + "[HKEY_CURRENT_USER\\\\A]\n", 2},
        {std::string(H) + "[HKEY_CURRENT_USER\\A\\]\n", 2},
        {std::string(H) + "[-]\n", 2},
        {std::string(H) + "[A]\n\"col", 3},
        {std::string(H) + "[A]\n\"color\"", 3},
        {std::string(H) + "[A]\n\"color\"=\"#00ff", 3},
        {std::string(H) + "[A]\n\"color\"=\"#00ff00\" x\n", 3},
        {std::string(H) + "[A]\n\"color\"=qword:1\n", 3},
        {std::string(H) + "[A]\n\"color\"=\n", 3},
        {std::string(H) + "[A]\n\"b\"=hex:0g\n", 3},
        {std::string(H) + "[A]\n\"b\"=hex:100\n", 3},
        {std::string(H) + "[A]\n\"b\"=hex:01,,02\n", 3},
        {std::string(H) + "[A]\n\"b\"=hex(2:00\n", 3},
        {std::string(H) + "[A]\n\"b\"=hex():00\n", 3},
        {std::string(H) + "[A]\n\"b\"=hex(123456789):00\n", 3},
        {std::string(H) + "[A]\n\"b\"=hex 00\n", 3},
        {std::string(H) + "[A]\n\"b\"=hex:01,\\\n", 3},  // the file ends inside the continuation
        {std::string(H) + "[A]\nplain words\n", 3},
        {std::string(H) + "[A]\n\"a\"=\"\xff\"\n", 3},
        {std::string(H) + "[A]\n; \xc0\x80 overlong\n", 3},
        {"\xFF\xFE"
         "A\0B"s,
         0},
        {"\xFF\xFE\x00\xD8"
         "A\0"s,
         0},
    };
    for (const auto& c : cases) {
        auto file = RegFile::parse(c.text);
        ASSERT_FALSE(file.ok()) << c.text;
        EXPECT_EQ(file.error().line, c.line) << c.text << ": " << to_text(file.error());
        EXPECT_FALSE(file.error().reason.empty());
    }
}

// Junk may also be accepted, as long as it is written back unchanged; what matters is that parsing
// returns at all. The fixed seed makes a failing round repeatable.
TEST(RegFileParse, BinaryJunkIsRefusedNotCrashedOn) {
    std::mt19937 random(12345);
    for (int round = 0; round < 50; ++round) {
        std::string junk(1 + random() % 4096, '\0');
        for (auto& c : junk) c = static_cast<char>(random());
        // Even rounds get a valid header and key, so the junk reaches the parsing of entries
        // instead of being turned away at the first line.
        if (round % 2 == 0) junk = "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\A]\r\n" + junk;
        auto file = RegFile::parse(junk);
        if (file) {
            EXPECT_EQ(file->serialize(), junk);
        }
    }
}

// Each value is set in an empty file, serialized and parsed again, and must return with the same
// type and bytes, including data that does not fit its type.
TEST(RegFileWrite, ValuesRoundTripThroughTheirWrittenForm) {
    std::vector<std::uint8_t> long_binary(1000);
    for (std::size_t i = 0; i < long_binary.size(); ++i) long_binary[i] = static_cast<std::uint8_t>(i * 7);
    // Quoted text implies one terminating NUL. The bytes of "ab" without one therefore need
    // hex(1), because quotes would hand back two extra bytes. Likewise dword: stands for exactly
    // four bytes: 78 56 34 12 is written as 12345678, while three bytes fall back to hex(4).
    const struct Case {
        const char* what;
        std::string name;
        RegistryValue value;
        std::string_view written;  // the value's line, when it matters
    } cases[] = {
        {"clean text", "color", {ValueType::Sz, u16(u"#ff0000\0"sv)}, "\"color\"=\"#ff0000\""},
        {"escapes", "a\"b\\c", {ValueType::Sz, u16(u"x\\\"y\0"sv)}, "\"a\\\"b\\\\c\"=\"x\\\\\\\"y\""},
        {"default value", "", {ValueType::Sz, u16(u"\t\u00e9\U0001F600\0"sv)}, {}},
        {"text without a terminator", "t", {ValueType::Sz, u16(u"ab"sv)}, "\"t\"=hex(1):61,00,62,00"},
        {"text with an inner NUL", "t", {ValueType::Sz, u16(u"a\0b\0"sv)}, {}},
        {"text with a line break", "t", {ValueType::Sz, u16(u"a\r\nb\0"sv)}, {}},
        {"text with two terminators", "t", {ValueType::Sz, u16(u"a\0\0"sv)}, {}},
        {"text of an odd length", "t", {ValueType::Sz, {'a', 0, 0}}, "\"t\"=hex(1):61,00,00"},
        {"text with an unpaired surrogate", "t", {ValueType::Sz, u16(u"\xD800\0"sv)}, {}},
        {"empty text", "t", {ValueType::Sz, {0, 0}}, "\"t\"=\"\""},
        {"no bytes of text", "t", {ValueType::Sz, {}}, "\"t\"=hex(1):"},
        {"dword", "d", {ValueType::Dword, {0x78, 0x56, 0x34, 0x12}}, "\"d\"=dword:12345678"},
        {"3-byte dword", "d", {ValueType::Dword, {1, 2, 3}}, "\"d\"=hex(4):01,02,03"},
        {"expandable", "e", {ValueType::ExpandSz, u16(u"%HOME%\0"sv)}, {}},
        {"list", "m", {ValueType::MultiSz, u16(u"a\0b\0\0"sv)}, {}},
        {"qword", "q", {ValueType::Qword, {1, 2, 3, 4, 5, 6, 7, 8}}, "\"q\"=hex(b):01,02,03,04,05,06,07,08"},
        {"no type", "n", {ValueType::None, {}}, "\"n\"=hex(0):"},
        {"unknown type", "u", {static_cast<ValueType>(0xFFFFFFFF), {0xAB}}, "\"u\"=hex(ffffffff):ab"},
        {"long binary", "b", {ValueType::Binary, long_binary}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RegFile file;
        file.set_value(KEY, c.name, c.value);
        const std::string text = file.serialize();
        const RegFile back = parse_ok(text);
        EXPECT_EQ(value_of(back, KEY, c.name), c.value);
        if (!c.written.empty()) {
            // Searching with the CRLF attached proves that nothing follows the expected text on
            // its line, such as further bytes.
            EXPECT_NE(text.find(std::string(c.written) + "\r\n"), std::string::npos) << text;
        }
        // Measures each line without its CRLF. The 1000-byte value takes about 3000 characters, so
        // it passes only if it is split over continuation lines.
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find("\r\n", start);
            EXPECT_LE(end - start, 80u) << "lines stay short";
            start = end + 2;
        }
    }
}

// The expected text is edited in step with the file, and the whole output is compared after the
// changes, so any stray rewrite of another line shows up.
TEST(RegFileWrite, AChangeRewritesOnlyItsOwnLines) {
    const std::string before = std::string(EXPORT);
    RegFile file = parse_ok(before);
    file.set_value(KEY, "COLOR", RegistryValue{ValueType::Sz, u16(u"#ff0000\0"sv)});
    std::string expected = before;
    // 17 is the length of "color"="#00ff00": 7 characters for the quoted name, 1 for the equals
    // sign and 9 for the quoted data.
    expected.replace(expected.find("\"color\"=\"#00ff00\""), 17, "\"color\"=\"#ff0000\"");
    EXPECT_EQ(file.serialize(), expected) << "the name keeps the file's spelling";

    // A new value goes after the key's last value, before what follows the key.
    file.set_value(KEY, "glass", RegistryValue{ValueType::Dword, {0, 0, 0, 0}});
    // The key's last value, bin, spans two lines, so the new value belongs after its continuation.
    // Inserting after the first of them would cut the byte list in half.
    const std::string bin_end = "  17,18,19\r\n";
    expected.insert(expected.find(bin_end) + bin_end.size(), "\"glass\"=dword:00000000\r\n");
    EXPECT_EQ(file.serialize(), expected);

    EXPECT_TRUE(file.delete_value(KEY, "bin"));
    // Both physical lines of bin go. A continuation left behind would be a line the parser
    // refuses.
    expected.erase(expected.find("\"bin\"=hex:"),
                   expected.find(bin_end) + bin_end.size() - expected.find("\"bin\"=hex:"));
    EXPECT_EQ(file.serialize(), expected);
    EXPECT_FALSE(file.delete_value(KEY, "bin"));

    // A new key goes at the end, after a blank line.
    EXPECT_TRUE(file.create_key("HKEY_CURRENT_USER\\Software\\Morvelant\\Other"));
    // Creating a key reports false if it is already there, whether spelled in another case or, as
    // in the next call, present only as a parent. Neither call may add a header, which the
    // comparison below also covers.
    EXPECT_FALSE(file.create_key("hkey_current_user\\software\\morvelant\\other"));
    EXPECT_FALSE(file.create_key("HKEY_CURRENT_USER\\Software"));
    expected += "\r\n[HKEY_CURRENT_USER\\Software\\Morvelant\\Other]\r\n";
    EXPECT_EQ(file.serialize(), expected);
}

TEST(RegFileWrite, DuplicatesCollapseToOneEntryAndADeleteLeavesNoneBehind) {
    constexpr std::string_view text =
        "Windows Registry Editor Version 5.00\n[K]\n\"a\"=dword:00000001\n; note\n[K]\n\"A\"=dword:00000002\n";
    RegFile set = parse_ok(text);
    // The last duplicate is the one in effect, so it is rewritten in place with its own spelling
    // "A", and the earlier one is dropped. The note and both headers stay.
    set.set_value("K", "a", RegistryValue{ValueType::Dword, {3, 0, 0, 0}});
    EXPECT_EQ(set.serialize(), "Windows Registry Editor Version 5.00\n[K]\n; note\n[K]\n\"A\"=dword:00000003\n");

    RegFile removed = parse_ok(text);
    // Removing only the entry in effect would let the first one, with data 1, take over at the
    // next parse.
    EXPECT_TRUE(removed.delete_value("K", "a"));
    EXPECT_EQ(removed.find_value("K", "a"), nullptr) << "an earlier duplicate must not come back";
}

TEST(RegFileWrite, AnEmptyOrUnterminatedFileGrowsWithTheHeaderAndLineBreaks) {
    RegFile empty;
    empty.set_value(KEY, "seconds", RegistryValue{ValueType::Dword, {1, 0, 0, 0}});
    EXPECT_EQ(empty.serialize(),
              "Windows Registry Editor Version 5.00\r\n\r\n"
              "[HKEY_CURRENT_USER\\Software\\Morvelant\\Zembrant]\r\n\"seconds\"=dword:00000001\r\n");

    // The missing line break is supplied before the new value, which would otherwise join the line
    // of "a". New lines follow the file's own \n rather than CRLF.
    RegFile unterminated = parse_ok("Windows Registry Editor Version 5.00\n[K]\n\"a\"=\"b\"");
    unterminated.set_value("K", "c", RegistryValue{ValueType::Dword, {1, 0, 0, 0}});
    EXPECT_EQ(unterminated.serialize(),
              "Windows Registry Editor Version 5.00\n[K]\n\"a\"=\"b\"\n\"c\"=dword:00000001\n");

    // A final lone CR is completed to CRLF, not followed by a whole new break, before the blank
    // line and the key are added.
    RegFile lone_cr = parse_ok("Windows Registry Editor Version 5.00\r");
    lone_cr.set_value("K", "c", RegistryValue{ValueType::Dword, {1, 0, 0, 0}});
    EXPECT_EQ(lone_cr.serialize(), "Windows Registry Editor Version 5.00\r\n\r\n[K]\r\n\"c\"=dword:00000001\r\n");

    // The new value has to take effect after the [-K] line; placed in the old section, it would be
    // deleted again on reading. Parsing the output checks this without fixing where the text goes.
    RegFile deleted = parse_ok("Windows Registry Editor Version 5.00\n[K]\n\"a\"=dword:00000001\n[-K]\n");
    EXPECT_FALSE(deleted.has_key("K"));
    deleted.set_value("K", "a", RegistryValue{ValueType::Dword, {2, 0, 0, 0}});
    EXPECT_EQ(value_of(parse_ok(deleted.serialize()), "K", "a"), (RegistryValue{ValueType::Dword, {2, 0, 0, 0}}));
}

// Quotes and backslashes can be escaped in a value name, but a line break would end the entry. For
// keys, an empty path segment is ruled out as well, matching what parse refuses.
TEST(RegFileWrite, NamesThatWouldBreakALineCannotBeHeld) {
    EXPECT_TRUE(RegFile::can_hold_name("a\"b\\c]"));
    EXPECT_FALSE(RegFile::can_hold_name("a\nb"));
    EXPECT_FALSE(RegFile::can_hold_name("a\rb"));
    EXPECT_TRUE(RegFile::can_hold_key("HKEY_CURRENT_USER\\A]B"));
    EXPECT_FALSE(RegFile::can_hold_key("HKEY_CURRENT_USER\\\\A"));
    EXPECT_FALSE(RegFile::can_hold_key("HKEY_CURRENT_USER\\A\n"));
}

}  // namespace
}  // namespace morvelant::windows::registry::test
