/*
 * Wraps the three Landlock system calls and works out which rights each ABI version can handle.
 * The calls build on one another: abi() gives the version, everything() turns it into a set of
 * rights, create_ruleset() makes a ruleset of them, allow_beneath() adds the exceptions and
 * restrict_self() puts it in force. The same version must go to everything() and create_ruleset(),
 * as it decides both the bits and the size of the structure.
 */
#include "svg/drawing/landlock.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

namespace morvelant::core::svg::drawing::landlock {

namespace {

// The kernel's structures (linux/landlock.h); Debian 12's headers know only
// the first version's.
struct RulesetAttributes {
    std::uint64_t handled_access_fs = 0;
    std::uint64_t handled_access_net = 0;
    std::uint64_t scoped = 0;
};

// Packed to the kernel's layout of 12 bytes; natural alignment would pad it to 16.
struct __attribute__((packed)) PathBeneath {
    std::uint64_t allowed_access = 0;
    std::int32_t parent_fd = -1;
};

constexpr unsigned CREATE_RULESET_VERSION = 1U << 0;
constexpr int RULE_PATH_BENEATH = 1;

// The file-system rights of each version: 13 in the first; then linking or
// renaming across folders (2), truncating (3), ioctl on devices (5).
std::uint64_t fs_rights(int abi) {
    // One bit a right from bit 0 up, so 16 rights are the mask 0xFFFF. A bit the kernel does not
    // know makes it refuse the ruleset.
    if (abi >= 5) return (std::uint64_t{1} << 16) - 1;
    if (abi >= 3) return (std::uint64_t{1} << 15) - 1;
    if (abi >= 2) return (std::uint64_t{1} << 14) - 1;
    return (std::uint64_t{1} << 13) - 1;
}

constexpr std::uint64_t NET_BIND_TCP = std::uint64_t{1} << 0;
constexpr std::uint64_t NET_CONNECT_TCP = std::uint64_t{1} << 1;
constexpr std::uint64_t SCOPE_ABSTRACT_UNIX_SOCKET = std::uint64_t{1} << 0;
constexpr std::uint64_t SCOPE_SIGNAL = std::uint64_t{1} << 1;

// Call this straight after the failed system call, before anything else can change errno.
Err<std::string> failed(const char* what) { return Err{fmt::format("Landlock: {}: {}", what, std::strerror(errno))}; }

}  // namespace

int abi() {
    // With this flag, a null structure and size 0 the call returns the version; a failure gives
    // -1, which becomes 0.
    const long version = syscall(SYS_landlock_create_ruleset, nullptr, 0, CREATE_RULESET_VERSION);
    return version > 0 ? static_cast<int>(version) : 0;
}

Handled everything(int abi) {
    Handled handled;
    if (abi <= 0) return handled;
    handled.fs = fs_rights(abi);
    if (abi >= NETWORK_ABI) handled.net = NET_BIND_TCP | NET_CONNECT_TCP;
    if (abi >= SCOPE_ABI) handled.scoped = SCOPE_ABSTRACT_UNIX_SOCKET | SCOPE_SIGNAL;
    return handled;
}

Result<File> create_ruleset(const Handled& handled, int abi) {
    const RulesetAttributes attributes{handled.fs, handled.net, handled.scoped};
    // An older kernel takes only the fields it knows.
    std::size_t size = sizeof attributes.handled_access_fs;
    // Version 3 passes 8 bytes, version 4 passes 16 and version 6 all 24.
    if (abi >= NETWORK_ABI) size += sizeof attributes.handled_access_net;
    if (abi >= SCOPE_ABI) size += sizeof attributes.scoped;
    const long made = syscall(SYS_landlock_create_ruleset, &attributes, size, 0U);
    if (made < 0) return failed("a ruleset cannot be made");
    return File(static_cast<int>(made));
}

Status allow_beneath(int ruleset, int path, std::uint64_t access) {
    const PathBeneath rule{access, path};
    if (syscall(SYS_landlock_add_rule, ruleset, RULE_PATH_BENEATH, &rule, 0U) != 0) {
        return failed("a rule cannot be added");
    }
    return {};
}

Status restrict_self(int ruleset) {
    if (syscall(SYS_landlock_restrict_self, ruleset, 0U) != 0) return failed("the process cannot be restricted");
    return {};
}

}  // namespace morvelant::core::svg::drawing::landlock
