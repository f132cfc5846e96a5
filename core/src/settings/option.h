#pragma once
// The vocabulary in which faces declare options and in which settings are valued:
// colours, hour formats, option kinds with their defaults, option table rows and
// option values, with the text forms shared by the registry, the command line,
// the dialog, the metadata parser and the formulas.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "color/color.h"

namespace morvelant::core::settings {

using color::Rgb;

enum class TimeFormat { Auto = 0, Hours12 = 1, Hours24 = 2 };

struct BooleanKind {
    bool default_value;
};
struct ColorKind {
    Rgb default_value;
};
struct TimeFormatKind {
    TimeFormat default_value;
};
struct NumberKind {
    std::int32_t default_value;
    std::int32_t min;
    std::int32_t max;
};
struct ChoiceItem {
    std::string_view value;
    std::string_view label;
};
struct ChoiceKind {
    std::string_view default_value;
    std::span<const ChoiceItem> choices;
};

// Variant order is the kinds' codes 0 to 4. Texts are static (constant tables).
using OptionKind = std::variant<BooleanKind, ColorKind, TimeFormatKind, NumberKind, ChoiceKind>;

struct OptionDef {
    OptionKind kind;
    std::string_view name;
    std::string_view label;
};

// The value of one option; variant order matches OptionKind.
class OptionValue {
public:
    enum class Kind { Boolean = 0, Color = 1, TimeFormat = 2, Number = 3, Choice = 4 };

    static OptionValue boolean(bool v) { return OptionValue(Data(std::in_place_type<bool>, v)); }
    static OptionValue color(Rgb v) { return OptionValue(Data(std::in_place_type<Rgb>, v)); }
    static OptionValue time_format(TimeFormat v) { return OptionValue(Data(std::in_place_type<TimeFormat>, v)); }
    static OptionValue number(std::int32_t v) { return OptionValue(Data(std::in_place_type<std::int32_t>, v)); }
    static OptionValue choice(std::string v) {
        return OptionValue(Data(std::in_place_type<std::string>, std::move(v)));
    }

    Kind kind() const;

    // Each gives nothing for a value of another kind.
    std::optional<bool> as_boolean() const;
    std::optional<Rgb> as_color() const;
    std::optional<TimeFormat> as_time_format() const;
    std::optional<std::int32_t> as_number() const;
    // Valid while the value lives and is unchanged.
    std::optional<std::string_view> as_choice() const;

    friend bool operator==(const OptionValue&, const OptionValue&) = default;

private:
    using Data = std::variant<bool, Rgb, TimeFormat, std::int32_t, std::string>;
    explicit OptionValue(Data d) : data_(std::move(d)) {}
    Data data_;
};

std::optional<Rgb> parse_hex_color(std::string_view text);
using color::format_hex_color;
std::optional<TimeFormat> parse_time_format(std::string_view text);
// "auto", "12", "24".
std::string_view format_time_format(TimeFormat f);
std::optional<std::int32_t> parse_int(std::string_view text);
std::optional<OptionValue> parse_option_value(const OptionKind& kind, std::string_view text);
std::string describe_kind(const OptionKind& kind);
OptionValue default_value(const OptionKind& kind);

// Debug texts used in warnings: Auto / Hours12 / Hours24; Color((0, 255, 0)), Number(-5), ...
std::string debug_text(TimeFormat f);
std::string debug_text(const OptionValue& v);

}  // namespace morvelant::core::settings
