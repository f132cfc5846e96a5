#include "main/logging.h"

#include <cstdlib>

#ifdef _WIN32
#include <stdlib.h>

#include "util/windows_text.h"
#endif

#include "log/log.h"
#include "util/text.h"

namespace morvelant::windows {

void init_logging(const EnvironmentReader& environment) {
    const auto filter_text = environment(LOG_FILTER_VARIABLE);
    // Without a filter only errors are logged.
    log::Filter filter = filter_text ? log::parse_filter(*filter_text) : log::Filter{};
    const auto style_text = environment(LOG_STYLE_VARIABLE);
    const log::ColorStyle style = style_text ? log::parse_color_style(*style_text) : log::ColorStyle::Auto;

    std::unique_ptr<log::Sink> sink;
    std::string error;
    const auto path = environment(LOG_FILE_VARIABLE);
    // A path that is not valid UTF-8 is treated as unset, without a word.
    const bool wants_file = path && text::is_valid_utf8(*path);
    if (wants_file) sink = log::open_file_sink(*path, &error);
    if (!sink) {
        sink = log::stderr_sink();
        if (wants_file) sink->write("Cannot open log file " + *path + ": " + error + "\n");
    }
    log::install(std::move(filter), style, std::move(sink));
}

void init_logging() {
    init_logging([](const char* name) -> std::optional<std::string> {
#ifdef _WIN32
        // The environment is UTF-16 here; the narrow copy is in the code page and loses
        // what the code page cannot hold. A value that is no valid UTF-16 counts as unset.
        const wchar_t* value = _wgetenv(text::to_wide(name).c_str());
        if (!value) return std::nullopt;
        const std::wstring_view wide(value);
        for (std::size_t i = 0; i < wide.size(); ++i) {
            const bool high = wide[i] >= 0xD800 && wide[i] <= 0xDBFF;
            const bool low = wide[i] >= 0xDC00 && wide[i] <= 0xDFFF;
            if (low || (high && (i + 1 == wide.size() || wide[i + 1] < 0xDC00 || wide[i + 1] > 0xDFFF))) {
                return std::nullopt;
            }
            if (high) ++i;
        }
        return text::from_wide(wide);
#else
        const char* value = std::getenv(name);
        if (!value) return std::nullopt;
        return std::string(value);
#endif
    });
}

}  // namespace morvelant::windows
