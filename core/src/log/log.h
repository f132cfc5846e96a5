#pragma once
// The program's logger: records with a level and a target (a module path such as
// "morvelant_core::settings"), filtered per target prefix, one line each in a fixed
// format, written to the error stream or a file. A disabled record costs no formatting.

#include <fmt/format.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvelant::log {

enum class Level { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// The level filter: a default level (or none: everything off) and per-target
// levels matched by module-path prefix; the longest matching prefix wins.
struct Filter {
    std::optional<Level> default_level = Level::Error;
    struct Directive {
        std::string target;
        std::optional<Level> level;  // nothing: off
    };
    std::vector<Directive> directives;

    std::optional<Level> level_for(std::string_view target) const;
    bool enabled(Level level, std::string_view target) const;
};

// Reads a filter text: a level for everything ("debug"), or comma-separated
// entries "target=level", "target" (all levels) or "level". Level words are
// error, warn, info, debug, trace and off, in any case. Entries that do not read
// are ignored. An unset filter logs errors only.
Filter parse_filter(std::string_view text);

enum class ColorStyle { Auto, Always, Never };
// "auto", "always", "never"; anything else reads as Auto.
ColorStyle parse_color_style(std::string_view text);

// Where the lines go. Each record reaches the sink as one complete line.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void write(std::string_view line) = 0;
    // Whether the output is a terminal (colour in the "auto" style).
    virtual bool is_terminal() const { return false; }
    // Files are never coloured, whatever the style.
    virtual bool allows_color() const { return false; }
};

// The error stream, one write(2) per record.
std::unique_ptr<Sink> stderr_sink();
// A file created or emptied now, then appended to, so that other processes
// writing to it do not overwrite our records. Error: the system's message.
std::unique_ptr<Sink> open_file_sink(const std::string& path, std::string* error);

// Replaces the process's logger. Safe to call at any time; records in flight
// finish on the old sink.
void install(Filter filter, ColorStyle style, std::unique_ptr<Sink> sink);

bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message);

// The line as written: "[time LEVEL target] message\n", later lines of the
// message indented by four spaces. `utc_millis` is milliseconds since the epoch.
std::string format_line(std::int64_t utc_millis, Level level, std::string_view target, std::string_view message,
                        bool color);
std::string format_timestamp(std::int64_t utc_millis);

template <typename... Args>
void log(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    if (enabled(level, target)) {
        write(level, target, fmt::format(format, std::forward<Args>(args)...));
    }
}
template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log(Level::Error, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log(Level::Warn, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log(Level::Info, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log(Level::Debug, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void trace(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    log(Level::Trace, target, format, std::forward<Args>(args)...);
}

// For tests: collects every line written while it lives, with the filter given.
class Capture {
public:
    explicit Capture(Filter filter = parse_filter("trace"));
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    std::vector<std::string> lines() const;
    // The message parts only, without time, level and target.
    std::vector<std::string> messages() const;
    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace morvelant::log
