#pragma once
// The few calls of the program's start that each system answers its own way: the parent's
// console, the mouse cursor, the size of a window given by its handle, and DPI awareness.
// One file per system: os_win32.cpp (the Win32 calls), os_posix.cpp.

#include <cstdint>
#include <optional>

namespace morvelant::windows::os {

// Sends the error stream to the console of the process that started this one, when it
// has one; otherwise nothing changes. An error stream already redirected stays so.
void attach_parent_console();

// Hides the mouse cursor for the rest of the run.
void hide_cursor();

struct ClientSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const ClientSize&, const ClientSize&) = default;
};

// The size of the drawing area of the native window `handle` (an HWND on Windows), as
// the system reports it: 0 for a window without one. Nothing when the handle names no
// window.
std::optional<ClientSize> client_size(std::uint64_t handle);

// Asks the system for the real pixels of the display rather than a scaled picture.
void make_dpi_aware();

}  // namespace morvelant::windows::os
