#pragma once
// Reads a face's SVG text and the user's settings into the face's ClockMetadata:
// options resolved against the settings, every formula compiled and tried at
// midnight, markers measured and moving parts put in document order. Errors in
// the declarations are collected into one report.

#include <string_view>

#include "metadata/records.h"
#include "settings/settings.h"
#include "util/result.h"

namespace morvelant::core::metadata {

Result<ClockMetadata> parse_metadata(std::string_view text, const settings::Settings& settings);

}  // namespace morvelant::core::metadata
