// Raw value conversions, the growing query and the checks the layer makes before
// any backend is asked: all pure.

#include <gtest/gtest.h>

#include "registry/backend.h"
#include "registry/registry.h"
#include "store_fixture.h"

namespace morvelant::windows::registry::test {
namespace {

using namespace std::string_view_literals;

// The message an error of `code` carries: on Linux the backend's copy of the text Windows
// gives; on Windows whatever the system gives (Wine's words differ from Windows').
std::string expected_message(std::uint32_t code, std::string_view windows_text) {
#ifdef _WIN32
    (void)windows_text;
    return system_message(code);
#else
    (void)code;
    return std::string(windows_text);
#endif
}

// NULs are stripped from the end only, so "a", NUL, "b", NUL gives three characters. In a list the
// NULs left between the strings become line feeds. Three bytes hold one whole unit and a half, and
// the half is dropped.
TEST(ValueToText, DecodesUtf16AndStripsTheTrailingNuls) {
    struct Case {
        const char* what;
        RegistryValue value;
        // An owning string with a length, because the case with an inner NUL would be cut to "a"
        // as a plain C string.
        std::string text;
    } cases[] = {
        {"terminated", {ValueType::Sz, u16(u"#00ff00\0"sv)}, "#00ff00"},
        {"several NULs at the end", {ValueType::Sz, u16(u"ab\0\0\0"sv)}, "ab"},
        {"no terminator", {ValueType::Sz, u16(u"ab"sv)}, "ab"},
        {"inner NUL kept", {ValueType::Sz, u16(u"a\0b\0"sv)}, std::string("a\0b", 3)},
        {"odd last byte ignored", {ValueType::Sz, {'a', 0, 'b'}}, "a"},
        {"one byte", {ValueType::Sz, {'a'}}, ""},
        {"empty", {ValueType::Sz, {}}, ""},
        {"unpaired high surrogate", {ValueType::Sz, u16(u"a\xD800z\0"sv)}, "a\uFFFDz"},
        {"unpaired low surrogate", {ValueType::Sz, u16(u"\xDC00\0"sv)}, "\uFFFD"},
        {"surrogate pair", {ValueType::Sz, u16(u"\xD83D\xDE00\0"sv)}, "\U0001F600"},
        {"expandable, never expanded", {ValueType::ExpandSz, u16(u"%HOME%\\x\0"sv)}, "%HOME%\\x"},
        {"list joined by line feeds", {ValueType::MultiSz, u16(u"a\0bc\0\0"sv)}, "a\nbc"},
    };
    for (const auto& c : cases) {
        auto text = value_to_text(c.value);
        // The text is dereferenced on the next line, so a failed conversion has to end the test
        // here.
        ASSERT_TRUE(text.ok()) << c.what;
        EXPECT_EQ(*text, c.text) << c.what;
    }
    for (auto type : {ValueType::None, ValueType::Binary, ValueType::Dword, ValueType::Qword, ValueType::Link,
                      static_cast<ValueType>(99)}) {
        // The bytes are the same good text each time, so it is the type alone that causes the
        // refusal.
        auto text = value_to_text(RegistryValue{type, u16(u"x\0"sv)});
        ASSERT_FALSE(text.ok());
        EXPECT_TRUE(text.error().is(WinError::BadFileType));
    }
}

TEST(ValueToDword, ExactlyFourBytesInEitherByteOrder) {
    // The lowest byte comes first here and the highest first in the next check, so both byte
    // sequences mean the same number.
    EXPECT_EQ(*value_to_dword({ValueType::Dword, {0x78, 0x56, 0x34, 0x12}}), 0x12345678u);
    EXPECT_EQ(*value_to_dword({ValueType::DwordBigEndian, {0x12, 0x34, 0x56, 0x78}}), 0x12345678u);
    // Covers empty data, sizes one byte to either side of four, and eight bytes, of which the
    // first four must not be taken as the number.
    for (std::size_t size : {0u, 1u, 3u, 5u, 8u}) {
        auto v = value_to_dword({ValueType::Dword, std::vector<std::uint8_t>(size, 1)});
        ASSERT_FALSE(v.ok());
        EXPECT_TRUE(v.error().is(WinError::InvalidData)) << size;
        EXPECT_EQ(v.error().message, expected_message(13, "The data is invalid."));
    }
    // Four bytes would be the right size, so the error must be about the type and not about the
    // data.
    for (auto type : {ValueType::Sz, ValueType::Binary, ValueType::Qword}) {
        auto v = value_to_dword({type, {1, 0, 0, 0}});
        ASSERT_FALSE(v.ok());
        EXPECT_TRUE(v.error().is(WinError::BadFileType));
        EXPECT_EQ(v.error().message, expected_message(222, "The file type being saved or retrieved has been blocked."));
    }
}

TEST(ValueFromText, Utf16WithOneNulUnitAndDwordLittleEndian) {
    // The last letter takes two bytes in UTF-8 but one UTF-16 unit, E9 00. With the closing NUL
    // that makes four units, or eight bytes.
    EXPECT_EQ(text_to_value("#a\u00e9"), (RegistryValue{ValueType::Sz, {'#', 0, 'a', 0, 0xE9, 0, 0, 0}}));
    // This character lies above U+FFFF, so it needs two units, D83D and DE00.
    EXPECT_EQ(text_to_value("\U0001F600").bytes, u16(u"\xD83D\xDE00\0"sv));
    // Empty text still stores its NUL, so the value has two bytes and not none.
    EXPECT_EQ(text_to_value(""), (RegistryValue{ValueType::Sz, {0, 0}}));
    EXPECT_EQ(dword_to_value(0x01020304), (RegistryValue{ValueType::Dword, {4, 3, 2, 1}}));
    // The NUL added when writing is stripped again when reading, so each text comes back as it
    // was, the empty one included.
    for (std::string_view s : {"", "x", "#ff0000", "a\u00e9\U0001F600"}) {
        EXPECT_EQ(*value_to_text(text_to_value(s)), s);
    }
}

// The callback plays the system's part: it gets a buffer and returns a status, a type, the size of
// the value and a detail text. Recording the buffer sizes shows how the query grows, which its
// result alone would not tell.
TEST(GrowingQuery, RetriesWithTheReportedSizeAndEndsWhenTheValueKeepsGrowing) {
    using backend::RawQuery;
    std::vector<std::size_t> asked;
    // A value of 5000 bytes: one short read, then the size the system reported.
    auto value = backend::query_growing([&](std::span<std::uint8_t> buffer) {
        asked.push_back(buffer.size());
        // Status 234 says that there is more data than the buffer can hold, and 5000 is the size
        // to ask for next.
        if (buffer.size() < 5000) return RawQuery{234, ValueType::Binary, 5000, {}};
        std::fill_n(buffer.begin(), 5000, std::uint8_t{7});
        return RawQuery{0, ValueType::Binary, 5000, {}};
    });
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(value->bytes, std::vector<std::uint8_t>(5000, 7));
    // Two calls are enough, and the second uses exactly the reported size.
    EXPECT_EQ(asked, (std::vector<std::size_t>{2048, 5000}));

    // Growing on every call: an error after a few tries, not a loop.
    asked.clear();
    auto growing = backend::query_growing([&](std::span<std::uint8_t> buffer) {
        asked.push_back(buffer.size());
        // Reports one byte more than whatever it is given, so no buffer is ever large enough.
        return RawQuery{234, ValueType::Binary, buffer.size() + 1, {}};
    });
    ASSERT_FALSE(growing.ok());
    EXPECT_TRUE(growing.error().is(WinError::MoreData));
    EXPECT_EQ(asked.size(), 4u);

    // A success claiming more bytes than the buffer holds is not read past it.
    asked.clear();
    auto lying = backend::query_growing([&](std::span<std::uint8_t> buffer) {
        asked.push_back(buffer.size());
        // For the first buffer of 2048 bytes this claims 2058. Copying that many would run 10
        // bytes past its end, so the query must fail despite the status of zero.
        return RawQuery{0, ValueType::Binary, buffer.size() + 10, {}};
    });
    EXPECT_FALSE(lying.ok());

    // A size report no larger than the buffer still grows it.
    asked.clear();
    (void)backend::query_growing([&](std::span<std::uint8_t> buffer) {
        asked.push_back(buffer.size());
        return RawQuery{234, ValueType::Binary, 10, {}};
    });
    // The reported 10 bytes cannot be the next size, since the buffer already has 2048. Each try
    // doubles it instead, and the query stops after the fourth.
    EXPECT_EQ(asked, (std::vector<std::size_t>{2048, 4096, 8192, 16384}));
}

TEST(GrowingQuery, ATypeAboveQwordIsBlockedAndOtherErrorsPassThrough) {
    using backend::RawQuery;
    auto unknown = backend::query_growing([](std::span<std::uint8_t>) {
        // The call itself succeeds with status 0, so the refusal comes from the type: 12 is one
        // above Qword, which is 11.
        return RawQuery{0, static_cast<ValueType>(12), 0, {}};
    });
    ASSERT_FALSE(unknown.ok());
    EXPECT_TRUE(unknown.error().is(WinError::BadFileType));
    // Qword is the highest type that is still let through, which pins the limit from the other
    // side.
    auto qword = backend::query_growing([](std::span<std::uint8_t>) { return RawQuery{0, ValueType::Qword, 8, {}}; });
    ASSERT_TRUE(qword.ok());
    EXPECT_EQ(qword->bytes.size(), 8u);
    auto denied = backend::query_growing([](std::span<std::uint8_t>) {
        // Not a request for a larger buffer, so the status must come out as the error, together
        // with its detail text.
        return RawQuery{5, ValueType::None, 0, "why"};
    });
    ASSERT_FALSE(denied.ok());
    // The code and the detail both show in the text: the system's message, then the number, then
    // "why".
    EXPECT_EQ(to_text(denied.error()), expected_message(5, "Access is denied.") + " (os error 5): why");
}

TEST(RegistryLayer, NamesThatCannotTravelAsUtf16AreRefusedBeforeTheBackend) {
    const RegistryKey root = RegistryKey::current_user();
    // The byte FF does not occur in valid UTF-8, so the name has no UTF-16 form.
    auto bad_utf8 = query_value(root, "\xff");
    ASSERT_FALSE(bad_utf8.ok());
    EXPECT_TRUE(bad_utf8.error().is(WinError::NoUnicodeTranslation));
    // This name is valid UTF-8 but gets a different error: a NUL ends a name in the Windows calls,
    // so "a" would be written in its place. The literal's suffix keeps all three characters.
    auto with_nul = set_dword_value(root, "a\0b"sv, 1);
    ASSERT_FALSE(with_nul.ok());
    EXPECT_TRUE(with_nul.error().is(WinError::InvalidParameter));
    // C0 AF is an overlong form of the slash, which UTF-8 forbids. Key paths are held to the same
    // rule as value names.
    auto bad_path = open_key(root, "Software\\\xc0\xaf", 0, KeyAccess::Read);
    ASSERT_FALSE(bad_path.ok());
    EXPECT_TRUE(bad_path.error().is(WinError::NoUnicodeTranslation));
}

TEST(RegistryLayer, PredefinedRootHandlesAreTheSignExtendedHighOnes) {
    // Windows defines these handles as negative 32-bit numbers widened to pointer size, so on 64
    // bits the upper half is all ones.
    EXPECT_TRUE(backend::is_predefined_handle(0xFFFFFFFF80000001ull));  // HKEY_CURRENT_USER
    EXPECT_TRUE(backend::is_predefined_handle(0xFFFFFFFF80000000ull));  // HKEY_CLASSES_ROOT
    // The same low 32 bits with an upper half of zeros must not pass for a predefined root.
    EXPECT_FALSE(backend::is_predefined_handle(0x80000001ull));
    EXPECT_FALSE(backend::is_predefined_handle(0x00007FF612340000ull));
}

}  // namespace
}  // namespace morvelant::windows::registry::test
