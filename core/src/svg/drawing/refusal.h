#pragma once
// The words a drawing's failure is told in: a drawing process's end (the
// library's own, a limit), a deadline, the machinery's faults. One place
// writes them and reads them back (the fuzzer's helper sorts its findings by
// them), so the two cannot drift apart.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "svg/drawing/limits.h"

namespace morvelant::core::svg::drawing {

struct Ended;

// What a drawing process's end says about the drawing. `job_cpu_seconds` is
// the CPU time the job had in all.
std::string describe_end(const std::optional<Ended>& ended, const DrawingLimits& limits);

std::string cpu_limit_message(std::uint32_t job_cpu_seconds);
std::string wall_limit_message(std::uint32_t wall_seconds);
std::string memory_limit_message(std::uint64_t memory_bytes);
std::string shared_memory_message();

inline constexpr std::string_view GIVEN_UP = "the drawing was given up";
inline constexpr std::string_view SERVICE_ENDED = "the drawing service ended during the drawing";
inline constexpr std::string_view ENDED_FROM_OUTSIDE = "the drawing process was ended from outside";
inline constexpr std::string_view ENDED_BY_ITSELF = "the drawing process ended before it answered";

// The refusals a face's drawing can meet, read back from the words.
enum class Refusal {
    None,    // not one of these
    Ended,   // the library ended its process
    Memory,  // a drawing process's own limit
    Shared,  // the memory a face's pictures and drawings share
    Cpu,
    Wall,
};

struct Told {
    Refusal refusal = Refusal::None;
    // The number the words give: MiB, seconds, or the signal or exit status.
    std::uint64_t number = 0;
    bool signal = false;  // an Ended by a signal, not an exit status
};
Told told_by(std::string_view message);

// The machinery's own words for a failure that is none of the refusals.
bool machinery_words(std::string_view message);

}  // namespace morvelant::core::svg::drawing
