#include "svg/drawing/confinement.h"

#include <fcntl.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>

#include "svg/drawing/landlock.h"
#include "svg/drawing/protocol.h"
#include "svg/fonts.h"

namespace morvelant::core::svg::drawing {

namespace {

// What drawing reads besides the fonts and the MIME database: the libraries
// (a picture's loader is loaded when a picture needs it), the loader's index
// of them, the translations, the processors and the CPU quota the threads are
// made for, and what the allocator asks of the system.
constexpr const char* READ_ALWAYS[] = {"/usr/lib",
                                       "/usr/lib64",
                                       "/lib",
                                       "/lib64",
                                       "/etc/ld.so.cache",
                                       "/usr/share/locale",
                                       "/sys/devices/system/cpu",
                                       "/sys/fs/cgroup",
                                       "/proc/sys/vm/overcommit_memory"};

// A drawing process reads its own status and memory map (/proc/self resolves
// to its own folder in it); the service reads those of its drawing processes.
constexpr const char* DRAWING_PROCESS_PROC = "/proc/self";
constexpr const char* SERVICE_PROC = "/proc";

// Calls newer than Debian 12's headers, by the numbers every architecture
// shares: a file's mode (Linux 6.6), its extended attributes (6.13) and its
// attributes (6.17).
constexpr int FCHMODAT2 = 452;
constexpr int SETXATTRAT = 463;
constexpr int REMOVEXATTRAT = 466;
constexpr int FILE_SETATTR = 469;

// Neither the service nor a drawing process runs a program, makes a socket
// (socketpair alone makes a connected pair, of its own), or reaches into
// another process. The service forks with clone and sets limits with
// prlimit64, as the C library does.
constexpr int NEVER[] = {
    SCMP_SYS(execve), SCMP_SYS(execveat), SCMP_SYS(socket), SCMP_SYS(connect), SCMP_SYS(bind), SCMP_SYS(listen),
    SCMP_SYS(accept), SCMP_SYS(accept4), SCMP_SYS(process_vm_readv), SCMP_SYS(process_vm_writev),
    SCMP_SYS(process_madvise), SCMP_SYS(pidfd_getfd), SCMP_SYS(pidfd_open), SCMP_SYS(pidfd_send_signal), SCMP_SYS(kcmp),
    SCMP_SYS(fork), SCMP_SYS(vfork), SCMP_SYS(setrlimit),
    // What Landlock does not govern of a file: its mode, owner, times and
    // extended attributes.
    SCMP_SYS(chmod), SCMP_SYS(fchmod), SCMP_SYS(fchmodat), FCHMODAT2, SCMP_SYS(chown), SCMP_SYS(fchown),
    SCMP_SYS(lchown), SCMP_SYS(fchownat), SCMP_SYS(utime), SCMP_SYS(utimes), SCMP_SYS(futimesat), SCMP_SYS(utimensat),
    SCMP_SYS(setxattr), SCMP_SYS(lsetxattr), SCMP_SYS(fsetxattr), SETXATTRAT, SCMP_SYS(removexattr),
    SCMP_SYS(lremovexattr), SCMP_SYS(fremovexattr), REMOVEXATTRAT, FILE_SETATTR,
    // The kernel's surface that drawing never needs: namespaces, mounts, BPF,
    // keys, performance counters, page-fault handlers.
    SCMP_SYS(unshare), SCMP_SYS(setns), SCMP_SYS(mount), SCMP_SYS(umount2), SCMP_SYS(pivot_root), SCMP_SYS(chroot),
    SCMP_SYS(bpf), SCMP_SYS(userfaultfd), SCMP_SYS(perf_event_open), SCMP_SYS(keyctl), SCMP_SYS(add_key),
    SCMP_SYS(request_key)};

#if defined(__SANITIZE_ADDRESS__)
// LeakSanitizer's check at exit stops the service's threads with ptrace
// (Landlock still keeps it to the service's own domain). A drawing process
// ends with _exit, unchecked.
constexpr bool SERVICE_TRACES = true;
#else
constexpr bool SERVICE_TRACES = false;
#endif

// Without Landlock the filter keeps files from being written by the calls
// that name them, and by the flags of an open; Landlock before version 3 lets
// an open that may read a file truncate it.
constexpr int WRITE_BY_NAME[] = {SCMP_SYS(creat),     SCMP_SYS(unlink),    SCMP_SYS(unlinkat), SCMP_SYS(rename),
                                 SCMP_SYS(renameat),  SCMP_SYS(renameat2), SCMP_SYS(mkdir),    SCMP_SYS(mkdirat),
                                 SCMP_SYS(rmdir),     SCMP_SYS(link),      SCMP_SYS(linkat),   SCMP_SYS(symlink),
                                 SCMP_SYS(symlinkat), SCMP_SYS(mknod),     SCMP_SYS(mknodat),  SCMP_SYS(truncate)};
constexpr int WRITE_FLAGS[] = {O_WRONLY, O_RDWR, O_CREAT, O_TRUNC};

constexpr std::uint64_t NAMESPACE_FLAGS[] = {CLONE_NEWNS,   CLONE_NEWCGROUP, CLONE_NEWUTS, CLONE_NEWIPC,
                                             CLONE_NEWUSER, CLONE_NEWPID,    CLONE_NEWNET};

struct FilterRelease {
    void operator()(void* filter) const { seccomp_release(filter); }
};
using Filter = std::unique_ptr<void, FilterRelease>;

Err<std::string> failed(const char* what, int error = errno) {
    return Err{fmt::format("{}: {}", what, std::strerror(error))};
}

scmp_arg_cmp masked(unsigned arg, std::uint64_t mask, std::uint64_t value) {
    return scmp_arg_cmp{arg, SCMP_CMP_MASKED_EQ, mask, value};
}

Status refuse(const Filter& filter, int call, int error, std::initializer_list<scmp_arg_cmp> when = {}) {
    const int added = seccomp_rule_add_array(filter.get(), SCMP_ACT_ERRNO(static_cast<std::uint32_t>(error)), call,
                                             static_cast<unsigned>(when.size()), when.begin());
    if (added != 0) return failed("the system-call filter cannot be made", -added);
    return {};
}

Result<Filter> new_filter() {
    Filter filter(seccomp_init(SCMP_ACT_ALLOW));
    // Calls of another architecture's numbering would pass a filter of ours.
    // Every call the process makes runs the filter: its calls sorted into a
    // tree are found in a few steps, not in a list's many.
    if (!filter || seccomp_attr_set(filter.get(), SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS) != 0 ||
        seccomp_attr_set(filter.get(), SCMP_FLTATR_CTL_OPTIMIZE, 2) != 0) {
        return Err{std::string("the system-call filter cannot be made")};
    }
    return filter;
}

// The service's filter, on a kernel that offers what `offer` says. Its
// drawing processes inherit it.
Result<Filter> service_filter(const KernelOffer& offer) {
    TRY_ASSIGN(Filter filter, new_filter());
    for (const int call : NEVER) TRY(refuse(filter, call, EPERM));
    if (!SERVICE_TRACES) TRY(refuse(filter, SCMP_SYS(ptrace), EPERM));
    // Absent, as on an older kernel: the C library and io_uring's users do
    // without. glibc starts threads with clone when clone3 is absent, and the
    // filter can read clone's flags, not clone3's.
    for (const int call :
         {SCMP_SYS(clone3), SCMP_SYS(io_uring_setup), SCMP_SYS(io_uring_enter), SCMP_SYS(io_uring_register)}) {
        TRY(refuse(filter, call, ENOSYS));
    }
    for (const std::uint64_t flag : NAMESPACE_FLAGS) {
        TRY(refuse(filter, SCMP_SYS(clone), EPERM, {masked(0, flag, flag)}));
    }
    // Typing into the terminal that the program's error stream may be.
    for (const unsigned long request : {TIOCSTI, TIOCLINUX}) {
        TRY(refuse(filter, SCMP_SYS(ioctl), EPERM, {masked(1, 0xffffffffU, request)}));
    }
    if (offer.landlock_abi == 0) {
        for (const int call : WRITE_BY_NAME) TRY(refuse(filter, call, EACCES));
        TRY(refuse(filter, SCMP_SYS(openat2), ENOSYS));
    }
    for (const int flag : WRITE_FLAGS) {
        if (offer.landlock_abi == 0 || (flag == O_TRUNC && offer.landlock_abi < landlock::TRUNCATE_ABI)) {
            TRY(refuse(filter, SCMP_SYS(open), EACCES, {masked(1, flag, flag)}));
            TRY(refuse(filter, SCMP_SYS(openat), EACCES, {masked(2, flag, flag)}));
        }
    }
    if (offer.landlock_abi > 0 && offer.landlock_abi < landlock::TRUNCATE_ABI) {
        TRY(refuse(filter, SCMP_SYS(truncate), EACCES));
    }
    return filter;
}

// What a drawing process is refused on top of the service's filter: what only
// the service does, for it. A drawing process needs threads, not processes;
// the service sets its limits; it has its sockets. Short, since the kernel
// compiles it at each process's start.
Result<Filter> drawing_process_filter() {
    TRY_ASSIGN(Filter filter, new_filter());
    TRY(refuse(filter, SCMP_SYS(socketpair), EPERM));
    if (SERVICE_TRACES) TRY(refuse(filter, SCMP_SYS(ptrace), EPERM));
    TRY(refuse(filter, SCMP_SYS(clone), EPERM, {masked(0, CLONE_THREAD, 0)}));
    // Its limits are read, never set: the service sets them.
    TRY(refuse(filter, SCMP_SYS(prlimit64), EPERM, {scmp_arg_cmp{2, SCMP_CMP_NE, 0, 0}}));
    return filter;
}

// The filter's program, as seccomp(2) takes it.
Result<std::vector<sock_filter>> program_of(const Filter& filter) {
    const File file(memfd_create("zembrant-filter", MFD_CLOEXEC));
    if (!file) return failed("the system-call filter cannot be written");
    if (const int exported = seccomp_export_bpf(filter.get(), file.get()); exported != 0) {
        return failed("the system-call filter cannot be written", -exported);
    }
    struct stat status {};
    if (fstat(file.get(), &status) != 0 || status.st_size <= 0 || status.st_size % sizeof(sock_filter) != 0) {
        return Err{std::string("the system-call filter cannot be written")};
    }
    std::vector<sock_filter> program(static_cast<std::size_t>(status.st_size) / sizeof(sock_filter));
    const auto bytes = static_cast<std::size_t>(status.st_size);
    if (pread(file.get(), program.data(), bytes, 0) != static_cast<ssize_t>(bytes)) {
        return failed("the system-call filter cannot be read back");
    }
    return program;
}

// The place of a path with its links resolved; none where there is nothing.
std::optional<std::string> resolved(const std::string& path) {
    char place[PATH_MAX];
    if (realpath(path.c_str(), place) == nullptr) return std::nullopt;
    return std::string(place);
}

// The folders of the shared MIME database, by which a picture of no stated
// type is known: the data folders of the XDG base directories.
std::vector<std::string> mime_folders() {
    std::vector<std::string> folders;
    const char* home = std::getenv("XDG_DATA_HOME");
    const char* user = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        folders.push_back(std::string(home) + "/mime");
    } else if (user != nullptr && user[0] == '/') {
        folders.push_back(std::string(user) + "/.local/share/mime");
    }
    const char* shared = std::getenv("XDG_DATA_DIRS");
    std::string_view rest = shared != nullptr && shared[0] != '\0' ? shared : "/usr/local/share:/usr/share";
    while (!rest.empty()) {
        const std::string_view folder = rest.substr(0, rest.find(':'));
        if (folder.starts_with('/')) folders.push_back(std::string(folder) + "/mime");
        rest.remove_prefix(std::min(rest.size(), folder.size() + 1));
    }
    return folders;
}

// What the sanitizers read when they report: the suppression files their
// options name (of a leak at the service's exit, of an error anywhere), and
// the program, whose symbols a report gives.
std::vector<std::string> sanitizer_files() {
    std::vector<std::string> files;
#if defined(__SANITIZE_ADDRESS__)
    files.emplace_back("/proc/self/exe");
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        const char* options = std::getenv(name);
        for (std::string_view rest = options != nullptr ? options : ""; !rest.empty();) {
            const std::string_view option = rest.substr(0, rest.find(':'));
            if (option.starts_with("suppressions=")) files.emplace_back(option.substr(option.find('=') + 1));
            rest.remove_prefix(std::min(rest.size(), option.size() + 1));
        }
    }
#endif
    return files;
}

