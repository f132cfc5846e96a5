/*
 * Asks the running kernel which parts of confinement it offers, and puts what is missing into
 * sentences. The probe fills a KernelOffer from a Landlock version query and a seccomp call made
 * to fail; left_out then works from that value alone and asks the kernel nothing, so it can
 * describe an offer other than this machine's.
 */
#include "svg/drawing/kernel_offer.h"

#include <linux/seccomp.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>

#include "svg/drawing/landlock.h"

namespace morvelant::core::svg::drawing {

// The calling process stays as unconfined as it was: the version query makes no ruleset, and a
// null filter program cannot be installed.
KernelOffer KernelOffer::of_this_kernel() {
    KernelOffer offer;
    offer.landlock_abi = landlock::abi();
    // A kernel with filters reads the program, which is not there; one without
    // knows no such mode.
    offer.seccomp = syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0U, nullptr) != 0 && errno == EFAULT;
    return offer;
}

// Three separate checks add at most one sentence each. Version 2 without seccomp gives three:
// truncating, signals, then sockets and processes. Version 6 with seccomp gives none.
std::vector<std::string> left_out(const KernelOffer& offer) {
    std::vector<std::string> out;
    const int abi = offer.landlock_abi;
    if (abi == 0) {
        out.emplace_back(offer.seccomp
                             ? "the kernel has no Landlock: the drawing processes may read every file the user "
                               "may (the system-call filter keeps them from writing files)"
                             : "the kernel has no Landlock: the drawing processes may read and write every "
                               "file the user may");
    } else if (abi < landlock::TRUNCATE_ABI && !offer.seccomp) {
        // Versions 1 and 2 come here, and only without filters, since a filter already keeps the
        // processes from writing files.
        out.push_back(
            fmt::format("the kernel's Landlock (version {}) cannot refuse truncating a file: the drawing "
                        "processes may empty the files the user may write",
                        abi));
    }
    // Seccomp plays no part in this check: version 5 with filters still gets the signal sentence.
    if (abi < landlock::SCOPE_ABI) {
        out.push_back(abi == 0 ? std::string("the drawing processes may signal the user's other processes")
                               : fmt::format("the kernel's Landlock (version {}) has no signal scope: the drawing "
                                             "processes may signal the user's other processes",
                                             abi));
    }
    if (!offer.seccomp) {
        // Landlock refuses running a program and tracing a process outside its
        // domain, and, from version 4, TCP.
        out.emplace_back(abi == 0 ? "the kernel has no seccomp filters: the drawing processes may run programs, open "
                                    "sockets, start processes and trace the user's other processes"
                         : abi < landlock::NETWORK_ABI
                             ? "the kernel has no seccomp filters: the drawing processes may open sockets and start "
                               "processes"
                             : "the kernel has no seccomp filters: the drawing processes may open sockets other than "
                               "TCP and start processes");
    }
    return out;
}

}  // namespace morvelant::core::svg::drawing
