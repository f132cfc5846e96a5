#pragma once
// A face's option declarations and their resolution against the user's settings:
// the option values that the face's formulas see, and no others.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/option.h"
#include "settings/settings.h"
#include "svg/xml/document.h"
#include "util/result.h"

namespace morvelant::core::metadata {

using OptionDeclaration = std::pair<std::string, settings::OptionValue>;

// A face of thousands of broken declarations would otherwise give a report of
// megabytes, which no one reads past its first screens.
inline constexpr std::size_t MAX_REPORTED_ERRORS = 100;

// "Errors in the clock metadata:" and the errors one per line, at most
// MAX_REPORTED_ERRORS of them, then a line with how many more there were.
std::string error_report(const std::vector<std::string>& errors);

// The `option` children of the description elements, in document order; or the
// error report of every refused one.
Result<std::vector<OptionDeclaration>> collect_options(const svg::Document& doc,
                                                       const std::vector<std::size_t>& descriptions);

// The user's value where it fits the declared kind, else the declared one (with a warning).
settings::OptionValue apply_settings(std::string_view name, const settings::OptionValue& declared,
                                     const settings::Settings& user);

// Each declaration resolved in order; a name declared twice keeps the later one.
settings::Settings resolve_options(const std::vector<OptionDeclaration>& declarations, const settings::Settings& user);

}  // namespace morvelant::core::metadata
