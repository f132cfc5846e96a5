/*
 * Converts option values from and to text and reads the defaults out of option kinds. Most
 * functions visit a variant with one lambda per alternative. Text enters through
 * parse_option_value, which picks the parser by the option's kind and answers nothing when the
 * text does not fit; the typed getters likewise answer nothing for a value of another kind. The
 * debug texts ask kind() first and then call the one getter that matches it.
 */
#include "settings/option.h"

#include <fmt/format.h>

#include "util/numbers.h"
#include "util/text.h"

namespace morvelant::core::settings {

namespace {

// Joins several lambdas into one callable by inheriting their call operators, so std::visit picks
// the lambda whose parameter fits the alternative held.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Lets the template arguments be deduced from the lambdas in braces, whose types cannot be written
// out.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

OptionValue::Kind OptionValue::kind() const {
    // A bool would also convert to int32_t, but the exact match wins: true gives Boolean, not
    // Number.
    return std::visit(Overloaded{
                          [](bool) { return Kind::Boolean; },
                          [](const Rgb&) { return Kind::Color; },
                          [](TimeFormat) { return Kind::TimeFormat; },
                          [](std::int32_t) { return Kind::Number; },
                          [](const std::string&) { return Kind::Choice; },
                      },
                      data_);
}

std::optional<bool> OptionValue::as_boolean() const {
    // get_if gives a null pointer for another alternative instead of throwing, which becomes the
    // empty answer here and in the getters below.
    if (auto* v = std::get_if<bool>(&data_)) return *v;
    return std::nullopt;
}
std::optional<Rgb> OptionValue::as_color() const {
    if (auto* v = std::get_if<Rgb>(&data_)) return *v;
    return std::nullopt;
}
std::optional<TimeFormat> OptionValue::as_time_format() const {
    if (auto* v = std::get_if<TimeFormat>(&data_)) return *v;
    return std::nullopt;
}
std::optional<std::int32_t> OptionValue::as_number() const {
    if (auto* v = std::get_if<std::int32_t>(&data_)) return *v;
    return std::nullopt;
}
std::optional<std::string_view> OptionValue::as_choice() const {
    // The view points into the string held by this value. Taken from a temporary, such as the copy
    // Settings::get returns, it would dangle once that copy is gone.
    if (auto* v = std::get_if<std::string>(&data_)) return std::string_view(*v);
    return std::nullopt;
}

std::optional<Rgb> parse_hex_color(std::string_view text) {
    // Space around the text goes first, then every leading '#', so "ff8000", "#ff8000" and
    // "##ff8000" read alike.
    std::string_view s = text::trim(text);
    while (!s.empty() && s.front() == '#') s.remove_prefix(1);
    // Short forms such as "#fff" are refused, and the loop below can index six characters without
    // a further check.
    if (s.size() != 6) return std::nullopt;
    int d[6];
    for (int i = 0; i < 6; ++i) {
        d[i] = numbers::hex_digit_value(s[static_cast<std::size_t>(i)]);
        // A negative digit value marks a character that is not a hex digit; one such character
        // refuses the whole text.
        if (d[i] < 0) return std::nullopt;
    }
    // Each pair of digits makes one channel, high digit first: "ff8000" gives 15 * 16 + 15 = 255,
    // 8 * 16 + 0 = 128 and 0. The largest pair is 255, so the casts lose nothing.
    return Rgb{static_cast<std::uint8_t>(d[0] * 16 + d[1]), static_cast<std::uint8_t>(d[2] * 16 + d[3]),
               static_cast<std::uint8_t>(d[4] * 16 + d[5])};
}

std::optional<TimeFormat> parse_time_format(std::string_view text) {
    const std::string_view s = text::trim(text);
    // The comparison is exact after trimming: "Auto" with a capital gives nothing.
    if (s == "auto") return TimeFormat::Auto;
    if (s == "12") return TimeFormat::Hours12;
    if (s == "24") return TimeFormat::Hours24;
    return std::nullopt;
}

std::string_view format_time_format(TimeFormat f) {
    switch (f) {
    case TimeFormat::Auto: return "auto";
    case TimeFormat::Hours12: return "12";
    case TimeFormat::Hours24: return "24";
    }
    // Reached only by a value outside the three enumerators, for instance one cast from another
    // number.
    return "auto";
}

std::optional<std::int32_t> parse_int(std::string_view text) { return numbers::parse_i32(text::trim(text)); }

std::optional<OptionValue> parse_option_value(const OptionKind& kind, std::string_view text) {
    return std::visit(Overloaded{
                          [&](const BooleanKind&) -> std::optional<OptionValue> {
                              // Compared as given, while the other kinds trim first: " true" with
                              // a leading space gives nothing, yet " 12" can still be a number.
                              if (text == "true") return OptionValue::boolean(true);
                              if (text == "false") return OptionValue::boolean(false);
                              return std::nullopt;
                          },
                          [&](const ColorKind&) -> std::optional<OptionValue> {
                              if (auto c = parse_hex_color(text)) return OptionValue::color(*c);
                              return std::nullopt;
                          },
                          [&](const TimeFormatKind&) -> std::optional<OptionValue> {
                              if (auto f = parse_time_format(text)) return OptionValue::time_format(*f);
                              return std::nullopt;
                          },
                          [&](const NumberKind& k) -> std::optional<OptionValue> {
                              auto n = parse_int(text);
                              // Both bounds belong to the range, and a number outside it is
                              // refused, not clamped: with 1 to 10, "10" passes and "11" gives
                              // nothing.
                              if (!n || *n < k.min || *n > k.max) return std::nullopt;
                              return OptionValue::number(*n);
                          },
                          [&](const ChoiceKind& k) -> std::optional<OptionValue> {
                              const std::string_view t = text::trim(text);
                              for (const auto& item : k.choices) {
                                  // Matched against the choice's value, not its label, and copied
                                  // into a string of its own, so the result does not depend on the
                                  // input text.
                                  if (item.value == t) return OptionValue::choice(std::string(item.value));
                              }
                              return std::nullopt;
                          },
                      },
                      kind);
}

// The wording completes the warning in parse_overrides: "--name needs a whole number from 1 to
// 10".
std::string describe_kind(const OptionKind& kind) {
    return std::visit(Overloaded{
                          [](const BooleanKind&) -> std::string { return "true or false"; },
                          [](const ColorKind&) -> std::string { return "a color like #rrggbb"; },
                          [](const TimeFormatKind&) -> std::string { return "auto, 12 or 24"; },
                          [](const NumberKind& k) -> std::string {
                              return fmt::format("a whole number from {} to {}", k.min, k.max);
                          },
                          [](const ChoiceKind& k) -> std::string {
                              std::string out = "one of ";
                              for (std::size_t i = 0; i < k.choices.size(); ++i) {
                                  // The separator goes before each item but the first, so two
                                  // choices a and b read "one of a, b" with no trailing comma.
                                  if (i > 0) out += ", ";
                                  out += k.choices[i].value;
                              }
                              return out;
                          },
                      },
                      kind);
}

OptionValue default_value(const OptionKind& kind) {
    // Defaults are taken as declared: a number is not held against its range here, nor a choice
    // against its list.
    return std::visit(Overloaded{
                          [](const BooleanKind& k) { return OptionValue::boolean(k.default_value); },
                          [](const ColorKind& k) { return OptionValue::color(k.default_value); },
                          [](const TimeFormatKind& k) { return OptionValue::time_format(k.default_value); },
                          [](const NumberKind& k) { return OptionValue::number(k.default_value); },
                          [](const ChoiceKind& k) { return OptionValue::choice(std::string(k.default_value)); },
                      },
                      kind);
}

std::string debug_text(TimeFormat f) {
    switch (f) {
    case TimeFormat::Auto: return "Auto";
    case TimeFormat::Hours12: return "Hours12";
    case TimeFormat::Hours24: return "Hours24";
    }
    return "Auto";
}

std::string debug_text(const OptionValue& v) {
    switch (v.kind()) {
    // Dereferencing the optional relies on kind() having named the alternative that the getter
    // reads; a case paired with another getter would dereference an empty optional.
    case OptionValue::Kind::Boolean: return fmt::format("Boolean({})", *v.as_boolean());
    case OptionValue::Kind::Color: {
        const Rgb c = *v.as_color();
        return fmt::format("Color(({}, {}, {}))", c.r, c.g, c.b);
    }
    case OptionValue::Kind::TimeFormat: return fmt::format("TimeFormat({})", debug_text(*v.as_time_format()));
    case OptionValue::Kind::Number: return fmt::format("Number({})", *v.as_number());
    case OptionValue::Kind::Choice: return fmt::format("Choice({})", text::debug_quoted(*v.as_choice()));
    }
    return {};
}

}  // namespace morvelant::core::settings
