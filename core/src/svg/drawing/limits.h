#pragma once
// The limits a face's drawings work under (svg/drawing/raster.h): what the SVG
// library may spend on a face before a drawing is refused. They hold for the
// program as a whole, whatever the machine: one memory budget for everything a
// face makes the program hold, the CPU time of a whole job, one deadline a call.

#include <cstdint>

namespace morvelant::core::svg {

// What a face may make the program hold, together: the pictures of its styles
// (the one on screen and the one in the making, as their budget counts them)
// and the memory of every drawing process at work on it. The program itself,
// its drawing service and an idle drawing process take under 200 MiB at 3840
// by 2160 (bench/compare_programs.py): the whole tree stays under 1.2 GiB.
inline constexpr std::uint64_t FACE_MEMORY_BYTES = std::uint64_t{896} << 20;

// The part of it a style's pictures may take, with those of the style it
// replaces; the rest is kept for the drawing processes that make them.
inline constexpr std::uint64_t PICTURE_MEMORY_BYTES = std::uint64_t{768} << 20;

// The CPU time of one job, all its requests together: a style with its layers,
// parts and bands, a full-size background, a call made alone. The heaviest
// drawing of the corpus (the library's own tests and three icon themes) takes
// 17 s at 3840 by 2160 (bench_limits, on a busy machine), the guide's faces and
// the built-in face a fraction of a second; a face that takes 30 s of a core
// for one style, every time its rules change, is not a clock any machine can show.
inline constexpr std::uint32_t DRAWING_CPU_SECONDS = 30;

// A drawing process that sleeps or waits spends no CPU time: a call that has
// not ended this long after it began is given up, and its process ended. Twice
// the CPU limit: a drawing that shares a core with other work goes slower than
// its CPU time.
inline constexpr std::uint32_t DRAWING_WALL_SECONDS = 2 * DRAWING_CPU_SECONDS;

struct DrawingLimits {
    std::uint32_t cpu_seconds = DRAWING_CPU_SECONDS;  // for every call in the scope together
    // The most one drawing process may take of the face's memory; its share of
    // FACE_MEMORY_BYTES may be less.
    std::uint64_t memory_bytes = FACE_MEMORY_BYTES;
    std::uint32_t wall_seconds = DRAWING_WALL_SECONDS;  // each call, from its start
};

// The calls made on this thread while the scope lives are one job: they share
// its CPU time, each has its wall time. Renderer creation gives the face's
// first reading less, each background job has one, and tests set them low.
// Scopes nest; the innermost holds. A call outside any scope is a job alone.
class ScopedDrawingLimits {
public:
    explicit ScopedDrawingLimits(DrawingLimits limits);
    ~ScopedDrawingLimits();
    ScopedDrawingLimits(const ScopedDrawingLimits&) = delete;
    ScopedDrawingLimits& operator=(const ScopedDrawingLimits&) = delete;

    DrawingLimits limits() const { return limits_; }
    // The CPU time the scope's requests have taken, in milliseconds.
    std::uint64_t spent_cpu_ms() const { return spent_cpu_ms_; }
    void spend_cpu_ms(std::uint64_t ms) { spent_cpu_ms_ += ms; }

private:
    ScopedDrawingLimits* outer_;
    DrawingLimits limits_;
    std::uint64_t spent_cpu_ms_ = 0;
};

// The innermost scope on this thread; none outside every scope.
ScopedDrawingLimits* current_drawing_scope();
// The limits of a call made now on this thread.
DrawingLimits current_drawing_limits();

// The CPU time, in milliseconds, that the next request of a job may take: what
// is left of the job's, 0 once it is spent.
std::uint32_t request_cpu_ms(std::uint32_t job_cpu_seconds, std::uint64_t spent_cpu_ms);

}  // namespace morvelant::core::svg
