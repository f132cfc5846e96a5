#include "svg/drawing/refusal.h"

#include <signal.h>
#include <sys/wait.h>

#include <fmt/format.h>

#include <charconv>
#include <cstring>

#include "svg/drawing/messages.h"
#include "svg/drawing/raster.h"
#include "util/text.h"

namespace morvelant::core::svg {

bool failed_outside_the_face(std::string_view message) {
    return message.starts_with(drawing::SERVICE_ENDED) || message.starts_with(drawing::ENDED_FROM_OUTSIDE) ||
           message.starts_with(drawing::ENDED_BY_ITSELF) ||
           message.starts_with("the drawing service cannot be reached");
}

}  // namespace morvelant::core::svg

namespace morvelant::core::svg::drawing {

namespace {

// The most of a drawing process's last line a message takes.
constexpr std::size_t MAX_LAST_WORDS = 300;

// The line that a drawing process's death is told by: the last line of what it
// wrote that is not advice on backtraces, and of a Rust panic its message only.
std::string last_words(std::string_view words) {
    // "thread '<unnamed>' panicked at 'assertion failed: h >= 0.0', src/text.rs:360:9", then
    // what the runtime says of the panic it cannot unwind: the panic's message is the news.
    constexpr std::string_view panic = " panicked at '";
    std::string_view last;
    std::optional<std::string_view> panicked;
    for (std::string_view rest = words; !rest.empty();) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = text::trim(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (const std::size_t at = line.find(panic); line.starts_with("thread '") && at != std::string_view::npos) {
            const std::string_view message = line.substr(at + panic.size());
            panicked = message.substr(0, message.rfind("', "));
        } else if (!line.empty() && !line.starts_with("note: ") && line != ALLOCATION_FAILED && line != SHARE_SPENT &&
                   !line.starts_with("stack backtrace:")) {
            last = line;
        }
    }
    // The words are a drawing process's, which a face may have taken over: they
    // reach the log as plain text of one line, without a terminal's controls.
    std::string line(text::cut_at_character(panicked.value_or(last), MAX_LAST_WORDS));
    for (char& c : line) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    return line;
}

// `number` when the text is prefix, a number, suffix.
std::optional<std::uint64_t> number_between(std::string_view text, std::string_view prefix, std::string_view suffix) {
    if (!text.starts_with(prefix) || !text.ends_with(suffix) || text.size() < prefix.size() + suffix.size()) {
        return std::nullopt;
    }
    text.remove_prefix(prefix.size());
    text.remove_suffix(suffix.size());
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

constexpr std::string_view LIBRARY_ENDED = "the SVG library ended on this drawing";

}  // namespace

std::string cpu_limit_message(std::uint32_t job_cpu_seconds) {
    return fmt::format("the SVG library took more than {} s of CPU on this drawing", job_cpu_seconds);
}

std::string wall_limit_message(std::uint32_t wall_seconds) {
    return fmt::format("the SVG library did not finish this drawing within {} s", wall_seconds);
}

std::string memory_limit_message(std::uint64_t memory_bytes) {
    return fmt::format("the SVG library needed more than {} MiB for this drawing", memory_bytes >> 20);
}

std::string shared_memory_message() {
    return fmt::format("the SVG library needed more than the {} MiB that a face's pictures and drawings share",
                       FACE_MEMORY_BYTES >> 20);
}

std::string describe_end(const std::optional<Ended>& ended, const DrawingLimits& limits) {
    if (!ended) {
        return "the SVG library's drawing process ended, and how is not known";
    }
    if (!ended->started) {
        return fmt::format("the drawing service cannot start a drawing process: {}", std::strerror(ended->status));
    }
    const std::string_view words = ended->words;
    // Not the drawing's doing: the process ended before it read it.
    if (const std::size_t at = words.find(NOT_CONFINED); at != std::string_view::npos) {
        return std::string(text::trim(words.substr(at, words.find('\n', at) - at)));
    }
    // Memory first: what the library does once an allocation fails (abort, a
    // panic, an error) follows from that.
    if (words.find(SHARE_SPENT) != std::string_view::npos) return shared_memory_message();
    if (words.find(ALLOCATION_FAILED) != std::string_view::npos) return memory_limit_message(limits.memory_bytes);
    const std::string line = last_words(words);
    if (WIFSIGNALED(ended->status)) {
        const int signal = WTERMSIG(ended->status);
        if (signal == SIGXCPU) return cpu_limit_message(limits.cpu_seconds);
        // The library never kills itself so: the service did, or someone else.
        if (signal == SIGKILL) return fmt::format("{} (signal {})", ENDED_FROM_OUTSIDE, signal);
        return line.empty() ? fmt::format("{} (signal {})", LIBRARY_ENDED, signal)
                            : fmt::format("{}: {} (signal {})", LIBRARY_ENDED, line, signal);
    }
    const int code = WIFEXITED(ended->status) ? WEXITSTATUS(ended->status) : -1;
    if (code == 0 && line.empty()) return std::string(ENDED_BY_ITSELF);
    return line.empty() ? fmt::format("{} (exit status {})", LIBRARY_ENDED, code)
                        : fmt::format("{}: {} (exit status {})", LIBRARY_ENDED, line, code);
}

Told told_by(std::string_view message) {
    if (message == shared_memory_message()) return {Refusal::Shared, FACE_MEMORY_BYTES >> 20};
    if (auto mib = number_between(message, "the SVG library needed more than ", " MiB for this drawing")) {
        return {Refusal::Memory, *mib};
    }
    if (auto seconds = number_between(message, "the SVG library took more than ", " s of CPU on this drawing")) {
        return {Refusal::Cpu, *seconds};
    }
    if (auto seconds = number_between(message, "the SVG library did not finish this drawing within ", " s")) {
        return {Refusal::Wall, *seconds};
    }
    if (message.starts_with(LIBRARY_ENDED) && message.ends_with(')')) {
        const std::string_view how = message.substr(message.rfind('('));
        if (auto signal = number_between(how, "(signal ", ")")) return {Refusal::Ended, *signal, true};
        if (auto status = number_between(how, "(exit status ", ")")) return {Refusal::Ended, *status, false};
    }
    return {};
}

bool machinery_words(std::string_view message) {
    return message.starts_with("the drawing process") || message.starts_with("the drawing service") ||
           message.starts_with("the SVG library's drawing process") || message.starts_with(GIVEN_UP) ||
           message.starts_with("no socket for a drawing process");
}

}  // namespace morvelant::core::svg::drawing
