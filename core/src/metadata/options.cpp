/*
 * Reads the option declarations of a face and settles each against the user's settings.
 * collect_options turns the option children into names and values, or gathers the refusals into
 * one error_report. resolve_options then walks the declarations and lets apply_settings choose
 * between the two values, with user_value_replaces judging by kind alone. Names the face does not
 * declare are not looked up, so they do not reach the result. A setting that does not fit is
 * logged and is no error.
 */
#include "metadata/options.h"

#include <fmt/format.h>

#include <algorithm>

#include "log/log.h"
#include "metadata/attributes.h"

namespace morvelant::core::metadata {

std::string error_report(const std::vector<std::string>& errors) {
    // Caps the end iterator as well as the text. With 130 errors 100 are listed and the last line
    // counts 30 more.
    const std::size_t shown = std::min(errors.size(), MAX_REPORTED_ERRORS);
    std::string report =
        fmt::format("Errors in the clock metadata:\n{}",
                    fmt::join(errors.begin(), errors.begin() + static_cast<std::ptrdiff_t>(shown), "\n"));
    if (errors.size() > shown) {
        report += fmt::format("\n... and {} more errors, not listed", errors.size() - shown);
    }
    return report;
}

namespace {

using settings::OptionValue;
using settings::Settings;

constexpr std::string_view LOG_TARGET = "morvelant_core::metadata::parser";

Result<OptionDeclaration> parse_option(const svg::Node& node) {
    const auto name = attribute(node, "name");
    if (!name) {
        return Err{"<option> has no name"};
    }
    const auto value = attribute(node, "value");
    if (!value) {
        return Err{fmt::format("<option name=\"{}\"> has no value", *name)};
    }
    TRY_ASSIGN(OptionValue parsed, parse_option_value_text(*name, *value));
    return OptionDeclaration{std::string(*name), std::move(parsed)};
}

// A user's choice goes over a declaration of any kind, while a user's number is taken just where a
// number is declared. A time format is measured against Number, not against its own kind.
bool user_value_replaces(const OptionValue& user, const OptionValue& declared) {
    using Kind = OptionValue::Kind;
    switch (user.kind()) {
    case Kind::Choice: return true;
    case Kind::TimeFormat:
        // Auto never gets here.
        return declared.kind() == Kind::Number;
    default: return user.kind() == declared.kind();
    }
}

}  // namespace

Result<std::vector<OptionDeclaration>> collect_options(const svg::Document& doc,
                                                       const std::vector<std::size_t>& descriptions) {
    std::vector<OptionDeclaration> declarations;
    std::vector<std::string> errors;
    for (const std::size_t d : descriptions) {
        for (const std::size_t child : doc.nodes[d].children) {
            const svg::Node& node = doc.nodes[child];
            if (!node.is_element() || node.local_name != "option") {
                continue;
            }
            // A refused option does not end the loop, so the report covers those after it too.
            auto option = parse_option(node);
            if (option) {
                declarations.push_back(std::move(*option));
            } else {
                errors.push_back(std::move(option).error());
            }
        }
    }
    if (!errors.empty()) {
        return Err{error_report(errors)};
    }
    return declarations;
}

OptionValue apply_settings(std::string_view name, const OptionValue& declared, const Settings& user) {
    const auto value = user.get(name);
    if (!value) {
        return declared;
    }
    // Tested before the kinds are compared, because a time format passes for a declared number and
    // auto would get through with it.
    if (value->as_time_format() == settings::TimeFormat::Auto) {
        log::warn(LOG_TARGET, "Setting {} = auto ignored: the settings give the time format of the system in its place",
                  name);
        return declared;
    }
    if (user_value_replaces(*value, declared)) {
        return *value;
    }
    log::warn(LOG_TARGET, "Setting {} = {} ignored: the clock declares it as {}", name, settings::debug_text(*value),
              settings::debug_text(declared));
    return declared;
}

Settings resolve_options(const std::vector<OptionDeclaration>& declarations, const Settings& user) {
    Settings options;
    for (const auto& [name, declared] : declarations) {
        options.set(name, apply_settings(name, declared, user));
    }
    return options;
}

}  // namespace morvelant::core::metadata
