// The settings store over whichever backend the fixture gives: what each stored
// type and size reads as, what a save writes, deletes and leaves alone.

#include "registry/settings_store.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "log/log.h"
#include "main/builtin_face.h"
#include "store_fixture.h"

namespace morvelant::windows::registry::test {
namespace {

using namespace std::string_view_literals;
using core::settings::BooleanKind;
using core::settings::ChoiceItem;
using core::settings::ChoiceKind;
using core::settings::ColorKind;
using core::settings::NumberKind;
using core::settings::OptionDef;
using core::settings::OptionValue;
using core::settings::Rgb;
using core::settings::Settings;
using core::settings::TimeFormat;
using core::settings::TimeFormatKind;

// The first string of each pair is what gets stored and matched exactly, the second is a label:
// stored "on" loads as the choice, while "On" loads as absent.
constexpr ChoiceItem MODES[] = {{"off", "Off"}, {"schedule", "Schedule"}, {"on", "On"}};
// Each kind of option appears here, and numbers appear twice: `alarm` has a range that starts at
// 0, while `offset` allows negatives, which shows that a stored dword is taken as signed. The
// second field is also the name of the registry value, so the tests below write and read raw data
// under these same names.
const OptionDef TABLE[] = {
    {BooleanKind{true}, "seconds", "Seconds"},
    {ColorKind{Rgb{0, 255, 0}}, "color", "Color"},
    {TimeFormatKind{TimeFormat::Auto}, "hours", "Hours"},
    {NumberKind{7, 0, 23}, "alarm", "Alarm hour"},
    {NumberKind{0, -5, 5}, "offset", "Offset"},
    {ChoiceKind{"off", MODES}, "mode", "Mode"},
};

// Four bytes, lowest first, so 23 becomes 17 00 00 00 in hexadecimal.
std::vector<std::uint8_t> dword_bytes(std::uint32_t v) { return dword_to_value(v).bytes; }

// Wraps the fixture so that a test can reach the same key from two sides: `write` and `read`
// handle raw typed bytes, while `load` and `save` go through the settings store with TABLE.
// Comparing the two sides shows what the store's encoding really is.
class Store : public ::testing::Test {
protected:
    // The fixture has to exist before anything touches the store, since making it prepares the
    // place where the face's key lives. The face name comes from it and can differ from test to
    // test.
    void SetUp() override {
        fixture_ = make_store_fixture();
        face_ = fixture_->face_name();
    }
    // Goes around the store's own encoding, so a test can plant data that a save would not
    // produce, such as a dword of three bytes.
    void write(std::string_view name, ValueType type, std::vector<std::uint8_t> bytes) {
        write_raw(face_, name, type, std::move(bytes));
    }
    std::optional<RegistryValue> read(std::string_view name) { return read_raw(face_, name); }
    Settings load() { return load_settings(face_, TABLE); }
    void save(const Settings& settings) {
        // A failed ASSERT leaves only this helper. The failure is recorded, but the calling test
        // carries on with its next line.
        auto saved = save_settings(face_, TABLE, settings);
        ASSERT_TRUE(saved.ok()) << to_text(saved.error());
    }

