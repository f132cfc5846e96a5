#pragma once
// The limits a drawing process works under (svg/raster.h): what the SVG library
// may spend on one face's drawings before the call is refused.

#include <cstdint>

namespace morvelant::core::svg {

// What the library may allocate in one drawing process: its heap and the
// stacks of the threads it draws on. A style's pictures may take 1 GiB in all
// (the style budget), and the library needs no more than one picture's worth
// beside what it draws into.
inline constexpr std::uint64_t DRAWING_MEMORY_BYTES = std::uint64_t{1} << 30;

// The CPU time of one request to a drawing process (a drawing, a layer, a
// part), all its threads together. The heaviest drawing of the corpus (the
// library's own tests and three icon themes) takes 17 s at 3840 by 2160
// (bench_limits, on a busy machine), the guide's faces and the built-in face a
// fraction of a second; a face that takes 30 s of a core for one style, every
// time its rules change, is not a clock any machine can show.
inline constexpr std::uint32_t DRAWING_CPU_SECONDS = 30;

// A drawing process that sleeps or waits spends no CPU time: past this much
// time on the clock it is ended too. Twice the CPU limit: a drawing that
// shares a core with other work goes slower than its CPU time.
inline constexpr std::uint32_t DRAWING_WALL_SECONDS = 2 * DRAWING_CPU_SECONDS;

struct DrawingLimits {
    std::uint32_t cpu_seconds = DRAWING_CPU_SECONDS;
    std::uint64_t memory_bytes = DRAWING_MEMORY_BYTES;
    std::uint32_t wall_seconds = DRAWING_WALL_SECONDS;
};

// The limits of the drawing processes started by calls on this thread while
// the scope lives: renderer creation gives the face's first reading less, and
// tests set them low. Scopes nest; the innermost holds.
class ScopedDrawingLimits {
public:
    explicit ScopedDrawingLimits(DrawingLimits limits);
    ~ScopedDrawingLimits();
    ScopedDrawingLimits(const ScopedDrawingLimits&) = delete;
    ScopedDrawingLimits& operator=(const ScopedDrawingLimits&) = delete;

private:
    const DrawingLimits* outer_;
    DrawingLimits limits_;
};

// The limits a drawing process started now on this thread gets.
DrawingLimits current_drawing_limits();

}  // namespace morvelant::core::svg