bool beneath(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.starts_with(folder) && (folder == "/" || path[folder.size()] == '/');
}

// What drawing reads, each place once: fontconfig's files by their folders
// (it reads every file in a configuration folder, and includes what
// neighbours name), nothing beneath a folder already there.
std::vector<std::string> drawing_reads() {
    std::vector<std::string> found;
    auto add = [&](const std::string& path, bool folder_of_file) {
        const auto place = resolved(path);
        struct stat status {};
        if (!place || stat(place->c_str(), &status) != 0) return;
        const bool file = !S_ISDIR(status.st_mode);
        found.push_back(folder_of_file && file ? place->substr(0, std::max<std::size_t>(place->rfind('/'), 1))
                                               : *place);
    };
    for (const char* path : READ_ALWAYS) add(path, false);
    for (const std::string& path : mime_folders()) add(path, false);
    for (const std::string& path : sanitizer_files()) add(path, false);
    for (const std::string& path : font_sources()) add(path, true);
    // Shortest first, so that a folder comes before what lies beneath it.
    std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    std::vector<std::string> kept;
    for (std::string& each : found) {
        const auto covers = [&](const std::string& folder) { return each == folder || beneath(each, folder); };
        if (std::none_of(kept.begin(), kept.end(), covers)) kept.push_back(std::move(each));
    }
    return kept;
}

