// The outside-program launcher with ordinary system programs: the empty library path, standard
// input, the output bound, exit statuses and signals, the time limit and the abort flag; the
// detached start (not waited for, no child left, a failed start reported).
#include "desk/app/program_launcher.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

namespace {

// Processes whose parent is this one, zombies included.
std::vector<pid_t> ourChildren() {
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) {
            continue; // gone meanwhile
        }
        // pid (comm) state ppid ...: the command may hold blanks and parentheses.
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        std::string state;
        pid_t parent = 0;
        if (rest >> state >> parent && parent == ::getpid()) {
            children.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return children;
}

bool eventuallyExists(const std::string& path) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}

} // namespace

TEST(ProgramLauncherTest, DetachedProgramRunsOnItsOwnAndLeavesNoChildBehind) {
    TempDir dir;
    const std::string started = dir.file("started");
    const std::string release = dir.file("release");
    const std::string ended = dir.file("ended");
    ASSERT_EQ(::setenv("LD_LIBRARY_PATH", "/caller/lib", 1), 0);
    // Records its library path and session, then runs until the test lets it end.
    const std::string script =
        "printf '%s|%s\\n' \"${LD_LIBRARY_PATH-unset}\" \"$(cut -d' ' -f6 /proc/$$/stat)\" "
        "> \"$1.part\" && mv \"$1.part\" \"$1\"; "
        "while [ ! -e \"$2\" ]; do sleep 0.05; done; : > \"$3\"";
    std::string reason;
    auto start = std::async(std::launch::async, [&] {
        return StartDetachedThroughEnv("/bin/sh", {"-c", script, "sh", started, release, ended},
                                       reason);
    });
    // Not waited for: the call is back while the program still runs.
    ASSERT_EQ(start.wait_for(30s), std::future_status::ready);
    ::unsetenv("LD_LIBRARY_PATH");
    ASSERT_TRUE(start.get()) << reason;
    EXPECT_TRUE(ourChildren().empty());

    ASSERT_TRUE(eventuallyExists(started));
    const std::string record = readFile(started);
    EXPECT_EQ(record.substr(0, record.find('|')), ""); // set, and empty
    EXPECT_NE(record.substr(record.find('|') + 1), std::to_string(::getsid(0)));
    EXPECT_FALSE(std::filesystem::exists(ended));
    std::ofstream(release).close();
    EXPECT_TRUE(eventuallyExists(ended));
}

TEST(ProgramLauncherTest, EnvIsTheSystemsAndAPathEnvWouldReadAsAnAssignmentIsRefused) {
    TempDir dir;
    // An env planted at the head of PATH: never started, the system's is.
    std::filesystem::create_directories(dir.file("planted"));
    std::ofstream(dir.file("planted/env")) << "#!/bin/sh\ntouch " << dir.file("marker") << "\n";
    std::filesystem::permissions(dir.file("planted/env"), std::filesystem::perms::owner_all);
    const std::string saved = std::getenv("PATH");
    ASSERT_EQ(::setenv("PATH", (dir.file("planted") + ":" + saved).c_str(), 1), 0);
    LaunchRequest request;
    request.program = "/usr/bin/printf";
    request.args = {"ran"};
    request.limit = 20s;
    const LaunchResult ran = RunThroughEnv(request);
    std::string reason;
    const bool detached = StartDetachedThroughEnv("/bin/true", {}, reason);
    ::setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(ran.outcome, Outcome::kExited) << ran.reason;
    EXPECT_EQ(ran.output, "ran");
    EXPECT_TRUE(detached) << reason;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(std::filesystem::exists(dir.file("marker")));

    // A program in a folder named with "=": env would take the path for a variable and print
    // the environment; it is refused with its reason instead.
    std::filesystem::create_directories(dir.file("a=b"));
    std::filesystem::copy_file("/usr/bin/printf", dir.file("a=b/printf"));
    request.program = dir.file("a=b/printf");
    const LaunchResult refused = RunThroughEnv(request);
    EXPECT_EQ(refused.outcome, Outcome::kStartFailed);
    EXPECT_EQ(refused.output, "");
    EXPECT_NE(refused.reason.find("holds \"=\""), std::string::npos) << refused.reason;
    reason.clear();
    EXPECT_FALSE(StartDetachedThroughEnv(dir.file("a=b/printf"), {"x"}, reason));
    EXPECT_NE(reason.find("holds \"=\""), std::string::npos) << reason;
    EXPECT_TRUE(ourChildren().empty());
}
