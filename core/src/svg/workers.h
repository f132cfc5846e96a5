#pragma once
// The threads that draw: one set shared by every rasterising call in the process,
// started on first need and kept, so that big drawings split into tasks without
// starting threads per drawing, and however many callers draw at once the shared
// threads only fill the cores that are idle.

#include <cstddef>
#include <functional>

namespace morvelant::core::svg::workers {

// How many threads may draw at once: the machine's hardware threads, at least 1.
std::size_t capacity();

// Runs task(i) once for every i below `count` and returns when all have run.
// The calling thread runs tasks itself; shared threads join in while fewer than
// capacity() threads are drawing. A task may call run_all again; it must not throw.
void run_all(std::size_t count, const std::function<void(std::size_t)>& task);

}  // namespace morvelant::core::svg::workers
