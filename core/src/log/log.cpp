/*
 * Decides which records are logged, formats each as one line and hands it to a process-wide sink.
 * enabled() compares the level with an atomic maximum first and takes a shared snapshot of the
 * logger only if that passes. write() does not consult the filter, so callers ask enabled() first;
 * it takes its own snapshot, formats the line and passes it to that snapshot's sink. install()
 * replaces filter, colour choice and sink together, and an old snapshot keeps its sink alive until
 * its record is finished. Capture uses the same route, with a sink that collects lines in memory.
 */
#include "log/log.h"

#include <atomic>
#include <chrono>
#include <mutex>

#include "log/sink_os.h"
#include "util/text.h"

namespace morvelant::log {

namespace {

// A level word: `known` false when the word is no level; `level` empty for "off".
struct LevelWord {
    bool known = false;
    std::optional<Level> level;
};

// Trimmed and in any ASCII case. An unknown word leaves `known` false, which parse_filter() reads
// as a target name when the entry has no "=".
LevelWord parse_level(std::string_view word) {
    const std::string w = text::ascii_lower(text::trim(word));
    if (w == "error") return {true, Level::Error};
    if (w == "warn") return {true, Level::Warn};
    if (w == "info") return {true, Level::Info};
    if (w == "debug") return {true, Level::Debug};
    if (w == "trace") return {true, Level::Trace};
    if (w == "off") return {true, std::nullopt};
    return {};
}

// Whether `prefix` names `target` or one of its sub-modules.
bool covers(std::string_view prefix, std::string_view target) {
    if (!target.starts_with(prefix)) return false;
    // The prefix has to end at a module boundary: "a::b" covers "a::b" and "a::b::c" but not
    // "a::bc".
    return target.size() == prefix.size() || target.substr(prefix.size()).starts_with("::");
}

// Filled in by install() and const once published, so readers use it without holding a lock.
struct Logger {
    Filter filter;
    bool color = false;
    std::shared_ptr<Sink> sink;
};

// Held just to copy or swap the pointer; filtering and output happen outside it.
std::mutex g_mutex;
std::shared_ptr<const Logger> g_logger;  // guarded by g_mutex
// The most verbose level any target may log at: a cheap first check.
std::atomic<int> g_max_level{static_cast<int>(Level::Error)};

std::shared_ptr<const Logger> current() {
    std::lock_guard lock(g_mutex);
    return g_logger;
}

// Padded to five characters so that the targets line up.
std::string_view level_text(Level level) {
    switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN ";
    case Level::Info: return "INFO ";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
    }
    return "?????";
}

std::string_view level_color(Level level) {
    switch (level) {
    case Level::Error: return "\x1b[31m";
    case Level::Warn: return "\x1b[33m";
    case Level::Info: return "\x1b[32m";
    case Level::Debug: return "\x1b[34m";
    case Level::Trace: return "\x1b[36m";
    }
    return "";
}

std::int64_t now_millis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::optional<Level> Filter::level_for(std::string_view target) const {
    const Directive* best = nullptr;
    for (const auto& d : directives) {
        // With ">=" the later of two equally long matches wins: "a=info,a=debug" gives Debug for
        // "a". A matching directive whose level is empty turns the target off and does not fall
        // back to the default.
        if (covers(d.target, target) && (!best || d.target.size() >= best->target.size())) best = &d;
    }
    return best ? best->level : default_level;
}

bool Filter::enabled(Level level, std::string_view target) const {
    auto max = level_for(target);
    // Severe levels have the lower numbers: with a maximum of Info (3), Warn (2) passes and Debug
    // (4) does not. No maximum refuses errors too.
    return max && static_cast<int>(level) <= static_cast<int>(*max);
}

Filter parse_filter(std::string_view text) {
    Filter filter;
    std::size_t pos = 0;
    // "<=" is fine because substr() accepts a start equal to the size. For "a," the second pass
    // sees an empty entry at 2, sets `pos` to 3 and the loop ends.
    while (pos <= text.size()) {
        std::size_t comma = text.find(',', pos);
        if (comma == std::string_view::npos) comma = text.size();
        const std::string_view entry = text::trim(text.substr(pos, comma - pos));
        pos = comma + 1;
        if (entry.empty()) continue;
        const std::size_t eq = entry.find('=');
        // A lone level word sets the default, the last one winning, and "off" empties it. Another
        // lone word is a target logged at all levels.
        if (eq == std::string_view::npos) {
            if (auto word = parse_level(entry); word.known) {
                filter.default_level = word.level;
            } else {
                filter.directives.push_back({std::string(entry), Level::Trace});
            }
            continue;
        }
        const std::string_view target = text::trim(entry.substr(0, eq));
        auto word = parse_level(entry.substr(eq + 1));
        // Drops "=info" and "a=loud" but keeps "a=off", whose empty level silences "a" under a
        // more verbose default.
        if (target.empty() || !word.known) continue;
        filter.directives.push_back({std::string(target), word.level});
    }
    // Targets that no entry names keep logging their errors.
    return filter;
}

ColorStyle parse_color_style(std::string_view text) {
    const std::string w = text::ascii_lower(text::trim(text));
    if (w == "always") return ColorStyle::Always;
    if (w == "never") return ColorStyle::Never;
    return ColorStyle::Auto;
}

void install(Filter filter, ColorStyle style, std::unique_ptr<Sink> sink) {
    auto logger = std::make_shared<Logger>();
    // Worked out before the sink is moved away below. A sink that refuses colour overrides even
    // Always.
    logger->color = sink && sink->allows_color() &&
                    (style == ColorStyle::Always || (style == ColorStyle::Auto && sink->is_terminal()));
    logger->sink = std::move(sink);
    // 0 lies below Level::Error, so enabled() refuses everything when no level is set. For
    // "warn,a=trace" the maximum is 5. This has to run before the filter is moved.
    int max = filter.default_level ? static_cast<int>(*filter.default_level) : 0;
    for (const auto& d : filter.directives) {
        if (d.level) max = std::max(max, static_cast<int>(*d.level));
    }
    logger->filter = std::move(filter);
    std::lock_guard lock(g_mutex);
    // If this drops the last reference to the old logger, its sink is destroyed while g_mutex is
    // held, so a sink's destructor must not log.
    g_logger = std::move(logger);
    // Relaxed order is enough, as the number publishes no other data: the logger itself is read
    // under the mutex.
    g_max_level.store(max, std::memory_order_relaxed);
}

bool enabled(Level level, std::string_view target) {
    if (static_cast<int>(level) > g_max_level.load(std::memory_order_relaxed)) return false;
    auto logger = current();
    // Before the first install() errors alone pass, and write() sends them to the error stream.
    if (!logger) return level == Level::Error;
    return logger->filter.enabled(level, target);
}

std::string format_timestamp(std::int64_t utc_millis) {
    // The civil calendar of std::chrono: neither gmtime_r nor gmtime_s is on every system.
    using namespace std::chrono;
    const sys_time<milliseconds> at{milliseconds{utc_millis}};
    // floor() rounds towards the past, so times before 1970 keep a positive time of day: -1 ms
    // becomes 1969-12-31T23:59:59.999Z.
    const auto day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss<milliseconds> time{at - day};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                       time.minutes().count(), time.seconds().count(), time.subseconds().count());
}

