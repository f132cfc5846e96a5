#pragma once
// Helpers of the registry tests on Linux: a private settings folder per test,
// whole-file reads and writes, and running a step in a child process (as an
// ordinary user, or in a mount namespace of its own for tmpfs and read-only mounts).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace morvelant::windows::registry::test {

// A fresh folder used as $XDG_CONFIG_HOME while the object lives; removed after.
class TempConfigHome {
public:
    TempConfigHome();
    ~TempConfigHome();
    TempConfigHome(const TempConfigHome&) = delete;
    TempConfigHome& operator=(const TempConfigHome&) = delete;

    // $XDG_CONFIG_HOME
    const std::string& root() const { return root_; }
    // root/morvelant
    std::string folder() const { return root_ + "/morvelant"; }
    // root/morvelant/settings.reg
    std::string file() const { return folder() + "/settings.reg"; }

private:
    std::string root_;
    std::optional<std::string> old_xdg_;
};

// Empty for anything but a regular file.
std::string read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::string& bytes);
// The names in a folder, sorted.
std::vector<std::string> list_folder(const std::string& path);
// st_mode & 07777, or -1.
int mode_of(const std::string& path);

enum class Sandbox {
    // Only a process of its own.
    None,
    // File permissions apply even when the tests run as root.
    Unprivileged,
    // A mount namespace of its own, to mount a small or read-only tmpfs.
    Mounts,
};

// A result a child reports when its sandbox cannot be made here.
inline constexpr std::uint32_t NO_SANDBOX = 0xFFFFFFFFu;

// Runs `step` in a forked child and gives the number it returns, or nothing when
// the sandbox cannot be made on this machine (the caller skips).
std::optional<std::uint32_t> run_in_child(Sandbox sandbox, const std::function<std::uint32_t()>& step);

// A child started without waiting; wait_child gives what its step returned.
struct ChildProcess {
    int pid = -1;
    int result_fd = -1;
};
ChildProcess start_child(Sandbox sandbox, const std::function<std::uint32_t()>& step);
// NO_SANDBOX, or CHILD_DIED when the child ended without a result.
inline constexpr std::uint32_t CHILD_DIED = 0xFFFFFFFEu;
std::uint32_t wait_child(ChildProcess child);

}  // namespace morvelant::windows::registry::test
