#include <windows.h>

#include <climits>

#include "metadata/formula/case_map.h"
#include "util/windows_text.h"

namespace morvelant::core::metadata::formula {

namespace {

std::string change_case(std::string_view text, DWORD flags) {
    const std::wstring wide = text::to_wide(text);
    if (wide.empty() || wide.size() > INT_MAX) return text::from_wide(wide);
    // The invariant locale, so a Turkish user's "i" still becomes "I"; linguistic casing,
    // so characters outside the basic file-system table are mapped too.
    flags |= LCMAP_LINGUISTIC_CASING;
    const int length = static_cast<int>(wide.size());
    const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, flags, wide.data(), length, nullptr, 0, nullptr, nullptr, 0);
    if (n <= 0) return text::from_wide(wide);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    const int done =
        LCMapStringEx(LOCALE_NAME_INVARIANT, flags, wide.data(), length, out.data(), n, nullptr, nullptr, 0);
    if (done <= 0) return text::from_wide(wide);
    out.resize(static_cast<std::size_t>(done));
    return text::from_wide(out);
}

}  // namespace

std::string to_upper_case(std::string_view text) { return change_case(text, LCMAP_UPPERCASE); }
std::string to_lower_case(std::string_view text) { return change_case(text, LCMAP_LOWERCASE); }

}  // namespace morvelant::core::metadata::formula
