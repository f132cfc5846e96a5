/*
 * Changes the case of a UTF-8 text by decoding it into an ICU string, mapping that in place and
 * encoding it again.
 */
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdint>

#include "metadata/formula/case_map.h"

namespace morvelant::core::metadata::formula {

namespace {

template <bool Upper>
std::string change_case(std::string_view text) {
    // Full case mapping of the root locale.
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    // The locale is passed because ICU otherwise uses the default one, and a Turkish default maps
    // "i" differently.
    if (Upper)
        u.toUpper(icu::Locale::getRoot());
    else
        u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

}  // namespace

std::string to_upper_case(std::string_view text) { return change_case<true>(text); }
std::string to_lower_case(std::string_view text) { return change_case<false>(text); }

}  // namespace morvelant::core::metadata::formula
