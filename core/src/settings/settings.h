#pragma once
// The settings of one face as a map from option name to value, and the steps that
// build the settings of a run: command-line overrides, merging, defaults and the
// system's hour format in place of "auto".

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/option.h"

namespace morvelant::core::settings {

class Settings {
public:
    using Map = std::map<std::string, OptionValue, std::less<>>;

    Settings() = default;
    // A repeated name keeps the value that comes last.
    Settings(std::initializer_list<std::pair<std::string, OptionValue>> entries);

    std::optional<OptionValue> get(std::string_view name) const;
    void set(std::string name, OptionValue value);

    std::optional<bool> get_boolean(std::string_view name) const;
    std::optional<Rgb> get_color(std::string_view name) const;
    std::optional<TimeFormat> get_time_format(std::string_view name) const;
    std::optional<std::int32_t> get_number(std::string_view name) const;
    // Valid while the map is unchanged.
    std::optional<std::string_view> get_choice(std::string_view name) const;

    // In name order (byte order).
    Map::const_iterator begin() const { return entries_.begin(); }
    Map::const_iterator end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    friend bool operator==(const Settings&, const Settings&) = default;

private:
    const OptionValue* find(std::string_view name) const;
    Map entries_;
};

using OptionTable = std::span<const OptionDef>;

// `arguments` are all command-line arguments after the program's name.
Settings parse_overrides(std::span<const std::string> arguments, OptionTable definitions);
Settings merge_settings(Settings base, Settings overrides);
Settings fill_defaults(Settings settings, OptionTable definitions);
Settings resolve_auto_time_format(Settings settings);

}  // namespace morvelant::core::settings
