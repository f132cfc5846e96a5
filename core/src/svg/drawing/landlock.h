#pragma once
// Inside svg/drawing only: Landlock, the kernel's confinement of what a process
// reaches in the file system, the network and other processes, through its
// three system calls (no Debian library wraps them). A ruleset handles the
// rights the kernel's ABI version knows; each version adds some.

#include <cstdint>

#include "svg/drawing/protocol.h"
#include "util/result.h"

namespace morvelant::core::svg::drawing::landlock {

// The kernel's ABI version; 0 when it has no Landlock, or has it turned off.
int abi();

// The versions that brought what confinement takes beyond files.
inline constexpr int TRUNCATE_ABI = 3;  // truncating a file is a right of its own
inline constexpr int NETWORK_ABI = 4;   // TCP bind and connect
inline constexpr int SCOPE_ABI = 6;     // signals and abstract sockets kept within the domain

// The rights to read a file, and to list a folder.
inline constexpr std::uint64_t READ_FILE = std::uint64_t{1} << 2;
inline constexpr std::uint64_t READ_DIR = std::uint64_t{1} << 3;

// What a ruleset refuses but where a rule allows it.
struct Handled {
    std::uint64_t fs = 0;
    std::uint64_t net = 0;
    std::uint64_t scoped = 0;
};
// Every right and scope that ABI version knows: nothing is allowed but what a
// rule allows.
Handled everything(int abi);

// A ruleset to fill with rules and then restrict a thread to. Error: the
// kernel refused it.
Result<File> create_ruleset(const Handled& handled, int abi);
// Allows `access` at and beneath the file or folder open (O_PATH) at `path`.
Status allow_beneath(int ruleset, int path, std::uint64_t access);
// Holds the calling thread, and the threads and processes it starts from now
// on, to the ruleset, on top of any it is held to already. Needs no_new_privs.
Status restrict_self(int ruleset);

}  // namespace morvelant::core::svg::drawing::landlock
