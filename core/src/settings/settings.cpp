/*
 * Keeps option values by name and offers the steps that build the settings of a run, each
 * returning a whole new map. Overrides are read against an option table, laid over a base, and
 * gaps are filled with defaults. Filling belongs before resolve_auto_time_format, since a default
 * can itself be Auto. The typed getters answer nothing both for an absent name and for a value of
 * another kind.
 */
#include "settings/settings.h"

#include "log/log.h"
#include "settings/system_time_format.h"

namespace morvelant::core::settings {

namespace {
constexpr std::string_view TARGET = "morvelant_core::settings";
}

Settings::Settings(std::initializer_list<std::pair<std::string, OptionValue>> entries) {
    for (const auto& [name, value] : entries) set(name, value);
}

const OptionValue* Settings::find(std::string_view name) const {
    // The map's transparent comparison lets a string_view be looked up without building a string.
    auto it = entries_.find(name);
    return it == entries_.end() ? nullptr : &it->second;
}

std::optional<OptionValue> Settings::get(std::string_view name) const {
    if (auto* v = find(name)) return *v;
    return std::nullopt;
}

void Settings::set(std::string name, OptionValue value) {
    // Replaces an existing entry, which is what makes the last value win in the constructor, in
    // repeated overrides and in merging.
    entries_.insert_or_assign(std::move(name), std::move(value));
}

std::optional<bool> Settings::get_boolean(std::string_view name) const {
    auto* v = find(name);
    return v ? v->as_boolean() : std::nullopt;
}
std::optional<Rgb> Settings::get_color(std::string_view name) const {
    auto* v = find(name);
    return v ? v->as_color() : std::nullopt;
}
std::optional<TimeFormat> Settings::get_time_format(std::string_view name) const {
    auto* v = find(name);
    return v ? v->as_time_format() : std::nullopt;
}
std::optional<std::int32_t> Settings::get_number(std::string_view name) const {
    auto* v = find(name);
    return v ? v->as_number() : std::nullopt;
}
std::optional<std::string_view> Settings::get_choice(std::string_view name) const {
    auto* v = find(name);
    return v ? v->as_choice() : std::nullopt;
}

Settings parse_overrides(std::span<const std::string> arguments, OptionTable definitions) {
    Settings result;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        if (arg.size() < 2 || !arg.starts_with("--")) continue;
        const std::string_view name = std::string_view(arg).substr(2);
        const OptionDef* def = nullptr;
        for (const auto& d : definitions) {
            if (d.name == name) {
                def = &d;
                break;
            }
        }
        // An unknown option is passed over without a warning, and the argument after it is
        // examined in its own right.
        if (!def) continue;
        // The value is consumed even when it is bad, so it never starts another override.
        const bool has_value = i + 1 < arguments.size();
        std::optional<OptionValue> value;
        if (has_value) {
            ++i;
            value = parse_option_value(def->kind, arguments[i]);
        }
        // A missing value and an unusable one both end here; a good value from an earlier repeat
        // of the option stays.
        if (!value) {
            log::warn(TARGET, "{} needs {}", arg, describe_kind(def->kind));
            continue;
        }
        result.set(std::string(def->name), std::move(*value));
    }
    return result;
}

Settings merge_settings(Settings base, Settings overrides) {
    for (const auto& [name, value] : overrides) base.set(name, value);
    return base;
}

Settings fill_defaults(Settings settings, OptionTable definitions) {
    for (const auto& d : definitions) {
        // Only absence counts: an entry holding a value of another kind is left alone and gets no
        // default.
        if (!settings.get(d.name)) settings.set(std::string(d.name), default_value(d.kind));
    }
    return settings;
}

Settings resolve_auto_time_format(Settings settings) {
    Settings result;
    for (const auto& [name, value] : settings) {
        // For other kinds the optional is empty and so unequal to Auto, which sends them to the
        // plain copy below.
        if (value.as_time_format() == TimeFormat::Auto) {
            result.set(name, OptionValue::time_format(system::system_time_format()));
        } else {
            result.set(name, value);
        }
    }
    return result;
}

}  // namespace morvelant::core::settings
