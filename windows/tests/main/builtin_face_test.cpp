// The built-in face parsed with the settings of a run.

#include "main/builtin_face.h"

#include <gtest/gtest.h>

#include "log/log.h"
#include "metadata/formula/formula.h"
#include "metadata/parser.h"
#include "settings/settings.h"
#include "svg/xml/document.h"

namespace morvelant::windows {
namespace {

using core::metadata::ClockMetadata;
using core::metadata::Rotate;
using core::metadata::Show;
using core::metadata::Tint;
using core::metadata::formula::ClockTime;
using core::metadata::formula::FormulaValue;
using core::metadata::formula::MIDNIGHT;
using core::settings::OptionValue;
using core::settings::Rgb;
using core::settings::Settings;

// Starting from empty settings, the result holds what the option table supplies. That is not the
// same as passing `Settings{}` straight to `parse`: the table turns the glass off, while the
// face's own declaration turns it on.
Settings defaults() { return core::settings::fill_defaults(Settings{}, BUILTIN_OPTIONS); }

// A parse error is recorded as a non-fatal failure and an empty `ClockMetadata` comes back,
// because gtest's ASSERT macros need a function returning void. Callers therefore have to assert
// the vector sizes before they index into `elements` or `states`.
ClockMetadata parse(const Settings& settings) {
    auto r = core::metadata::parse_metadata(BUILTIN_FACE, settings);
    EXPECT_TRUE(r.ok()) << (r ? "" : r.error());
    return r ? std::move(*r) : ClockMetadata{};
}

// On an evaluation error the returned text cannot equal the numbers, booleans and colours the
// tests expect, so the caller's comparison fails as well and shows where.
FormulaValue value_at(const core::metadata::ValueExpression& e, std::optional<ClockTime> t) {
    auto v = core::metadata::formula::evaluate_checked(e, t);
    EXPECT_TRUE(v.ok()) << (v ? "" : v.error());
    return v ? *v : FormulaValue::text("(error)");
}

TEST(BuiltinFace, WithDefaultSettingsParsesIntoThreeHandsAndAHiddenDome) {
    // The capture has to exist before the parse, or warnings logged during it would be missed.
    log::Capture capture(log::parse_filter("warn"));
    const ClockMetadata m = parse(defaults());
    EXPECT_TRUE(capture.lines().empty());

    // Document order matters here: the same index selects the id, the element and, further down,
    // the expected angle.
    const char* ids[] = {"hour_hand", "minute_hand", "second_hand", "glass"};
    ASSERT_EQ(m.elements.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(m.elements[i].id, ids[i]);
        const auto* rotate = std::get_if<Rotate>(&m.elements[i].transform);
        // Fatal, since the pointer is dereferenced next and the angle loop below calls
        // `std::get<Rotate>`, which throws on another alternative.
        ASSERT_NE(rotate, nullptr);
        EXPECT_EQ(rotate->center, std::nullopt);
        EXPECT_EQ(rotate->pivot, std::nullopt);
    }
    const ClockTime at{3, 30, 10, 0};
    // At 3:30:10 the hour hand stands at 3 * 30 + 30 * 0.5 = 105 degrees, the minute hand at 30 *
    // 6 + 10 * 0.1 = 181 and the second hand at 10 * 6 = 60. The hour hand ignores the seconds,
    // which would otherwise add about 0.08. The glass does not turn.
    const double angles[] = {105, 181, 60, 0};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(value_at(std::get<Rotate>(m.elements[i].transform).angle_expr, at), FormulaValue::number(angles[i]))
            << ids[i];
    }

    ASSERT_EQ(m.states.size(), 3u);
    EXPECT_EQ(m.states[0].ids, std::vector<std::string>{"glass"});
    EXPECT_TRUE(std::holds_alternative<Show>(m.states[0].action));
    EXPECT_EQ(value_at(m.states[0].value, MIDNIGHT), FormulaValue::boolean(false));
    EXPECT_EQ(m.states[1].ids, std::vector<std::string>{"second_hand"});
    EXPECT_EQ(value_at(m.states[1].value, MIDNIGHT), FormulaValue::boolean(true));
    EXPECT_EQ(m.states[2].ids, (std::vector<std::string>{"hour_hand", "minute_hand", "second_hand"}));
    ASSERT_TRUE(std::holds_alternative<Tint>(m.states[2].action));
    // The tint starts from the same green that the table gives as the default colour, so with
    // default settings source and target are equal.
    EXPECT_EQ(std::get<Tint>(m.states[2].action).from, (Rgb{0, 255, 0}));
    EXPECT_EQ(value_at(m.states[2].value, MIDNIGHT), FormulaValue::color({0, 255, 0}));
    for (const auto& s : m.states) EXPECT_EQ(s.fade, std::nullopt);

