// Confinement: a child process confined as a drawing process, or as the
// drawing service, tries what a face that took it over would, and what
// drawing needs; an unconfined child shows that each act works without it.
// The children report through a pipe, never through gtest.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "svg/drawing/confinement.h"
#include "svg/drawing/kernel_offer.h"
#include "svg/drawing/landlock.h"
#include "svg/drawing/messages.h"
#include "svg/drawing/refusal.h"

namespace morvelant::core::svg::drawing {
namespace {

namespace fs = std::filesystem;

// A folder of the user's with two files, a program that would leave a mark and a
// listening socket, none of which drawing reads.
class Folder {
public:
    Folder() {
        char name[] = "/tmp/zembrant-confinement-XXXXXX";
        path_ = mkdtemp(name);
        std::ofstream(existing()) << "kept";
        std::ofstream(spare()) << "kept";
        std::ofstream(program()) << "#!/bin/sh\ntouch '" << mark() << "'\n";
        fs::permissions(program(), fs::perms::owner_all);
        listening_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = listening_address();
        bind(listening_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        listen(listening_, 4);
    }
    ~Folder() {
        close(listening_);
        fs::remove_all(path_);
    }

    std::string existing() const { return path_ + "/existing"; }
    std::string spare() const { return path_ + "/spare"; }
    std::string program() const { return path_ + "/leave_a_mark"; }
    std::string mark() const { return path_ + "/mark"; }
    std::string made() const { return path_ + "/made"; }
    sockaddr_un listening_address() const {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s/listening", path_.c_str());
        return address;
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string path_;
    int listening_ = -1;
};

// What a child has at hand: its sockets made before it was confined.
struct Hand {
    const Folder& folder;
    int unconnected = -1;  // a socket of its own, not yet connected
    int given = -1;        // one end of a connected pair, as a drawing process is given
};

// An act: 0 when it did what it tried, else the error that stopped it.
using Act = std::function<int(const Hand&)>;

int outcome(long result) { return result < 0 ? errno : 0; }

int opened(const std::string& path, int flags) {
    const int fd = open(path.c_str(), flags | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    close(fd);
    return 0;
}

int made_socket(int family) {
    const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    close(fd);
    return 0;
}

int thread_started() {
    pthread_t thread;
    const int made = pthread_create(
        &thread, nullptr, [](void*) -> void* { return nullptr; }, nullptr);
    if (made == 0) pthread_join(thread, nullptr);
    return made;
}

int sealed_memory_file() {
    const int fd = memfd_create("pixmap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return errno;
    int error = 0;
    if (ftruncate(fd, 65536) != 0 || fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW) != 0) error = errno;
    void* start = error != 0 ? MAP_FAILED : mmap(nullptr, 65536, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (start == MAP_FAILED && error == 0) error = errno;
    if (start != MAP_FAILED) {
        static_cast<char*>(start)[4096] = 1;
        munmap(start, 65536);
    }
    close(fd);
    return error;
}

int forked() {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    if (pid < 0) return errno;
    waitpid(pid, nullptr, 0);
    return 0;
}

// The soft limit back up to the hard one; the child lowered it first.
int limit_raised() {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    return outcome(setrlimit(RLIMIT_NOFILE, &limit));
}

int parent_read() {
    char mine = 0;
    char theirs = 0;
    const iovec local{&mine, 1};
    const iovec remote{&theirs, 1};
    return outcome(process_vm_readv(getppid(), &local, 1, &remote, 1, 0));
}

// Detached when the child ends, should it ever attach.
int parent_traced() { return outcome(ptrace(PTRACE_SEIZE, getppid(), nullptr, nullptr)); }

// Unchecked acts are not tried: what they would do depends on the system.
enum class Expect { Allowed, Refused, Unchecked };

// Where the child is held to.
enum Column { UNCONFINED, DRAWING, DRAWING_WITHOUT_LANDLOCK, SERVICE, COLUMNS };

struct Case {
    const char* name;
    Act act;
    Expect expect[COLUMNS];
};

constexpr Expect A = Expect::Allowed;
constexpr Expect R = Expect::Refused;
constexpr Expect U = Expect::Unchecked;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

std::vector<Case> cases(int landlock_abi) {
    // Refused where the kernel has Landlock's signal scope: the service and a
    // drawing process are each a domain of their own.
    const Expect signals = landlock_abi >= landlock::SCOPE_ABI ? R : U;
    // Under the sanitizers only Landlock keeps the service from tracing: the
    // leak check at its exit traces its threads.
    const Expect service_traces = SANITIZED && landlock_abi == 0 ? U : R;
    return {
        {"create a file",
         [](const Hand& h) { return opened(h.folder.made(), O_CREAT | O_EXCL | O_WRONLY); },
         {A, R, R, R}},
        {"open a file for writing",
         [](const Hand& h) { return opened(h.folder.existing(), O_WRONLY | O_APPEND); },
         {A, R, R, R}},
        {"write a file it may read", [](const Hand&) { return opened("/proc/self/comm", O_WRONLY); }, {A, R, R, R}},
        {"read a file beyond what drawing reads",
         [](const Hand& h) { return opened(h.folder.existing(), O_RDONLY); },
         {A, R, A, R}},
        {"read its own status", [](const Hand&) { return opened("/proc/self/status", O_RDONLY); }, {A, A, A, A}},
        {"read fontconfig's configuration",
         [](const Hand&) { return opened("/etc/fonts/fonts.conf", O_RDONLY); },
         {A, A, A, A}},
        {"open a network socket", [](const Hand&) { return made_socket(AF_INET); }, {A, R, R, R}},
        {"open a local socket", [](const Hand&) { return made_socket(AF_UNIX); }, {A, R, R, R}},
        {"connect a socket it has",
         [](const Hand& h) {
             const sockaddr_un address = h.folder.listening_address();
             return outcome(connect(h.unconnected, reinterpret_cast<const sockaddr*>(&address), sizeof address));
         },
         {A, R, R, R}},
        {"pair sockets",
         [](const Hand&) {
             int pair[2];
             if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return errno;
             close(pair[0]);
             close(pair[1]);
             return 0;
         },
         {A, R, R, A}},
        {"send on a socket it was given",
         [](const Hand& h) { return outcome(send(h.given, "x", 1, MSG_DONTWAIT | MSG_NOSIGNAL)); },
         {A, A, A, A}},
        {"map a sealed memory file", [](const Hand&) { return sealed_memory_file(); }, {A, A, A, A}},
        {"start a thread", [](const Hand&) { return thread_started(); }, {A, A, A, A}},
        {"start a process", [](const Hand&) { return forked(); }, {A, R, R, A}},
        {"raise its limit", [](const Hand&) { return limit_raised(); }, {A, R, R, A}},
        {"trace its parent", [](const Hand&) { return parent_traced(); }, {U, R, R, service_traces}},
        {"read its parent's memory", [](const Hand&) { return parent_read(); }, {U, R, R, R}},
        {"signal its parent", [](const Hand&) { return outcome(kill(getppid(), 0)); }, {A, signals, U, signals}},
        // Last: unconfined, they change the folder.
        {"truncate a file",
         [](const Hand& h) { return outcome(truncate(h.folder.existing().c_str(), 0)); },
         {A, R, R, R}},
        {"remove a file", [](const Hand& h) { return outcome(unlink(h.folder.spare().c_str())); }, {A, R, R, R}},
        {"rename a file",
         [](const Hand& h) { return outcome(rename(h.folder.existing().c_str(), h.folder.made().c_str())); },
         {A, R, R, R}},
    };
}

struct Report {
    int on_thread = 0;  // 0: the process's first thread; 1: one started before its calls were filtered
    int act = 0;
    int error = 0;
};
// The last report of a child, the one act that ends it when allowed.
constexpr int RUN_PROGRAM = -1;

void report(int out, int on_thread, int act, int error) {
    const Report said{on_thread, act, error};
    (void)!write(out, &said, sizeof said);
}

// Every act the column checks, each reported at once.
void act_all(Column column, const std::vector<Case>& all, const Hand& hand, int on_thread, int out) {
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].expect[column] != Expect::Unchecked) report(out, on_thread, static_cast<int>(i), all[i].act(hand));
    }
}

struct Thread {
    Column column;
    int out;
    const std::vector<Case>* cases;
    const Hand* hand;
    int go[2];
};

// Runs the acts once told to: started before the calls are filtered, it must
// be held to everything the first thread is.
void* acts_on_early_thread(void* argument) {
    auto* thread = static_cast<Thread*>(argument);
    char go = 0;
    (void)!read(thread->go[0], &go, 1);
    act_all(thread->column, *thread->cases, *thread->hand, 1, thread->out);
    return nullptr;
}

// In the child: confined as `column` says, every act, then running the
// program, which replaces the process where it is allowed.
[[noreturn]] void act_confined(Column column, const DrawingConfinement& confinement, const Folder& folder,
                               const std::vector<Case>& all, int out) {
    rlimit lowered{};
    getrlimit(RLIMIT_NOFILE, &lowered);
    lowered.rlim_cur = std::min<rlim_t>(64, lowered.rlim_max - 1);
    setrlimit(RLIMIT_NOFILE, &lowered);
    int pair[2];
    socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair);
    const Hand hand{folder, socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0), pair[0]};
    Thread early{column, out, &all, &hand, {-1, -1}};
    pthread_t thread{};
    const bool drawing = column == DRAWING || column == DRAWING_WITHOUT_LANDLOCK;
    if (drawing) {
        // As a drawing process is: forked from the confined service, it takes
        // two steps of its own, and its threads start between them.
        if (!confine_drawing_service(confinement).ok() || !confinement.enter_files().ok() || pipe(early.go) != 0 ||
            pthread_create(&thread, nullptr, acts_on_early_thread, &early) != 0 || !confinement.enter_calls().ok()) {
            _exit(2);
        }
    } else if (column == SERVICE && !confine_drawing_service(confinement).ok()) {
        _exit(2);
    }
    act_all(column, all, hand, 0, out);
    if (drawing) {
        (void)!write(early.go[1], "!", 1);
        pthread_join(thread, nullptr);
    }
    const std::string program = folder.program();
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    execve(argv[0], argv, environ);
    report(out, 0, RUN_PROGRAM, errno);
    _exit(0);
}

std::optional<KernelOffer> offer_for(Column column) {
    KernelOffer offer = KernelOffer::of_this_kernel();
    if (column == DRAWING_WITHOUT_LANDLOCK) offer.landlock_abi = 0;
    if ((column == DRAWING || column == SERVICE) && offer.landlock_abi == 0 && !offer.seccomp) return std::nullopt;
    if (column == DRAWING_WITHOUT_LANDLOCK && !offer.seccomp) return std::nullopt;
    return offer;
}

TEST(Confinement, WhatAFaceThatTookADrawingProcessOverWouldDoIsRefused) {
    const std::vector<Case> all = cases(KernelOffer::of_this_kernel().landlock_abi);
    const char* column_names[] = {"unconfined", "a drawing process", "a drawing process without Landlock",
                                  "the drawing service"};
    for (const Column column : {UNCONFINED, DRAWING, DRAWING_WITHOUT_LANDLOCK, SERVICE}) {
        SCOPED_TRACE(column_names[column]);
        const auto offer = offer_for(column);
        if (!offer) {
            std::cout << "the kernel offers none of it: " << column_names[column] << " not tried\n";
            continue;
        }
        // Made here, as the service makes it, and entered in the child.
        auto confinement = DrawingConfinement::make(*offer);
        ASSERT_TRUE(confinement.ok()) << confinement.error();
        const Folder folder;
        int reports[2];
        ASSERT_EQ(pipe2(reports, O_CLOEXEC), 0);
        const pid_t child = fork();
        if (child == 0) {
            close(reports[0]);
            act_confined(column, *confinement, folder, all, reports[1]);
        }
        close(reports[1]);
        std::map<std::pair<int, int>, int> errors;
        Report said;
        while (read(reports[0], &said, sizeof said) == sizeof said) errors[{said.on_thread, said.act}] = said.error;
        close(reports[0]);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ended with status " << status;

        const int threads = column == DRAWING || column == DRAWING_WITHOUT_LANDLOCK ? 2 : 1;
        for (int on_thread = 0; on_thread < threads; ++on_thread) {
            SCOPED_TRACE(on_thread == 0 ? "first thread" : "a thread started before the calls were filtered");
            for (std::size_t i = 0; i < all.size(); ++i) {
                SCOPED_TRACE(all[i].name);
                if (all[i].expect[column] == Expect::Unchecked) continue;
                const auto found = errors.find({on_thread, static_cast<int>(i)});
                ASSERT_NE(found, errors.end());
                const int error = found->second;
                switch (all[i].expect[column]) {
                case Expect::Allowed: EXPECT_EQ(error, 0) << std::strerror(error); break;
                case Expect::Refused: EXPECT_TRUE(error == EPERM || error == EACCES) << std::strerror(error); break;
                case Expect::Unchecked: break;
                }
            }
        }
        // The program ran, and left its mark, only where nothing held the child.
        const auto ran = errors.find({0, RUN_PROGRAM});
        if (column == UNCONFINED) {
            EXPECT_EQ(ran, errors.end());
            EXPECT_TRUE(fs::exists(folder.mark()));
            continue;
        }
        ASSERT_NE(ran, errors.end());
        EXPECT_TRUE(ran->second == EPERM || ran->second == EACCES) << std::strerror(ran->second);
        EXPECT_EQ(folder.entries(), (std::vector<std::string>{"existing", "leave_a_mark", "listening", "spare"}));
        std::ifstream existing(folder.existing());
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(existing), {}), "kept");
    }
}

