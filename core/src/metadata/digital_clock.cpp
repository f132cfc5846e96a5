/*
 * Expands a digital clock element into ordinary clock elements, one sprite per child part, each
 * with a formula that picks its frame. The clock's format is checked first and becomes a condition
 * text, from which the hour formula is built; read_part() then compiles these for each child.
 * Results gather in an Expansion and reach the caller's metadata only if no part failed.
 */
#include "metadata/digital_clock.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/attributes.h"

namespace morvelant::core::metadata {

namespace {

std::optional<DigitalClockPart> part_of(std::string_view name) {
    if (name == "hour1") return DigitalClockPart::Hour1;
    if (name == "hour2") return DigitalClockPart::Hour2;
    if (name == "minute1") return DigitalClockPart::Minute1;
    if (name == "minute2") return DigitalClockPart::Minute2;
    if (name == "second1") return DigitalClockPart::Second1;
    if (name == "second2") return DigitalClockPart::Second2;
    if (name == "ampm") return DigitalClockPart::AmPm;
    return std::nullopt;
}

// The hour formula arrives as a complete if(...) call, so the operator appended here applies to
// its whole result. At 17 hours in 24-hour format, Hour2 works out 17 % 10, which is 7.
std::string frame_formula(DigitalClockPart part, const std::string& hour_formula) {
    switch (part) {
    case DigitalClockPart::Hour1: return fmt::format("{} / 10", hour_formula);
    case DigitalClockPart::Hour2: return fmt::format("{} % 10", hour_formula);
    case DigitalClockPart::Minute1: return "$minute / 10";
    case DigitalClockPart::Minute2: return "$minute % 10";
    case DigitalClockPart::Second1: return "$second / 10";
    case DigitalClockPart::Second2: return "$second % 10";
    case DigitalClockPart::AmPm: return "$hour / 12";
    }
    return {};
}

struct Expansion {
    std::vector<ClockElement> elements;
    std::vector<StateElement> states;
};

// Appends to `out` only after the checks and compilations have succeeded, so a failed part leaves
// nothing behind.
Status read_part(const svg::Node& node, const std::string& hour_formula, const std::string& condition,
                 const std::optional<Duration>& clock_fade, const settings::Settings& options, Expansion& out) {
    const auto part = part_of(node.local_name);
    if (!part) {
        return Err{"unknown part"};
    }
    TRY_ASSIGN(std::vector<std::string> ids, parse_id_list(node));
    // parse_id_list() never succeeds with an empty list, so front() below is valid.
    if (ids.size() > 1) {
        return Err{"it is one group, id names several"};
    }
    const auto at = attribute(node, "at");
    // Concerns the part's own fade only; a fade inherited from the clock is accepted without `at`.
    if (attribute(node, "fade") && !at) {
        return Err{"fade needs at"};
    }
    TRY_ASSIGN(std::string glyphs, parse_glyphs(node));
    TRY_ASSIGN(const std::optional<Duration> own_fade, parse_fade(node));
    // The part's own fade wins even when it is 0, so "0" switches off a fade set on the clock.
    const std::optional<Duration> fade = own_fade.has_value() ? own_fade : clock_fade;

    TRY_ASSIGN(ValueExpression value, formula::compile_checked(frame_formula(*part, hour_formula), options));
    std::optional<ValueExpression> shown;
    // Only the AM/PM part gets a visibility state: it shows while the format gives 12. The other
    // parts are always expanded without one.
    if (*part == DigitalClockPart::AmPm) {
        TRY_ASSIGN(shown, formula::compile_checked(condition, options));
    }

    std::string id = std::move(ids.front());
    std::optional<GlyphPlacement> placement;
    if (at) {
        // Copies `glyphs`, because the sprite below takes the original by move.
        placement = GlyphPlacement{glyphs, std::string(*at), std::nullopt, fade};
    }
    // `id` is copied here since the state below may still need it.
    out.elements.push_back(ClockElement{id, Sprite{std::move(value), std::move(glyphs), std::move(placement)}});
    if (shown) {
        out.states.push_back(StateElement{{std::move(id)}, std::move(*shown), fade, Show{}});
    }
    return {};
}

}  // namespace

Status expand_digital_clock(const svg::Document& doc, std::size_t node, const settings::Settings& options,
                            ClockMetadata& out) {
    const svg::Node& clock = doc.nodes[node];
    const std::string format_text(attribute(clock, "format").value_or("24"));
    TRY_ASSIGN(const formula::TriedFormula format, formula::compile_tried(format_text, options));
    const auto hours = as_number(format.at_midnight);
    // Judges the value the format gives at midnight, and accepts exactly 12 or 24.
    if (!hours || !(*hours == 12 || *hours == 24)) {
        return Err{fmt::format("format '{}' must give 12 or 24", format_text)};
    }
    // The parentheses keep operators inside the format from mixing with "==". Format "12" gives
    // "(12) == 12" and the hour formula "if((12) == 12, $hour12, $hour)".
    const std::string condition = fmt::format("({}) == 12", format_text);
    const std::string hour_formula = fmt::format("if({}, $hour12, $hour)", condition);

    TRY_ASSIGN(const std::optional<Duration> clock_fade, parse_fade(clock));

    Expansion expansion;
    std::vector<std::string> errors;
    for (const std::size_t child : clock.children) {
        const svg::Node& part = doc.nodes[child];
        if (!part.is_element()) {
            continue;
        }
        if (Status read = read_part(part, hour_formula, condition, clock_fade, options, expansion); !read) {
            // Collects the failures of all parts, so that one message reports them together.
            errors.push_back(fmt::format("{}: {}", start_tag_text(part), read.error()));
        }
    }
    if (!errors.empty()) {
        return Err{fmt::format("{}", fmt::join(errors, ", "))};
    }
    // Runs only when no part failed, so an error leaves `out` as it was.
    for (auto& e : expansion.elements) {
        out.elements.push_back(std::move(e));
    }
    for (auto& s : expansion.states) {
        out.states.push_back(std::move(s));
    }
    return {};
}

}  // namespace morvelant::core::metadata
