// Feeds arbitrary texts to the metadata parser, with no settings and with the
// built-in face's defaults.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "builtin_face/builtin_face.h"
#include "metadata/parser.h"
#include "settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace morvelant;
    static const core::settings::Settings defaults =
        core::settings::fill_defaults(core::settings::Settings{}, morvelant::core::builtin_face::BUILTIN_OPTIONS);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto result = core::metadata::parse_metadata(text, size % 2 == 0 ? defaults : core::settings::Settings{});
    if (result) {
        // Touch every record so that a broken one shows.
        for (const auto& e : result->elements) {
            (void)core::metadata::debug_text(e);
        }
        for (const auto& s : result->states) {
            (void)core::metadata::debug_text(s);
        }
    }
    return 0;
}