    ASSERT_TRUE(m.size.has_value());
    // `text` keeps the formula as written; only evaluating it yields the number.
    EXPECT_EQ(m.size->text, "$size");
    EXPECT_EQ(value_at(*m.size, MIDNIGHT), FormulaValue::number(90));
    EXPECT_EQ(m.bounds, std::nullopt);
    EXPECT_EQ(m.background, (Rgb{0, 0, 0}));
}

TEST(BuiltinFace, StoredSettingsReachTheFormulas) {
    // Each value differs from its default in the table, so a default that replaced a stored value
    // would fail a check below.
    Settings stored{{"glass", OptionValue::boolean(true)},
                    {"color", OptionValue::color({255, 0, 0})},
                    {"seconds", OptionValue::boolean(false)},
                    {"backgroundcolor", OptionValue::color({32, 32, 32})}};
    const ClockMetadata m = parse(core::settings::fill_defaults(std::move(stored), BUILTIN_OPTIONS));
    ASSERT_EQ(m.states.size(), 3u);
    EXPECT_EQ(value_at(m.states[0].value, MIDNIGHT), FormulaValue::boolean(true));
    EXPECT_EQ(value_at(m.states[1].value, MIDNIGHT), FormulaValue::boolean(false));
    EXPECT_EQ(value_at(m.states[2].value, MIDNIGHT), FormulaValue::color({255, 0, 0}));
    EXPECT_EQ(m.background, (Rgb{32, 32, 32}));
    // The size has no row in the table: it always takes the face's own value.
    ASSERT_TRUE(m.size.has_value());
    EXPECT_EQ(value_at(*m.size, MIDNIGHT), FormulaValue::number(90));
}

TEST(BuiltinFace, WithoutSettingsTheFacesOwnDeclarationsHold) {
    const ClockMetadata m = parse(Settings{});
    ASSERT_EQ(m.states.size(), 3u);
    // `fill_defaults` is skipped here, so the glass shows; with the table's defaults the same
    // state evaluates to false.
    EXPECT_EQ(value_at(m.states[0].value, MIDNIGHT), FormulaValue::boolean(true));
    EXPECT_EQ(m.background, (Rgb{0, 0, 0}));
}

TEST(BuiltinFace, OptionTableRowsInDialogOrder) {
    ASSERT_EQ(BUILTIN_OPTIONS.size(), 4u);
    // Row order is part of the contract: the dialog tests address controls by creation index, so
    // moving a row shifts those numbers too.
    const struct {
        std::string_view name;
        std::string_view label;
        OptionValue default_value;
    } rows[] = {
        {"backgroundcolor", "Background color", OptionValue::color({0, 0, 0})},
        {"color", "Hand color", OptionValue::color({0, 255, 0})},
        {"seconds", "Seconds", OptionValue::boolean(true)},
        {"glass", "Glass", OptionValue::boolean(false)},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(BUILTIN_OPTIONS[i].name, rows[i].name);
        EXPECT_EQ(BUILTIN_OPTIONS[i].label, rows[i].label);
        // The default travels inside the option's kind, so comparing it also checks that the row
        // has the right type.
        EXPECT_EQ(core::settings::default_value(BUILTIN_OPTIONS[i].kind), rows[i].default_value);
    }
    EXPECT_EQ(FACE_NAME, "Zembrant");
    EXPECT_EQ(VERSION_TEXT, "2.10.0-4");
}

TEST(BuiltinFace, IsA550By400SvgDocumentWithItsFourParts) {
    EXPECT_TRUE(BUILTIN_FACE.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    auto doc = core::svg::parse_svg_document(BUILTIN_FACE);
    ASSERT_TRUE(doc.ok()) << doc.error();
    const auto& root = doc->root_element();
    EXPECT_EQ(root.local_name, "svg");
    EXPECT_EQ(root.namespace_uri, "http://www.w3.org/2000/svg");
    EXPECT_EQ(root.attribute("viewBox")->value, "0 0 550 400");
    EXPECT_EQ(root.attribute("width")->value, "550");
    EXPECT_EQ(root.attribute("height")->value, "400");
    const core::svg::IdIndex index(*doc, true);
    // The first four ids are the ones the parsed elements refer to in the first test, so renaming
    // one means changing the drawing and the metadata together.
    for (const char* id : {"hour_hand", "minute_hand", "second_hand", "glass", "hand_gradient", "glassDepth",
                           "glassVolume", "glassGloss", "glassBounce", "glassRim", "discClip"}) {
        EXPECT_TRUE(index.find(std::string_view(id)).has_value()) << id;
    }
}

}  // namespace
}  // namespace morvelant::windows