Status no_new_privileges() {
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return failed("no_new_privs cannot be set");
    return {};
}

// Holds the calling thread to reading `readable` and `proc`, and to nothing
// else of the file system, and to the domain's scopes.
Status restrict_files(int abi, const std::vector<std::string>& readable, const char* proc) {
    TRY_ASSIGN(const File ruleset, landlock::create_ruleset(landlock::everything(abi), abi));
    auto allow = [&](const char* path) -> Status {
        const File place(open(path, O_PATH | O_CLOEXEC));
        struct stat status {};
        // Gone since it was found: nothing there to read.
        if (!place || fstat(place.get(), &status) != 0) return {};
        const std::uint64_t rights =
            S_ISDIR(status.st_mode) ? landlock::READ_FILE | landlock::READ_DIR : landlock::READ_FILE;
        return landlock::allow_beneath(ruleset.get(), place.get(), rights);
    };
    for (const std::string& path : readable) TRY(allow(path.c_str()));
    TRY(allow(proc));
    return landlock::restrict_self(ruleset.get());
}

}  // namespace

Result<DrawingConfinement> DrawingConfinement::make(const KernelOffer& offer) {
    DrawingConfinement made;
    made.offer_ = offer;
    if (offer.landlock_abi > 0) made.readable_ = drawing_reads();
    if (offer.seccomp) {
        TRY_ASSIGN(const Filter filter, drawing_process_filter());
        TRY_ASSIGN(made.calls_, program_of(filter));
    }
    return made;
}

