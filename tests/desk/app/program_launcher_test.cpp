// The outside-program launcher with ordinary system programs: the empty library path, standard
// input, the output bound, exit statuses and signals, the time limit and the abort flag.
#include "desk/app/program_launcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using Outcome = LaunchResult::Outcome;

TEST(ProgramLauncherTest, RunTable) {
    // The launcher must empty the library path whatever the caller's environment holds.
    ASSERT_EQ(::setenv("LD_LIBRARY_PATH", "/caller/lib", 1), 0);
    struct Row {
        const char* name;
        std::string program;
        std::vector<std::string> args;
        std::string input;
        size_t output_limit;
        Outcome outcome;
        int exit_status;
        std::string output;
    };
    const Row rows[] = {
        {"empty library path",
         "/usr/bin/printenv",
         {"LD_LIBRARY_PATH"},
         "",
         100,
         Outcome::kExited,
         0,
         "\n"},
        {"arguments are not split",
         "/usr/bin/printf",
         {"%s|", "a b", "$HOME"},
         "",
         100,
         Outcome::kExited,
         0,
         "a b|$HOME|"},
        {"standard input",
         "/bin/cat",
         {},
         "user:pass word",
         100,
         Outcome::kExited,
         0,
         "user:pass word"},
        {"output bound",
         "/usr/bin/head",
         {"-c", "200000", "/dev/zero"},
         "",
         3,
         Outcome::kExited,
         0,
         std::string(3, '\0')},
        {"exit status", "/bin/sh", {"-c", "exit 7"}, "", 100, Outcome::kExited, 7, ""},
        {"missing program", "/nonexistent/program", {}, "", 100, Outcome::kExited, 127, ""},
        {"own signal", "/bin/sh", {"-c", "kill -TERM $$"}, "", 100, Outcome::kSignalled, -1, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LaunchRequest request;
        request.program = row.program;
        request.args = row.args;
        request.input = row.input;
        request.output_limit = row.output_limit;
        request.limit = 20s;
        const LaunchResult got = RunThroughEnv(request);
        EXPECT_EQ(got.outcome, row.outcome) << got.reason;
        EXPECT_EQ(got.exit_status, row.exit_status);
        EXPECT_EQ(got.output, row.output);
    }
    ::unsetenv("LD_LIBRARY_PATH");
}

TEST(ProgramLauncherTest, LimitAndAbortKillTheWholeGroup) {
    LaunchRequest request;
    request.program = "/bin/sh";
    // A child that would keep the output open after its parent is killed.
    request.args = {"-c", "sleep 30 & sleep 30"};
    request.limit = 200ms;
    const auto started = std::chrono::steady_clock::now();
    LaunchResult got = RunThroughEnv(request);
    EXPECT_EQ(got.outcome, Outcome::kTimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);

    int flag = 0;
    request.limit = 60s;
    request.abort_flag = &flag;
    auto run = std::async(std::launch::async, [&] { return RunThroughEnv(request); });
    EXPECT_EQ(run.wait_for(300ms), std::future_status::timeout);
    __atomic_store_n(&flag, 1, __ATOMIC_RELEASE);
    ASSERT_EQ(run.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(run.get().outcome, Outcome::kAborted);
}

TEST(ProgramLauncherTest, OversizedInputIsRefused) {
    LaunchRequest request;
    request.program = "/bin/cat";
    request.input = std::string(1 << 20, 'x');
    const LaunchResult got = RunThroughEnv(request);
    EXPECT_EQ(got.outcome, Outcome::kStartFailed);
    EXPECT_FALSE(got.reason.empty());
}
