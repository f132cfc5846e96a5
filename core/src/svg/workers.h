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

// The stack each shared thread gets, whatever the process's stack limit says:
// a drawing process's memory limit holds the same with any limit.
inline constexpr std::size_t THREAD_STACK_BYTES = std::size_t{8} << 20;

// Runs task(index, seat) once for every index below `count` and returns when all
// have run. At most `seats` threads take part, each in a seat of its own: the
// calling thread in seat 0, where it runs task 0 first, and shared threads that
// are idle while fewer than capacity() threads draw. The tasks of one seat run
// one after another on one thread, so a task may leave what it made (a library
// handle, say) to the next task of its seat; a seat's first task pays for it,
// which is what `seats` weighs. Tasks are taken in index order. A task may call
// run_all again; it must not throw.
using Task = std::function<void(std::size_t index, std::size_t seat)>;
void run_all(std::size_t count, std::size_t seats, const Task& task);

// Starts shared threads for a run_all with that many seats soon to come, so
// that they are up and waiting by then. Returns at once.
void start(std::size_t seats);

}  // namespace morvelant::core::svg::workers
