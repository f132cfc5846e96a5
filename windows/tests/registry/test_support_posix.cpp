/*
 * Gives each registry test on Linux a private configuration folder and runs steps in child
 * processes under limits that the test process must not take on itself. TempConfigHome changes
 * XDG_CONFIG_HOME for the whole process, so objects that overlap must be destroyed in reverse
 * order to bring the old value back. A forked child enters its sandbox, runs the step and sends
 * one number through a pipe; the parent reads that number and then reaps the child.
 */
#include "test_support.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace morvelant::windows::registry::test {
namespace {

bool write_proc(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The kernel takes an ID map in a single write, so a short write counts as failure and is not
    // continued.
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

bool enter_sandbox(Sandbox sandbox) {
    switch (sandbox) {
    case Sandbox::None: return true;
    case Sandbox::Unprivileged:
        // A user namespace without a mapping: root's powers over files owned by
        // root are gone, so their permission bits apply.
        return ::getuid() != 0 || ::unshare(CLONE_NEWUSER) == 0;
    case Sandbox::Mounts: {
        // Both IDs are read before unshare, because in the new user namespace they show as the
        // overflow ID until a map is written.
        const auto uid = ::getuid();
        const auto gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        // Without this, the kernel refuses an unprivileged process's write to gid_map below.
        write_proc("/proc/self/setgroups", "deny");
        // For user 1000 the line is "0 1000 1": root inside stands for 1000 outside, and one ID is
        // mapped.
        if (!write_proc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n")) return false;
        if (!write_proc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n")) return false;
        // Keeps mounts made by the step from spreading to the rest of the system.
        return ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }
    }
    return false;
}

}  // namespace

TempConfigHome::TempConfigHome() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/zembrant-registry-XXXXXX";
    // mkdtemp replaces the X's in place, so `pattern` then holds the folder's real name.
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    root_ = pattern;
    // Stays empty when the variable was unset, which the destructor tells apart from one set to an
    // empty string.
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_xdg_ = old;
    ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
}

TempConfigHome::~TempConfigHome() {
    if (old_xdg_) {
        ::setenv("XDG_CONFIG_HOME", old_xdg_->c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
    // Tests take permissions away; give them back so that everything goes.
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // chmod follows links, so a link is skipped to spare its target. A folder gets its
        // permissions back before the iterator steps down into it.
        if (!it->is_symlink()) ::chmod(it->path().c_str(), 0700);
    }
    ::chmod(root_.c_str(), 0700);
    ::chmod((root_ + "/morvelant").c_str(), 0700);
    std::filesystem::remove_all(root_, ec);
}

std::string read_bytes(const std::string& path) {
    // Only regular files: a pipe would wait for a writer.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_bytes(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> list_folder(const std::string& path) {
    std::vector<std::string> names;
    std::error_code ec;
    // With an error code passed, a folder that cannot be opened gives an empty list and no
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(path, ec)) {
        names.push_back(entry.path().filename().string());
    }
    // The file system gives names in no fixed order, and tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

int mode_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & 07777);
}

ChildProcess start_child(Sandbox sandbox, const std::function<std::uint32_t()>& step) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const std::uint32_t result = enter_sandbox(sandbox) ? step() : NO_SANDBOX;
        // Four bytes fit in the pipe, so the child can finish before the parent reads.
        [[maybe_unused]] auto n = ::write(fds[1], &result, sizeof result);
        // No exit handlers: they belong to the parent's test run.
        ::_exit(0);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return {};
    }
    return ChildProcess{pid, fds[0]};
}

std::uint32_t wait_child(ChildProcess child) {
    if (child.pid < 0) return CHILD_DIED;
    std::uint32_t result = CHILD_DIED;
    // Blocks until the child has written or ended. The parent closed its own write end after the
    // fork, so a child that dies early gives end of file here and not an endless wait.
    if (::read(child.result_fd, &result, sizeof result) != sizeof result) result = CHILD_DIED;
    ::close(child.result_fd);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    return result;
}

// A step must not return the value of NO_SANDBOX itself, as it would look like a skip. CHILD_DIED
// is passed on as a number, so a crash is not mistaken for one.
std::optional<std::uint32_t> run_in_child(Sandbox sandbox, const std::function<std::uint32_t()>& step) {
    const std::uint32_t result = wait_child(start_child(sandbox, step));
    if (result == NO_SANDBOX) return std::nullopt;
    return result;
}

}  // namespace morvelant::windows::registry::test