std::string format_line(std::int64_t utc_millis, Level level, std::string_view target, std::string_view message,
                        bool color) {
    std::string line = "[";
    line += format_timestamp(utc_millis);
    line += ' ';
    if (color) {
        line += level_color(level);
        line += level_text(level);
        line += "\x1b[0m";
    } else {
        line += level_text(level);
    }
    line += ' ';
    line += target;
    line += "] ";
    for (char c : message) {
        line += c;
        // Indents continuation lines so that they cannot be taken for new records: "a\nb" is
        // written as "a\n    b".
        if (c == '\n') line += "    ";
    }
    line += '\n';
    return line;
}

void write(Level level, std::string_view target, std::string_view message) {
    // One snapshot supplies both sink and colour, so an install() in between cannot mix two
    // loggers.
    auto logger = current();
    std::shared_ptr<Sink> sink = logger ? logger->sink : nullptr;
    const bool color = logger && logger->color;
    const std::string line = format_line(now_millis(), level, target, message, color);
    if (!sink) {
        write_error_stream(line);
        return;
    }
    // One write per record, under one lock, so records never interleave.
    static std::mutex write_mutex;
    // Separate from g_mutex, so a slow sink delays other writers but not enabled(). The mutex is
    // not recursive: a sink must not log from its write().
    std::lock_guard lock(write_mutex);
    sink->write(line);
}

// Owned jointly by Capture and its sink, so a record still in flight when the Capture ends has
// somewhere to go.
struct Capture::Shared {
    mutable std::mutex mutex;
    std::vector<std::string> lines;
};

namespace {
class CaptureSink final : public Sink {
public:
    explicit CaptureSink(std::shared_ptr<Capture::Shared> shared) : shared_(std::move(shared)) {}
    void write(std::string_view line) override {
        std::lock_guard lock(shared_->mutex);
        shared_->lines.emplace_back(line);
    }

private:
    std::shared_ptr<Capture::Shared> shared_;
};
}  // namespace

// shared_ is initialised before the body runs, so the sink receives the same storage that lines()
// reads.
Capture::Capture(Filter filter) : shared_(std::make_shared<Shared>()) {
    install(std::move(filter), ColorStyle::Never, std::make_unique<CaptureSink>(shared_));
}

// Goes back to the default errors-only filter on the error stream, not to the logger that was
// installed before. Ending an inner Capture therefore also ends the collecting of an outer one.
Capture::~Capture() { install(Filter{}, ColorStyle::Auto, stderr_sink()); }

std::vector<std::string> Capture::lines() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->lines;
}

std::vector<std::string> Capture::messages() const {
    std::vector<std::string> out;
    for (const auto& line : lines()) {
        // The first "] " closes the header, so a message may contain "] " itself, but a target may
        // not. Indents of continuation lines stay in the result.
        const auto close = line.find("] ");
        std::string m = close == std::string::npos ? line : line.substr(close + 2);
        if (!m.empty() && m.back() == '\n') m.pop_back();
        out.push_back(std::move(m));
    }
    return out;
}

}  // namespace morvelant::log
