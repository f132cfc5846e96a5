// What only a process of its own shows: a face with errors on a machine
// without GL, and a process that ends while a worker still rasterises.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace {

struct Ended {
    int status = -1;
    std::string output;  // standard output and error
};

// Runs the probe with `arguments` and the environment extended by `extra`; with
// `own_server`, under an X server of its own started in that environment (its
// GLX reads it too).
Ended run_probe(std::vector<std::string> arguments, const std::vector<std::string>& extra, bool own_server) {
    std::vector<std::string> environment(extra);
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    std::vector<std::string> args;
    if (own_server) args = {"xvfb-run", "-a", "-s", "-nolisten tcp"};
    args.emplace_back(ZEMBRANT_SVG_PROBE);
    args.insert(args.end(), arguments.begin(), arguments.end());
    const auto pointers = [](std::vector<std::string>& texts) {
        std::vector<char*> out;
        for (auto& t : texts) out.push_back(t.data());
        out.push_back(nullptr);
        return out;
    };
    auto argv = pointers(args);
    auto envp = pointers(environment);

    Ended ended;
    int out[2];
    if (pipe(out) != 0) return ended;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) ended.output.append(buffer, std::size_t(n));
    close(out[0]);
    if (spawned != 0) {
        ended.output = "cannot start " + args[0];
        return ended;
    }
    waitpid(pid, &ended.status, 0);
    return ended;
}

bool exited_cleanly(const Ended& ended) { return WIFEXITED(ended.status) && WEXITSTATUS(ended.status) == 0; }

TEST(WithoutGl, FaceErrorsAreOtherAndAGoodFaceIsNoGpu) {
    const struct {
        const char* face;
        const char* starts_with;
    } cases[] = {
        {"bad-metadata", "Other: Errors in the clock metadata:\n"},
        {"builtin", "NoGpu: Failed to find adapter: "},
    };
    for (const auto& c : cases) {
        const Ended ended = run_probe({"create", c.face}, {"LIBGL_DRIVERS_PATH=/nonexistent"}, true);
        EXPECT_TRUE(exited_cleanly(ended)) << ended.status << "\n" << ended.output;
        EXPECT_NE(ended.output.find(c.starts_with), std::string::npos) << c.face << ": " << ended.output;
    }
}

// The process ends as the program's main must end it: flushed, then _Exit.
TEST(ProcessEnd, LeavingWhileAWorkerRasterisesEndsCleanly) {
    for (const char* when : {"preparing", "full-size"}) {
        const Ended ended = run_probe({"leave", when}, {}, false);
        EXPECT_TRUE(exited_cleanly(ended)) << when << ": status " << ended.status << "\n" << ended.output;
        EXPECT_NE(ended.output.find("job running"), std::string::npos) << when;
        EXPECT_EQ(ended.output.find("Sanitizer"), std::string::npos) << ended.output;
        EXPECT_EQ(ended.output.find("ERROR"), std::string::npos) << ended.output;
    }
}

}  // namespace
