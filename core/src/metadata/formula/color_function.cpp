/*
 * Runs the colour functions: the name fixes how many colours the argument tuple starts with, those
 * are parsed from their hex texts, and the share after them goes with them into the blend, whose
 * result is written as a hex text again. An unknown name gives UnknownFunction, which sends
 * apply_function on to the built-ins; a bad argument gives a message and ends the call.
 */
#include "metadata/formula/color_function.h"

#include <array>

#include "color/color.h"
#include "settings/option.h"

namespace morvelant::core::metadata::formula {

Result<Value, FormulaError> call_color_function(std::string_view name, const Value& argument) {
    color::ColorFunction function;
    std::size_t colors = 1;
    std::string_view usage;
    if (name == "mix") {
        function = color::ColorFunction::Mix;
        colors = 2;
        usage = "mix(color, color, share)";
    } else if (name == "darken") {
        function = color::ColorFunction::Darken;
        usage = "darken(color, share)";
    } else if (name == "lighten") {
        function = color::ColorFunction::Lighten;
        usage = "lighten(color, share)";
    } else {
        return Err{FormulaError::unknown_function(std::string(name))};
    }

    const auto usage_error = [&] { return FormulaError::message("write " + std::string(usage)); };
    const Value::Tuple* items = argument.as_tuple();
    // The share is the extra item: mix needs 3 items, darken and lighten 2.
    if (!items || items->size() != colors + 1) return Err{usage_error()};
    std::array<color::Rgb, 2> rgb{};
    for (std::size_t i = 0; i < colors; ++i) {
        const std::string* text = (*items)[i].as_string();
        std::optional<color::Rgb> parsed;
        // An item that is not a text leaves `parsed` empty and so gets the same error as a
        // malformed colour.
        if (text) parsed = settings::parse_hex_color(*text);
        if (!parsed) return Err{usage_error()};
        rgb[i] = *parsed;
    }
    const Value& share = (*items)[colors];
    if (!share.is_number()) return Err{usage_error()};
    return Value::string(color::format_hex_color(color::blend_color(function, rgb.data(), share.number())));
}

}  // namespace morvelant::core::metadata::formula