Status DrawingConfinement::enter_files() const {
    TRY(no_new_privileges());
    if (offer_.landlock_abi > 0) TRY(restrict_files(offer_.landlock_abi, readable_, DRAWING_PROCESS_PROC));
    return {};
}

Status DrawingConfinement::enter_calls() const {
    if (calls_.empty()) return {};
    TRY(no_new_privileges());
    const sock_fprog program{static_cast<unsigned short>(calls_.size()), const_cast<sock_filter*>(calls_.data())};
    const long entered = syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program);
    if (entered < 0) return failed("the system-call filter cannot be entered");
    // The thread whose filter the kernel could not replace.
    if (entered > 0) return Err{fmt::format("the system-call filter cannot be entered on thread {}", entered)};
    return {};
}

Status confine_drawing_service(const DrawingConfinement& drawing) {
    TRY(no_new_privileges());
    const KernelOffer& offer = drawing.offer_;
    if (offer.landlock_abi > 0) TRY(restrict_files(offer.landlock_abi, drawing.readable_, SERVICE_PROC));
    if (offer.seccomp) {
        TRY_ASSIGN(const Filter filter, service_filter(offer));
        if (const int loaded = seccomp_load(filter.get()); loaded != 0) {
            return failed("the system-call filter cannot be entered", -loaded);
        }
    }
    return {};
}

}  // namespace morvelant::core::svg::drawing
