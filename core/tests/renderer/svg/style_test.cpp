/*
 * Checks how a clock face's rules and a time become a style: which parts are hidden, which colours
 * change, at what size and with what fade. Small builders turn formula texts into the metadata the
 * functions under test take. The first tests call the single steps directly, from finding out
 * whether a rule depends on the time to dropping hidden elements. The later ones drive
 * refresh_state, which carries what it needs from call to call in one StyleState, so the order of
 * the times passed is part of each test. Each call gives an error, a StyleUpdate or Unchanged.
 */
#include "renderer/svg/style.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include <fmt/format.h>

#include "log/log.h"
#include "settings/settings.h"

namespace morvelant::core::renderer::svg {
namespace {

using metadata::ValueExpression;
using settings::OptionValue;
using settings::Rgb;
using settings::Settings;

// A text that does not compile is recorded as a failure but does not end the test; the expression
// then carries a null formula. Options go in here, at compile time, so a rule that reads an option
// must be built with them.
ValueExpression expr(std::string_view text, const Settings& options = {}) {
    auto formula = metadata::formula::compile_formula(text, options);
    EXPECT_TRUE(formula.ok()) << text << ": " << formula.error();
    return {std::string(text), formula.ok() ? *formula : nullptr};
}

// Leaving fade_ms out gives a rule that declares no fade at all, which is not the same as a fade
// of 0 ms.
StateElement show(std::vector<std::string> ids, std::string_view formula, std::optional<std::uint64_t> fade_ms = {},
                  const Settings& options = {}) {
    std::optional<Duration> fade;
    if (fade_ms) fade = Duration::from_millis(*fade_ms);
    return {std::move(ids), expr(formula, options), fade, metadata::Show{}};
}

// The colour to replace is fixed in the rule; the formula supplies only the colour that takes its
// place.
StateElement tint(std::vector<std::string> ids, Rgb from, std::string_view formula) {
    return {std::move(ids), expr(formula), std::nullopt, metadata::Tint{from}};
}

StateElement fill(std::vector<std::string> ids, std::string_view formula, std::optional<std::uint64_t> fade_ms = {}) {
    std::optional<Duration> fade;
    if (fade_ms) fade = Duration::from_millis(*fade_ms);
    return {std::move(ids), expr(formula), fade, metadata::Fill{}};
}

// Six degrees a second makes one turn in a minute: 60 * 6 = 360. The formula reads the time, but
// it belongs to a moving element and not to a state rule, so it does not make the style follow the
// time.
ClockElement rotate(std::string id) { return {std::move(id), metadata::Rotate{expr("$second * 6"), {}, {}}}; }

// With everything left out the result has no state, size or element.
ClockMetadata rules(std::vector<StateElement> states, std::optional<ValueExpression> size = std::nullopt,
                    std::vector<ClockElement> elements = {}) {
    ClockMetadata m;
    m.states = std::move(states);
    m.size = std::move(size);
    m.elements = std::move(elements);
    return m;
}
ClockMetadata sized(ValueExpression size) { return rules({}, std::move(size)); }

// Hours count from 0 to 23, so at(13) is one in the afternoon; the fourth field stays 0.
constexpr ClockTime at(std::uint32_t h, std::uint32_t m = 0, std::uint32_t s = 0) { return {h, m, s, 0}; }

// A formula the test scripts, counting the evaluations made with a time.
class Scripted final : public metadata::formula::Formula {
public:
    using Fn = std::function<Result<FormulaValue>(std::optional<ClockTime>)>;
    // The reads list is only what the formula claims to use. It is independent of what fn does, so
    // a test can set the two separately.
    Scripted(Fn fn, std::vector<std::string> reads) : fn_(std::move(fn)), reads_(std::move(reads)) {}
    // Calls without a time reach fn_ too but are not counted, so probing whether the rule depends
    // on the time leaves the count alone.
    Result<FormulaValue> evaluate(std::optional<ClockTime> time) const override {
        if (time) ++timed_;
        return fn_(time);
    }
    bool uses_variable(std::string_view name) const override {
        return std::find(reads_.begin(), reads_.end(), name) != reads_.end();
    }
    int timed_evaluations() const { return timed_; }

private:
    Fn fn_;
    std::vector<std::string> reads_;
    // Mutable because evaluate is const, and atomic so that counting stays well defined if
    // evaluations come from several threads.
    mutable std::atomic<int> timed_{0};
};

// The hand lies between back and dome in drawing order. Once it rotates, the still parts fall into
// two layers, one below and one above it; with the hand hidden they form one. Each colour occurs
// once, so searching the text for a colour tells whether that part was recoloured.
const char* const FACE = R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
  <rect id="back" width="100" height="100" fill="#000000"/>
  <g id="hand"><rect x="45" y="10" width="10" height="40" fill="#00ff00"/></g>
  <g id="dome"><circle cx="50" cy="50" r="40" fill="#123456"/></g>
</svg>)";

// The last member starts empty, as no style has been made yet. The first refresh of such a state
// therefore gives an update even when no rule changes anything.
StyleState state_of(ClockMetadata metadata) { return {FACE, std::move(metadata), std::nullopt}; }

// The pointer leads into r, so a test that reads fields must keep the result in a variable; a
// temporary serves only for the null check. Null means either Unchanged or an error, and the error
// is also recorded as a failure.
const StyleUpdate* update_of(const Result<StyleRefresh>& r) {
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? std::get_if<StyleUpdate>(&*r) : nullptr;
}
// An error counts as not unchanged, and its text is not reported.
bool unchanged(const Result<StyleRefresh>& r) { return r.ok() && std::holds_alternative<Unchanged>(*r); }

// --- which faces are checked again --------------------------------------------

TEST(StatesFollowTime, DecidedByTheTimeVariablesAFormulaReads) {
    // The option is called seconds while the time variable is second, so "$seconds" reads the
    // option alone and the rule does not follow the time.
    const Settings options{{"seconds", OptionValue::boolean(true)}, {"mode", OptionValue::choice("day")}};
    struct Case {
        const char* name;
        ClockMetadata metadata;
        bool follows;
    } cases[] = {
        {"nothing to evaluate", {}, false},
        {"options only", rules({show({"dome"}, "$seconds", {}, options)}), false},
        {"reads the second", rules({show({"dome"}, "$second > 30")}), true},
        {"second rule reads the hour", rules({show({"dome"}, "true"), show({"hand"}, "$hour >= 12")}), true},
        {"size reads the minute", sized(expr("50 + $minute")), true},
        {"size of options only", sized(expr("75")), false},
        // A formula that fails without a time for another reason is checked every time.
        {"fails without a time", rules({show({"dome"}, "str::trim(5)")}), true},
    };
    for (const auto& c : cases) EXPECT_EQ(states_follow_time(c.metadata), c.follows) << c.name;
}

TEST(StatesFollowTime, AnOptionNamedLikeATimeVariableDoesNotFreezeTheRule) {
    // Evaluated without a time these read the option and succeed; with a time,
    // the time variable hides the option, so the rule does follow the time.
    for (const char* name : {"hour", "minute", "second", "millisecond", "hour12"}) {
        // The value 3 makes "$hour >= 3" true from the option alone, so evaluating without a time
        // gives no hint that the clock matters.
        const Settings options{{name, OptionValue::number(3)}};
        const std::string formula = fmt::format("${} >= 3", name);
        const ClockMetadata rule = rules({show({"dome"}, formula, {}, options)});
        // Guards the premise. If this evaluation failed, the rule would count as following the
        // time merely because it fails without one, and the check below would prove nothing about
        // the name.
        ASSERT_TRUE(rule.states[0].value.formula->evaluate(std::nullopt).ok()) << name;
        EXPECT_TRUE(states_follow_time(rule)) << name;
        const ClockMetadata size = sized(expr(fmt::format("${} * 10", name), options));
        EXPECT_TRUE(states_follow_time(size)) << name;
    }
}

// --- single values ---------------------------------------------------------------

TEST(EvaluateState, ShowTakesTrueOrFalseTintAndFillTakeColours) {
    // Both helpers evaluate at 13:00, so "$hour >= 12" is true, and the tint case picks green
    // because 13 > 12.
    const auto as_show = [](const char* f) { return evaluate_state(show({"x"}, f), at(13)); };
    const auto as_fill = [](const char* f) { return evaluate_state(fill({"x"}, f), at(13)); };
    using V = std::optional<FormulaValue>;
    // Wrapped in an optional because a value of the wrong kind and a failing formula both give no
    // value. That differs from false: only false hides a part.
    const V yes = FormulaValue::boolean(true);
    const V no = FormulaValue::boolean(false);
    const V green = FormulaValue::color({0, 255, 0});
    struct Case {
        V got;
        V want;
        const char* what;
    } cases[] = {
        {as_show("$hour >= 12"), yes, "boolean"},
        {as_show("\" false \""), no, "text with white space"},
        {as_show("\"True\""), std::nullopt, "text in another case"},
        {as_show("1"), std::nullopt, "a number hides nothing"},
        {as_show("#00ff00"), std::nullopt, "a colour"},
        {as_show("str::trim(5)"), std::nullopt, "an error"},
        {as_fill("#00ff00"), green, "colour"},
        {as_fill("\" ##00FF00 \""), green, "colour text"},
        {as_fill("\"green\""), std::nullopt, "text that is no colour"},
        {as_fill("true"), std::nullopt, "boolean"},
        {evaluate_state(tint({"x"}, {1, 2, 3}, "if($hour > 12, #00ff00, #ff0000)"), at(13)), green, "tint"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// The formula gives a percentage, which is divided by 100 and held between 0.1 and 1: 5 becomes
// 0.05 and then 0.1, 150 becomes 1.5 and then 1. Text counts if it reads as a number after
// trimming. NaN needs its own treatment, because comparisons with it are false and limits alone
// would not catch it.
TEST(EvaluateSize, PercentClampedToTenthAndWhole) {
    struct Case {
        const char* formula;
        std::optional<float> fraction;
    } cases[] = {
        {"5", 0.1f},
        {"150", 1.0f},
        {"75", 0.75f},
        {"\" 60 \"", 0.6f},
        {"1.0 / 0", 1.0f},  // infinities are numbers: clamped
        {"-1.0 / 0", 0.1f},
        {"true", std::nullopt},
        {"#ffffff", std::nullopt},
        {"\"big\"", std::nullopt},
        {"str::trim(5)", std::nullopt},
        // NaN is no size at all (the face is drawn at 0.9).
        {"0.0 / 0", std::nullopt},
        {"\"nan\"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(evaluate_size(sized(expr(c.formula)), at(12)), c.fraction) << c.formula;
    }
    // Metadata without a size gives the same empty result as a size that fails.
    EXPECT_EQ(evaluate_size({}, at(12)), std::nullopt);
}

TEST(StateChanges, HiddenIdsAndRecolourEntriesInRuleOrder) {
    // The formula "x" is a mere placeholder, as the values are handed in below instead of being
    // evaluated.
    const ClockMetadata m = rules({show({"dome", "hand"}, "x"), fill({"back"}, "x"), tint({"hand"}, {0, 255, 0}, "x"),
                                   show({"back"}, "x"), tint({"dome"}, {1, 1, 1}, "x")});
    // Value i belongs to rule i. The false hides dome and hand, the two colours make one entry
    // each, the true changes nothing, and the missing value leaves the last tint out. The hand
    // keeps its recolour entry although it is hidden.
    const StateValues values{FormulaValue::boolean(false), FormulaValue::color({9, 9, 9}),
                             FormulaValue::color({255, 0, 0}), FormulaValue::boolean(true), std::nullopt};
    const StateChanges changes = state_changes(m, values);
    EXPECT_EQ(changes.hidden_ids, (std::vector<std::string>{"dome", "hand"}));
    ASSERT_EQ(changes.entries.size(), 2u);
    EXPECT_EQ(changes.entries[0].ids, std::vector<std::string>{"back"});
    const auto* f = std::get_if<core::svg::RecolorFill>(&changes.entries[0].action);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->color, (Rgb{9, 9, 9}));
    const auto* t = std::get_if<core::svg::RecolorTint>(&changes.entries[1].action);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->from, (Rgb{0, 255, 0}));
    // The old colour comes from the rule, the new one from the value.
    EXPECT_EQ(t->to, (Rgb{255, 0, 0}));
}

// Numbers compare as floating point does: 0.0 equals -0.0, and NaN does not equal itself. Kinds
// must match too, so the text "#010203" is not the colour it spells.
TEST(ValuesEqual, SameKindAndPayload) {
    using V = std::optional<FormulaValue>;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        V a;
        V b;
        bool equal;
    } cases[] = {
        {std::nullopt, std::nullopt, true},
        {std::nullopt, FormulaValue::boolean(false), false},
        {FormulaValue::boolean(true), FormulaValue::boolean(true), true},
        {FormulaValue::boolean(true), FormulaValue::number(1), false},
        {FormulaValue::color({1, 2, 3}), FormulaValue::color({1, 2, 3}), true},
        {FormulaValue::color({1, 2, 3}), FormulaValue::color({1, 2, 4}), false},
        {FormulaValue::number(0.0), FormulaValue::number(-0.0), true},
        {FormulaValue::number(nan), FormulaValue::number(nan), false},
        {FormulaValue::text("a"), FormulaValue::text("a"), true},
        {FormulaValue::text("#010203"), FormulaValue::color({1, 2, 3}), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(values_equal({c.a}, {c.b}), c.equal);
        // Repeats each pair behind an equal first value, so a comparison that looked only at the
        // first entry would be caught.
        EXPECT_EQ(values_equal({FormulaValue::boolean(true), c.a}, {FormulaValue::boolean(true), c.b}), c.equal);
    }
}

TEST(LongestChangedFade, OnlyChangedRulesThatDeclareOne) {
    // Rule a fades for 300 ms, b declares no fade and c fades for 5000 ms. When a and b change,
    // the answer is 300, since c's longer fade belongs to a rule that kept its value. When only b
    // changes there is no fade.
    const ClockMetadata m = rules({show({"a"}, "x", 300), show({"b"}, "x"), show({"c"}, "x", 5000)});
    const auto t = FormulaValue::boolean(true);
    const auto f = FormulaValue::boolean(false);
    EXPECT_EQ(longest_changed_fade(m, {t, t, t}, {f, f, t}), Duration::from_millis(300));
    EXPECT_EQ(longest_changed_fade(m, {t, t, t}, {f, f, f}), Duration::from_millis(5000));
    EXPECT_EQ(longest_changed_fade(m, {t, t, t}, {t, f, t}), std::nullopt);
    // Going from no value to a value is a change as well.
    EXPECT_EQ(longest_changed_fade(m, {std::nullopt, t, t}, {t, t, t}), Duration::from_millis(300));
}

TEST(DropHiddenElements, KeepsOrderAndComparesIdsExactly) {
    // "Second" differs from "second" in case, so only the minute hand is dropped.
    const auto kept = drop_hidden_elements({rotate("hour"), rotate("minute"), rotate("second")}, {"minute", "Second"});
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].id, "hour");
    EXPECT_EQ(kept[1].id, "second");
}

// --- the check ---------------------------------------------------------------------

TEST(RefreshState, AFaceWithoutRulesIsStyledOnceAtNineTenths) {
    StyleState state = state_of(rules({}, std::nullopt, {rotate("hand")}));
    const auto first = refresh_state(state, at(9));
    const StyleUpdate* u = update_of(first);
    ASSERT_NE(u, nullptr);
    // The size used when the face gives none.
    EXPECT_EQ(u->size_fraction, 0.9f);
    EXPECT_EQ(u->fade, std::nullopt);
    // With nothing to hide or recolour, the drawing comes back byte for byte.
    EXPECT_EQ(u->svg_text, FACE);
    EXPECT_EQ(u->layer_texts.size(), 2u);
    ASSERT_EQ(u->elements.size(), 1u);
    // Hour and minute both differ from the first call, yet nothing in the style depends on them.
    EXPECT_TRUE(unchanged(refresh_state(state, at(21, 30))));
}

TEST(RefreshState, RulesThatIgnoreTheTimeAreNotEvaluatedAgain) {
    // Claims to read no variable and also succeeds without a time, so nothing marks the rule as
    // following the clock.
    auto scripted = std::make_shared<Scripted>([](auto) { return Result<FormulaValue>(FormulaValue::boolean(false)); },
                                               std::vector<std::string>{});
    StyleState state = state_of(rules({StateElement{{"dome"}, {"false", scripted}, std::nullopt, metadata::Show{}}}));
    ASSERT_NE(update_of(refresh_state(state, at(1))), nullptr);
    EXPECT_EQ(scripted->timed_evaluations(), 1);
    EXPECT_TRUE(unchanged(refresh_state(state, at(2))));
    EXPECT_TRUE(unchanged(refresh_state(state, at(3))));
    // Unchanged alone would also result from evaluating again and finding the same value; the
    // count shows that no second evaluation took place.
    EXPECT_EQ(scripted->timed_evaluations(), 1);
}

TEST(RefreshState, AShowTurningFalseHidesItsPartEverywhere) {
    StyleState state = state_of(rules({show({"hand"}, "$hour < 12")}, std::nullopt, {rotate("hand")}));
    const auto morning = refresh_state(state, at(11, 59, 59));
    ASSERT_NE(update_of(morning), nullptr);
    EXPECT_EQ(update_of(morning)->elements.size(), 1u);
    // The same time again gives equal values, so there is no new style.
    EXPECT_TRUE(unchanged(refresh_state(state, at(11, 59, 59))));

    // At 12:00:00 the rule turns false, one second after the last true. The moving element must go
    // along with the drawing, or a hidden hand would still be drawn.
    const auto noon = refresh_state(state, at(12));
    const StyleUpdate* u = update_of(noon);
    ASSERT_NE(u, nullptr);
    EXPECT_TRUE(u->elements.empty());
    ASSERT_EQ(u->layer_texts.size(), 1u);
    for (const auto& layer : u->layer_texts) {
        // An entry may be empty, so each is tested before it is searched.
        if (layer) {
            EXPECT_EQ(layer->find("id=\"hand\""), std::string::npos) << *layer;
        }
    }
    EXPECT_NE(u->layer_texts[0]->find("id=\"dome\""), std::string::npos);
}

TEST(RefreshState, AnOptionNamedHourStillLetsTheRuleFollowTheClock) {
    // The option's 3 satisfies "$hour < 12", so a rule frozen at the option's value would show the
    // dome all day. At 13 the time has to win and hide it.
    const Settings options{{"hour", OptionValue::number(3)}};
    StyleState state = state_of(rules({show({"dome"}, "$hour < 12", {}, options)}));
    ASSERT_NE(update_of(refresh_state(state, at(11))), nullptr);
    const auto afternoon = refresh_state(state, at(13));
    const StyleUpdate* u = update_of(afternoon);
    ASSERT_NE(u, nullptr) << "the rule froze at its first value";
    EXPECT_EQ(u->layer_texts[0]->find("id=\"dome\""), std::string::npos);
}

TEST(RefreshState, TheLongestFadeOfTheChangedRulesAppliesToTheStyle) {
    // At 8:30 both rules change, since 30 < 30 is false. Only the show rule declares a fade, and
    // its 300 ms covers the whole style, the new background colour included.
    StyleState state =
        state_of(rules({show({"dome"}, "$minute < 30", 300), fill({"back"}, "if($minute < 30, #000000, #202020)")}));
    ASSERT_NE(update_of(refresh_state(state, at(8, 0))), nullptr);
    const auto changed = refresh_state(state, at(8, 30));
    ASSERT_NE(update_of(changed), nullptr);
    EXPECT_EQ(update_of(changed)->fade, Duration::from_millis(300));
    EXPECT_NE(update_of(changed)->svg_text.find("#202020"), std::string::npos);
}

TEST(RefreshState, ASizeChangeAloneRestylesWithoutAFade) {
    // At 8:00 the size is 50 percent, at 8:10 it is 50 + 10 = 60. The show rule stays true, so its
    // 300 ms must not apply.
    StyleState state = state_of(rules({show({"dome"}, "true", 300)}, expr("50 + $minute")));
    ASSERT_NE(update_of(refresh_state(state, at(8, 0))), nullptr);
    const auto grown = refresh_state(state, at(8, 10));
    ASSERT_NE(update_of(grown), nullptr);
    EXPECT_EQ(update_of(grown)->size_fraction, 0.6f);
    EXPECT_EQ(update_of(grown)->fade, std::nullopt);
}

TEST(RefreshState, ANanSizeIsDrawnAtNineTenthsAndDoesNotRestyleEveryFrame) {
    // Gives NaN at every second while still reading the time, so it is evaluated on each call.
    // Because NaN never equals itself, comparing raw sizes would restyle each time; as no size at
    // all, the results are equal.
    StyleState state = state_of(sized(expr("$second * 0.0 / 0")));
    const auto first = refresh_state(state, at(8, 0, 0));
    ASSERT_NE(update_of(first), nullptr);
    EXPECT_EQ(update_of(first)->size_fraction, 0.9f);
    EXPECT_TRUE(unchanged(refresh_state(state, at(8, 0, 1))));
    EXPECT_TRUE(unchanged(refresh_state(state, at(8, 0, 2))));
}

TEST(RefreshState, ATintThatFailsKeepsTheColoursUntilItSucceeds) {
    // Before noon the formula gives the text "#12", which is no colour, so the tint has no value.
    // At 9 and 10 that is the same missing value twice, hence no restyle; at 12 the tint gets red
    // and replaces the green.
    StyleState state = state_of(rules({tint({"hand"}, {0, 255, 0}, "if($hour < 12, \"#12\", #ff0000)")}));
    const auto failing = refresh_state(state, at(9));
    ASSERT_NE(update_of(failing), nullptr);
    EXPECT_NE(update_of(failing)->svg_text.find("#00ff00"), std::string::npos);
    EXPECT_TRUE(unchanged(refresh_state(state, at(10))));
    const auto recoloured = refresh_state(state, at(12));
    ASSERT_NE(update_of(recoloured), nullptr);
    EXPECT_EQ(update_of(recoloured)->svg_text.find("#00ff00"), std::string::npos);
}

// A rule whose ids name nothing of the drawing, even when one is its own, warns
// as one that names a part too: on every restyle, never on a frame that keeps
// the style.
TEST(RefreshState, MissingRecolourTargetsAreReportedOnEachRestyle) {
    // The named raw-string delimiter is needed because a value ends in )" and would close a plain
    // raw string. The formulas say lt because a bare < is not allowed in an XML attribute. The
    // fill element itself carries the id gone, which must not pass for a part of the drawing.
    StyleState state{R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
  <g id="hand"><rect width="10" height="40" fill="#00ff00"/></g>
  <metadata><morvelant>
    <fill id="gone" value="if($minute lt 30, #ff0000, #0000ff)"/>
    <tint id="hand lost" from="#00ff00" value="#ff0000"/>
  </morvelant></metadata>
</svg>)svg",
                     rules({fill({"gone"}, "if($minute lt 30, #ff0000, #0000ff)"),
                            tint({"hand", "lost"}, {0, 255, 0}, "#ff0000")}),
                     std::nullopt};
    // In rule order; the tint names two ids, and hand exists, so only lost is reported.
    const std::vector<std::string> both{"Recolor target gone not found in the drawing",
                                        "Recolor target lost not found in the drawing"};
    log::Capture capture;
    ASSERT_NE(update_of(refresh_state(state, at(8, 0))), nullptr);
    EXPECT_EQ(capture.messages(), both);
    // Minute 10 still gives red, so the style is kept and the captured list does not grow.
    EXPECT_TRUE(unchanged(refresh_state(state, at(8, 10))));
    EXPECT_EQ(capture.messages(), both);
    // At minute 30 the fill turns blue. That restyles the face and repeats both warnings, making
    // four.
    ASSERT_NE(update_of(refresh_state(state, at(8, 30))), nullptr);
    std::vector<std::string> twice = both;
    twice.insert(twice.end(), both.begin(), both.end());
    EXPECT_EQ(capture.messages(), twice);
}

TEST(RefreshState, ARecolouringErrorIsReportedOnceForTheSameValues) {
    // Neither element is closed, so the drawing is not well-formed XML and cannot be restyled.
    StyleState state{"<svg xmlns=\"http://www.w3.org/2000/svg\"><g id=\"a\">",
                     rules({fill({"a"}, "if($hour < 12, #ff0000, #0000ff)")}), std::nullopt};
    const auto broken = refresh_state(state, at(9));
    ASSERT_FALSE(broken.ok());
    EXPECT_FALSE(broken.error().empty());
    // The values that failed are remembered: 10:00 gives the same red as 9:00, so the error is not
    // raised again. Unchanged therefore does not imply that an earlier style succeeded.
    EXPECT_TRUE(unchanged(refresh_state(state, at(10))));
    // Blue is a new value, so styling is tried again and fails again.
    EXPECT_FALSE(refresh_state(state, at(13)).ok());
}

}  // namespace
}  // namespace morvelant::core::renderer::svg