    // Must live as long as the test uses the key: destroying the fixture removes the key, or the
    // settings folder that holds it.
    std::unique_ptr<StoreFixture> fixture_;
    std::string face_;
};

// The order matters: the first load has to run while the key does not exist, and the check that
// loading did not create it has to come before the save.
TEST_F(Store, NothingStoredLoadsEmptyAndSaveCreatesTheKeyWithEveryValue) {
    // Started before the load so that a warning logged during it would be caught.
    log::Capture capture(log::parse_filter("warn"));
    EXPECT_TRUE(load().empty());
    EXPECT_TRUE(capture.lines().empty()) << "a first run is not worth a warning";
    EXPECT_FALSE(key_exists(face_));

    save(Settings{{"seconds", OptionValue::boolean(true)},
                  {"color", OptionValue::color({255, 0, 0})},
                  {"hours", OptionValue::time_format(TimeFormat::Hours24)},
                  {"alarm", OptionValue::number(23)},
                  {"offset", OptionValue::number(-1)},
                  {"mode", OptionValue::choice("schedule")}});
    // From here on the raw bytes are checked, not a second load, because an encoder and a decoder
    // that share a mistake would still agree with each other.
    EXPECT_EQ(read("seconds"), (RegistryValue{ValueType::Dword, {1, 0, 0, 0}}));
    // Seven characters and the closing NUL make eight UTF-16 units, so 16 bytes are stored.
    EXPECT_EQ(read("color"), (RegistryValue{ValueType::Sz, u16(u"#ff0000\0"sv)}));
    EXPECT_EQ(read("hours"), (RegistryValue{ValueType::Sz, u16(u"24\0"sv)}));
    EXPECT_EQ(read("alarm"), (RegistryValue{ValueType::Dword, {23, 0, 0, 0}}));
    // -1 is stored in two's complement as 0xFFFFFFFF, which is the same in either byte order; the
    // later tests use -2 to tell the orders apart.
    EXPECT_EQ(read("offset"), (RegistryValue{ValueType::Dword, {0xFF, 0xFF, 0xFF, 0xFF}}));
    EXPECT_EQ(read("mode"), (RegistryValue{ValueType::Sz, u16(u"schedule\0"sv)}));
}

// Each case plants one raw value, loads the whole table and compares the complete result. A value
// that cannot be used must leave its option out: `alarm` stored as 24 gives no entry at all,
// neither 24, nor 23, nor its default of 7.
TEST_F(Store, EachStoredTypeAndSizeReadsAsTheOptionOrAsAbsent) {
    struct Raw {
        std::string_view name;
        ValueType type;
        std::vector<std::uint8_t> bytes;
    };
    struct Case {
        const char* what;
        Raw stored;
        // Nothing here means that the option must be missing from the loaded settings.
        std::optional<OptionValue> expected;
    };
    // Holds a valid colour on purpose. If the load expanded the variable, the case that names it
    // would give red instead of an absent option.
    set_environment("ZEMBRANT_TEST_COLOR", "#ff0000");
    // The number cases sit on the edges of the ranges. 0xFFFFFFFF is -1 as a signed number, which
    // is below the minimum of `alarm` and so absent, though the same bits are a good `offset`.
    // 0xFFFFFFFB is -5, the lowest `offset` allowed.
    const Case cases[] = {
        {"dword 2 is true", {"seconds", ValueType::Dword, dword_bytes(2)}, OptionValue::boolean(true)},
        {"dword 0 is false", {"seconds", ValueType::Dword, dword_bytes(0)}, OptionValue::boolean(false)},
        {"big-endian 00 00 00 01", {"seconds", ValueType::DwordBigEndian, {0, 0, 0, 1}}, OptionValue::boolean(true)},
        {"text \"true\" is the wrong type", {"seconds", ValueType::Sz, u16(u"true\0"sv)}, std::nullopt},
        {"3-byte dword", {"seconds", ValueType::Dword, {1, 0, 0}}, std::nullopt},
        {"5-byte dword", {"seconds", ValueType::Dword, {1, 0, 0, 0, 0}}, std::nullopt},
        {"empty dword", {"seconds", ValueType::Dword, {}}, std::nullopt},
        {"qword", {"seconds", ValueType::Qword, {1, 0, 0, 0, 0, 0, 0, 0}}, std::nullopt},
        {"binary of 4 bytes", {"seconds", ValueType::Binary, {1, 0, 0, 0}}, std::nullopt},
        {"no data type", {"seconds", ValueType::None, {}}, std::nullopt},
        {"colour with spaces and a NUL",
         {"color", ValueType::Sz, u16(u" #FF0000 \0"sv)},
         OptionValue::color({255, 0, 0})},
        {"colour without a NUL", {"color", ValueType::Sz, u16(u"#00ff00"sv)}, OptionValue::color({0, 255, 0})},
        {"colour with an odd last byte",
         {"color", ValueType::Sz,
          [] {
              // The text takes 16 bytes, and the extra one makes 17. That last half of a unit must
              // be dropped without spoiling the colour before it.
              auto b = u16(u"#0000ff\0"sv);
              b.push_back(0x41);
              return b;
          }()},
         OptionValue::color({0, 0, 255})},
        {"colour with an inner NUL", {"color", ValueType::Sz, u16(u"#00\0ff00\0"sv)}, std::nullopt},
        {"colour with an unpaired surrogate", {"color", ValueType::Sz, u16(u"#00ff00\xD800\0"sv)}, std::nullopt},
        {"empty text", {"color", ValueType::Sz, u16(u"\0"sv)}, std::nullopt},
        {"one-string list", {"color", ValueType::MultiSz, u16(u"#00ff00\0\0"sv)}, OptionValue::color({0, 255, 0})},
        {"two-string list", {"color", ValueType::MultiSz, u16(u"#00ff00\0#ff0000\0\0"sv)}, std::nullopt},
        {"expandable text", {"color", ValueType::ExpandSz, u16(u"#0000ff\0"sv)}, OptionValue::color({0, 0, 255})},
        {"expandable text is never expanded",
         {"color", ValueType::ExpandSz, u16(u"%ZEMBRANT_TEST_COLOR%\0"sv)},
         std::nullopt},
        {"colour as a dword", {"color", ValueType::Dword, dword_bytes(0xff0000)}, std::nullopt},
        {"unknown type 12 holding text", {"color", static_cast<ValueType>(12), u16(u"#00ff00\0"sv)}, std::nullopt},
        {"hour format 24", {"hours", ValueType::Sz, u16(u"24\0"sv)}, OptionValue::time_format(TimeFormat::Hours24)},
        {"hour format auto", {"hours", ValueType::Sz, u16(u"auto\0"sv)}, OptionValue::time_format(TimeFormat::Auto)},
        {"hour format 12 with spaces",
         {"hours", ValueType::Sz, u16(u" 12 \0"sv)},
         OptionValue::time_format(TimeFormat::Hours12)},
        {"hour format AUTO", {"hours", ValueType::Sz, u16(u"AUTO\0"sv)}, std::nullopt},
        {"number at its maximum", {"alarm", ValueType::Dword, dword_bytes(23)}, OptionValue::number(23)},
        {"number above its maximum", {"alarm", ValueType::Dword, dword_bytes(24)}, std::nullopt},
        {"number read as signed", {"alarm", ValueType::Dword, dword_bytes(0xFFFFFFFF)}, std::nullopt},
        {"negative number", {"offset", ValueType::Dword, dword_bytes(0xFFFFFFFB)}, OptionValue::number(-5)},
        {"big-endian negative",
         {"offset", ValueType::DwordBigEndian, {0xFF, 0xFF, 0xFF, 0xFF}},
         OptionValue::number(-1)},
        {"choice with spaces", {"mode", ValueType::Sz, u16(u" on \0"sv)}, OptionValue::choice("on")},
        {"choice in another case", {"mode", ValueType::Sz, u16(u"On\0"sv)}, std::nullopt},
        {"value name in another case", {"SECONDS", ValueType::Dword, dword_bytes(0)}, OptionValue::boolean(false)},
    };
    for (const auto& c : cases) {
        // Adds the case's description to a failure message, since the checks are on the same lines
        // for each case.
        SCOPED_TRACE(c.what);
        write(c.stored.name, c.stored.type, c.stored.bytes);
        // This name is not in TABLE, so it must not turn up in the loaded settings.
        write("unrelated", ValueType::Dword, dword_bytes(1));
        Settings expected;
        // Value names match without regard to case, but the loaded entry carries the table's
        // spelling: data stored as `SECONDS` comes back under `seconds`.
        if (c.expected) expected.set(std::string(c.stored.name == "SECONDS" ? "seconds" : c.stored.name), *c.expected);
        EXPECT_EQ(load(), expected);
        // Empty the key for the next case.
        save(Settings{});
    }
    // The environment belongs to the whole process, so the variable would otherwise stay set for
    // the tests that run after this one.
    set_environment("ZEMBRANT_TEST_COLOR", nullptr);
}

// Loading accepts several forms of a value but saving writes just one. The three values start in
// forms that a save does not use, and the raw reads after the save show that each has been brought
// to the usual form.
TEST_F(Store, ASaveRewritesWhatWasReadInItsOwnEncoding) {
    write("seconds", ValueType::Dword, dword_bytes(2));
    write("color", ValueType::Sz, u16(u"#FF0000 \0"sv));
    // Highest byte first, 0xFFFFFFFE is -2. The save below turns it into a plain dword with the
    // bytes reversed, FE FF FF FF.
    write("offset", ValueType::DwordBigEndian, {0xFF, 0xFF, 0xFF, 0xFE});
    const Settings loaded = load();
    EXPECT_EQ(loaded, (Settings{{"seconds", OptionValue::boolean(true)},
                                {"color", OptionValue::color({255, 0, 0})},
                                {"offset", OptionValue::number(-2)}}));
    save(loaded);
    EXPECT_EQ(read("seconds"), (RegistryValue{ValueType::Dword, {1, 0, 0, 0}}));
    EXPECT_EQ(read("color"), (RegistryValue{ValueType::Sz, u16(u"#ff0000\0"sv)}));
    EXPECT_EQ(read("offset"), (RegistryValue{ValueType::Dword, {0xFE, 0xFF, 0xFF, 0xFF}}));
    // The rewritten bytes must mean the same as the old ones, so loading and saving again changes
    // nothing.
    EXPECT_EQ(load(), loaded);
}

TEST_F(Store, AbsentOptionsAreDeletedAndOtherValuesLeftAlone) {
    // A zero in the middle and a 255 at the end would show up damage from code that treated the
    // data as text.
    const std::vector<std::uint8_t> other_bytes = {1, 2, 3, 0, 255};
    write("glass", ValueType::Dword, dword_bytes(1));
    write("resources", ValueType::ResourceList, other_bytes);
    write("unknown", static_cast<ValueType>(0x4242), other_bytes);
    write("seconds", ValueType::Dword, dword_bytes(0));
    write("color", ValueType::Sz, u16(u"#123456\0"sv));

    // Only `mode` is set; `hours` was never stored, so deleting it is no error.
    // `glass` is not in the table: neither written nor deleted.
    save(Settings{{"mode", OptionValue::choice("on")}, {"glass", OptionValue::boolean(false)}});
    EXPECT_FALSE(read("seconds"));
    EXPECT_FALSE(read("color"));
    EXPECT_FALSE(read("hours"));
    EXPECT_EQ(read("mode"), (RegistryValue{ValueType::Sz, u16(u"on\0"sv)}));
    // The settings passed to the save say false for `glass`, so the 1 still stored shows that the
    // table, not the settings, decides which names are touched.
    EXPECT_EQ(read("glass"), (RegistryValue{ValueType::Dword, {1, 0, 0, 0}}));
    EXPECT_EQ(read("resources"), (RegistryValue{ValueType::ResourceList, other_bytes}));
    // A type above Qword cannot be queried, but it is still there.
    auto key = open_key(RegistryKey::current_user(), face_key_path(face_), 0, KeyAccess::Read);
    // The key is dereferenced on the next line, so the test has to stop here if it did not open.
    ASSERT_TRUE(key.ok());
    auto unknown = query_value(*key, "unknown");
    ASSERT_FALSE(unknown.ok());
    // The refusal is based on the type that the stored value reports, so this error also shows
    // that the save did not delete it.
    EXPECT_TRUE(unknown.error().is(WinError::BadFileType)) << to_text(unknown.error());
}

// The encoding follows the value handed in, not the kind its option has in TABLE: a boolean under
// `color` becomes a dword, and a colour under `seconds` becomes text.
TEST_F(Store, AValueIsWrittenInTheEncodingOfItsOwnKind) {
    save(Settings{{"color", OptionValue::boolean(true)}, {"seconds", OptionValue::color({1, 2, 3})}});
    EXPECT_EQ(read("color"), (RegistryValue{ValueType::Dword, {1, 0, 0, 0}}));
    EXPECT_EQ(read("seconds"), (RegistryValue{ValueType::Sz, u16(u"#010203\0"sv)}));
    // And neither reads back under its definition's kind.
    EXPECT_TRUE(load().empty());
}

// The value is planted first because the key has to exist before write access can be taken from
// it. The old data is read back at the end, after access has been restored.
TEST_F(Store, AKeyThatCannotBeWrittenFailsWithTheAccessErrorAndWritesNothing) {
    write("seconds", ValueType::Dword, dword_bytes(0));
    const std::string face = face_;
    // The step may run in a forked child, where a failed check would not reach this test run. It
    // therefore calls save_settings directly and hands the outcome back as a number.
    auto code = fixture_->without_write_access([&]() -> std::uint32_t {
        auto saved = save_settings(face, TABLE, Settings{{"seconds", OptionValue::boolean(true)}});
        // Zero stands for a save that went through, which the comparison below then reports as a
        // failure.
        return saved.ok() ? 0 : saved.error().code;
    });
    // Has to come before `*code`, which holds nothing in this case.
    if (!code) GTEST_SKIP() << "this backend cannot take write access away here";
    EXPECT_EQ(*code, static_cast<std::uint32_t>(WinError::AccessDenied));
    EXPECT_EQ(read("seconds"), (RegistryValue{ValueType::Dword, {0, 0, 0, 0}}));
}

// Uses the real table in place of TABLE, so an option whose default does not survive being stored
// and read, for example a number outside its own range, fails here.
TEST_F(Store, TheBuiltInTableRoundTripsItsDefaults) {
    const Settings defaults = core::settings::fill_defaults(Settings{}, BUILTIN_OPTIONS);
    auto saved = save_settings(face_, BUILTIN_OPTIONS, defaults);
    // Stops the test here, so a failed save is not followed by a confusing mismatch from the load.
    ASSERT_TRUE(saved.ok()) << to_text(saved.error());
    EXPECT_EQ(load_settings(face_, BUILTIN_OPTIONS), defaults);
}

}  // namespace
}  // namespace morvelant::windows::registry::test
