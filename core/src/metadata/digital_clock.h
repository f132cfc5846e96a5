#pragma once
// A `digital-clock` declaration turned into ordinary records: one frame sequence
// per digit part with formulas written here, and a show rule for an am/pm part.

#include <cstddef>

#include "metadata/records.h"
#include "settings/settings.h"
#include "svg/xml/document.h"
#include "util/result.h"

namespace morvelant::core::metadata {

enum class DigitalClockPart { Hour1 = 0, Hour2 = 1, Minute1 = 2, Minute2 = 3, Second1 = 4, Second2 = 5, AmPm = 6 };

// Appends the records of the `digital-clock` element `node` to `out`, or gives one
// error text (the part errors joined by ", ") and appends nothing.
Status expand_digital_clock(const svg::Document& doc, std::size_t node, const settings::Settings& options,
                            ClockMetadata& out);

}  // namespace morvelant::core::metadata
