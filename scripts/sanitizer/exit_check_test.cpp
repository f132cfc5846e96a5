// The exit check of the sanitizer run, seen from outside: a probe program ends
// in each way that matters, in the environment the run gives its tests (the
// variables scripts/test sets), and once with one of those settings taken away to
// show that the fault it answers is real.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The status stays -1 when the pipe cannot be opened. That fails a case expecting 0, and the empty
// output fails the other cases at their text search.
struct Outcome {
    int status = -1;
    std::string output;
};

// Makes one shell word of any text. A single quote cannot be escaped inside single quotes, so the
// word is closed, an escaped quote added and the word reopened: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// `env_args` go to env(1) before the probe: "-u NAME" or "NAME=value".
Outcome run_probe(const std::vector<std::string>& env_args, const std::vector<std::string>& args) {
    // Going through env(1) changes the variables for this one probe only; the test process and the
    // later cases keep the run's environment.
    std::string command = "env";
    for (const auto& a : env_args) command += " " + quoted(a);
    command += " " + quoted(ZEMBRANT_EXIT_CHECK_PROBE);
    for (const auto& a : args) command += " " + quoted(a);
    // Sanitizer reports go to stderr, while popen reads only stdout; without this the searches for
    // report texts would find nothing.
    command += " 2>&1";
    Outcome outcome;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return outcome;
    std::array<char, 4096> chunk{};
    // Reads to the end before closing, so the probe never loses its reader halfway through a
    // report.
    while (const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe)) {
        outcome.output.append(chunk.data(), n);
    }
    const int status = pclose(pipe);
    // Death by a signal gives 128 plus its number, the shell's own convention, so an abort (signal
    // 6) reads as 134 and never as success.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

// ASAN_OPTIONS as the run sets them, less one option.
std::string asan_options_without(const std::string& option) {
    const char* set = std::getenv("ASAN_OPTIONS");
    std::string kept;
    std::string all = set ? set : "";
    std::size_t start = 0;
    // For "a=1:b=2" the items end at 3 and 7, and start moves from 0 to 4 to 8, which ends the
    // loop. An empty string makes one round with an empty item, which is dropped.
    while (start <= all.size()) {
        const std::size_t end = std::min(all.find(':', start), all.size());
        const std::string item = all.substr(start, end - start);
        // The "=" belongs to the match, so an option whose name merely begins with this one is
        // kept.
        if (!item.empty() && item.rfind(option + "=", 0) != 0) {
            kept += (kept.empty() ? "" : ":") + item;
        }
        start = end + 1;
    }
    return "ASAN_OPTIONS=" + kept;
}

enum class Expect { Passes, LeakReported, CheckFails };

struct Case {
    const char* what;
    std::vector<std::string> env;
    std::vector<std::string> args;
    Expect expect;
};

TEST(SanitizerExitCheck, PassesOnWhatLibrariesKeepAndFailsOnOurLeaks) {
    const std::string leaky = ZEMBRANT_LEAKY_MODULE;
    const std::string tls = ZEMBRANT_DYNAMIC_TLS_MODULE;
    // The second and fifth cases repeat the one before them with a single setting removed. They
    // show that the setting, and not the probe, is what makes the first of each pair pass.
    const std::vector<Case> cases = {
        {"a buffer kept by a library that is closed before exit", {}, {"unloaded-module-leak", leaky}, Expect::Passes},
        {"the same with libraries really unloaded",
         {"-u", "LD_PRELOAD"},
         {"unloaded-module-leak", leaky},
         Expect::LeakReported},
        {"a buffer our own code loses", {}, {"own-leak"}, Expect::LeakReported},
        {"a thread-local block 16 bytes into a page", {}, {"dynamic-tls", tls}, Expect::Passes},
        {"the same with the runtime reading thread-local blocks",
         {asan_options_without("intercept_tls_get_addr")},
         {"dynamic-tls", tls},
         Expect::CheckFails},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome run = run_probe(c.env, c.args);
        // A probe that could not set up its thread-local block proves nothing either way, so the
        // test stops here with that reason.
        ASSERT_NE(run.status, 3) << "the thread-local block could not be placed:\n" << run.output;
        switch (c.expect) {
        case Expect::Passes:
            EXPECT_EQ(run.status, 0) << run.output
                                     << "\n(run the sanitizer build's tests with the environment scripts/test sets)";
            EXPECT_EQ(run.output.find("LeakSanitizer"), std::string::npos) << run.output;
            break;
        case Expect::LeakReported:
            EXPECT_NE(run.status, 0) << run.output;
            // 128 bytes is what leaky_module.c allocates. Matching the size ties the report to the
            // intended buffer, and the probe's own leak has to keep the same size.
            EXPECT_NE(run.output.find("Direct leak of 128 byte(s)"), std::string::npos) << run.output;
            break;
        case Expect::CheckFails:
            EXPECT_NE(run.status, 0) << run.output;
            EXPECT_NE(run.output.find("LeakSanitizer has encountered a fatal error"), std::string::npos) << run.output;
            break;
        }
    }
}

}  // namespace
