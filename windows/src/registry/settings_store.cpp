/*
 * Loads and saves one face's options as values of a single registry key, walking the option table
 * in both directions. Loading decodes each raw value by the kind the table declares and leaves out
 * what is missing, undecodable or out of range. Saving encodes by the value's own kind and deletes
 * the options that have no value, so a later load finds them absent too. The two encodings must
 * stay in step: a DWORD for booleans and numbers, text for the others.
 */
#include "registry/settings_store.h"

#include <fmt/format.h>

#include <type_traits>
#include <variant>

#include "log/log.h"

namespace morvelant::windows::registry {
namespace {

namespace settings = core::settings;

constexpr std::string_view LOG_TARGET = "morvelant_windows";

std::string key_path(std::string_view face_name) { return fmt::format("Software\\Morvelant\\{}", face_name); }

// Codes that mean absence rather than failure. load_settings stays silent on them and
// save_settings takes them as a finished delete, so a code added here quiets both.
bool is_not_found(const OsError& e) {
    return e.is(WinError::FileNotFound) || e.is(WinError::PathNotFound) || e.is(WinError::InvalidDrive) ||
           e.is(WinError::BadNetpath) || e.is(WinError::BadNetName);
}

std::optional<settings::OptionValue> read_setting(const RegistryKey& key, const settings::OptionDef& def) {
    auto raw = query_value(key, def.name);
    if (!raw) return std::nullopt;
    return std::visit(
        [&](const auto& kind) -> std::optional<settings::OptionValue> {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, settings::BooleanKind> || std::is_same_v<Kind, settings::NumberKind>) {
                auto bits = value_to_dword(*raw);
                if (!bits) return std::nullopt;
                if constexpr (std::is_same_v<Kind, settings::BooleanKind>) {
                    return settings::OptionValue::boolean(*bits != 0);
                } else {
                    // The DWORD carries the sign in two's complement: write_setting stores -5 as
                    // 0xFFFFFFFB and this cast gives -5 back. A range check on the unsigned bits
                    // would see 4294967291 instead.
                    const auto number = static_cast<std::int32_t>(*bits);
                    // Both bounds are allowed. A number outside them is dropped, not clamped: with
                    // 0 to 23, a stored 24 counts as absent.
                    if (number < kind.min || number > kind.max) return std::nullopt;
                    return settings::OptionValue::number(number);
                }
            } else {
                auto text = value_to_text(*raw);
                if (!text) return std::nullopt;
                if constexpr (std::is_same_v<Kind, settings::ColorKind>) {
                    if (auto c = settings::parse_hex_color(*text)) return settings::OptionValue::color(*c);
                    return std::nullopt;
                } else if constexpr (std::is_same_v<Kind, settings::TimeFormatKind>) {
                    if (auto f = settings::parse_time_format(*text)) return settings::OptionValue::time_format(*f);
                    return std::nullopt;
                } else {
                    return settings::parse_option_value(def.kind, *text);
                }
            }
        },
        def.kind);
}

RegResult<void> write_setting(const RegistryKey& key, std::string_view name, const settings::OptionValue& value) {
    switch (value.kind()) {
    case settings::OptionValue::Kind::Boolean: return set_dword_value(key, name, *value.as_boolean() ? 1 : 0);
    case settings::OptionValue::Kind::Number:
        return set_dword_value(key, name, static_cast<std::uint32_t>(*value.as_number()));
    case settings::OptionValue::Kind::Color:
        return set_string_value(key, name, settings::format_hex_color(*value.as_color()));
    case settings::OptionValue::Kind::TimeFormat:
        return set_string_value(key, name, settings::format_time_format(*value.as_time_format()));
    case settings::OptionValue::Kind::Choice: return set_string_value(key, name, *value.as_choice());
    }
    return {};
}

}  // namespace

settings::Settings load_settings(std::string_view face_name, settings::OptionTable table) {
    auto key = open_key(RegistryKey::current_user(), key_path(face_name), 0, KeyAccess::Read);
    if (!key) {
        // No stored settings is the usual first run; a store that is there but
        // cannot be read is worth one line.
        if (!is_not_found(key.error())) {
            log::warn(LOG_TARGET, "Cannot read the stored settings, using the defaults: {}", to_text(key.error()));
        }
        return {};
    }
    settings::Settings result;
    for (const auto& def : table) {
        // A value that cannot be used only leaves its own name unset; the remaining options still
        // load.
        if (auto value = read_setting(*key, def)) result.set(std::string(def.name), std::move(*value));
    }
    return result;
}

RegResult<void> save_settings(std::string_view face_name, settings::OptionTable table,
                              const settings::Settings& settings) {
    // Opens the key or creates it when missing. The loop both sets and deletes values, so read
    // access would not do.
    TRY_ASSIGN(auto created,
               create_key(RegistryKey::current_user(), key_path(face_name), OPTION_NON_VOLATILE, KeyAccess::AllAccess));
    for (const auto& def : table) {
        if (auto value = settings.get(def.name)) {
            TRY(write_setting(created.key, def.name, *value));
            continue;
        }
        // An old value left behind would come back at the next load.
        auto removed = delete_value(created.key, def.name);
        // A value that was never there is already in the wanted state; other errors end the save.
        if (!removed && !is_not_found(removed.error())) return removed;
    }
    return {};
}

}  // namespace morvelant::windows::registry
