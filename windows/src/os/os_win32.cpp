#include <windows.h>

#include <cstdio>

#include "os/os.h"

namespace morvelant::windows::os {

namespace {

bool is_valid(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

}  // namespace

void attach_parent_console() {
    // Only a stream that goes nowhere is taken over: the parent may have redirected it.
    const bool had_error_stream = is_valid(GetStdHandle(STD_ERROR_HANDLE));
    if (!AttachConsole(ATTACH_PARENT_PROCESS) || had_error_stream) return;
    const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    if (!is_valid(console)) return;
    // Held for the rest of the process, as the standard handles are.
    SetStdHandle(STD_ERROR_HANDLE, console);
    // And the C library's stream, for anything written through it.
    FILE* reopened = nullptr;
    _wfreopen_s(&reopened, L"CONOUT$", L"w", stderr);
}

void hide_cursor() { ShowCursor(FALSE); }

std::optional<ClientSize> client_size(std::uint64_t handle) {
    const HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(handle));
    RECT rect{};
    if (handle == 0 || !GetClientRect(window, &rect)) return std::nullopt;
    return ClientSize{rect.right - rect.left, rect.bottom - rect.top};
}

void make_dpi_aware() { SetProcessDPIAware(); }

}  // namespace morvelant::windows::os