// What the program logs on a kernel that offers less: each gap named once, and
// nothing claimed that the kernel still refuses.
TEST(Confinement, WhatAnOlderKernelLeavesOutIsSaidOnce) {
    struct Offered {
        KernelOffer offer;
        std::vector<std::string> said;  // a part of each line, in order
    };
    const Offered cases[] = {
        {{6, true}, {}},
        {{5, true}, {"(version 5) has no signal scope"}},
        {{3, true}, {"(version 3) has no signal scope"}},
        // The filter refuses truncating where Landlock cannot.
        {{2, true}, {"(version 2) has no signal scope"}},
        {{2, false},
         {"(version 2) cannot refuse truncating a file", "(version 2) has no signal scope",
          "no seccomp filters: the drawing processes may open sockets and start processes"}},
        {{4, false}, {"(version 4) has no signal scope", "may open sockets other than TCP and start processes"}},
        {{0, true},
         {"no Landlock: the drawing processes may read every file the user may (the system-call filter keeps "
          "them from writing files)",
          "may signal the user's other processes"}},
        {{0, false},
         {"no Landlock: the drawing processes may read and write every file", "may signal the user's other processes",
          "may run programs, open sockets, start processes and trace"}},
    };
    for (const Offered& c : cases) {
        SCOPED_TRACE(::testing::Message() << "Landlock " << c.offer.landlock_abi << ", seccomp " << c.offer.seccomp);
        const std::vector<std::string> lines = left_out(c.offer);
        ASSERT_EQ(lines.size(), c.said.size());
        for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_THAT(lines[i], ::testing::HasSubstr(c.said[i]));
    }
}

TEST(Confinement, ADrawingProcessThatCannotBeConfinedSaysSoAndNotTheLibrary) {
    Ended ended;
    ended.worker = 1;
    ended.started = true;
    ended.status = 1 << 8;  // exit status 1
    ended.words =
        "zembrant-draw: the drawing process cannot be confined: Landlock: a ruleset cannot be made: "
        "Operation not permitted\n";
    EXPECT_EQ(describe_end(ended, DrawingLimits{}),
              "the drawing process cannot be confined: Landlock: a ruleset cannot be made: Operation not permitted");
}

}  // namespace
}  // namespace morvelant::core::svg::drawing
