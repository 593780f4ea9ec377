// The crash seam: what ORVANTA_CRASH_AT may say, and that the n-th pass through the named point,
// and no other, kills the process with SIGKILL after saying so on standard error.
#include "core/crash_point.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(CrashPointTest, ParsesOnlyANameAndAPositivePass) {
    const struct {
        const char* text;
        bool ok;
        const char* name;
        unsigned long long pass;
    } cases[] = {
        // Accepted
        {"upload-sent:1", true, "upload-sent", 1},
        {"rescan-half:10", true, "rescan-half", 10},
        {"a:999999999999999999", true, "a", 999999999999999999ull},
        // Malformed: no pass, no name, a pass that is not a positive decimal
        {"", false, "", 0},
        {"upload-sent", false, "", 0},
        {"upload-sent:", false, "", 0},
        {":3", false, "", 0},
        {"upload-sent:0", false, "", 0},
        {"upload-sent:01", false, "", 0},
        {"upload-sent:-1", false, "", 0},
        {"upload-sent:+1", false, "", 0},
        {"upload-sent:1x", false, "", 0},
        {"upload-sent:1:2", false, "", 0},
        {"upload-sent:9999999999999999999", false, "", 0}, // would overflow
        // Names outside [a-z0-9-], or too long
        {"Upload:1", false, "", 0},
        {"up load:1", false, "", 0},
        {"up/load:1", false, "", 0},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa:1", false, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CrashAt at;
        at.pass = 77; // a failure must leave nothing asked
        EXPECT_EQ(ParseCrashAt(c.text, at), c.ok);
        EXPECT_STREQ(at.name, c.name);
        EXPECT_EQ(at.pass, c.pass);
    }
    CrashAt at;
    EXPECT_FALSE(ParseCrashAt(nullptr, at));
}

#ifdef ORVANTA_CRASH_POINTS

struct ChildEnd {
    bool killed = false;   // ended by SIGKILL
    int passes_after = -1; // how many passes the child made before it ended (or all of them)
    std::string err;       // its standard error
};

// Forks a child that sets ORVANTA_CRASH_AT to at, then passes the named points in order,
// writing one byte to a pipe after each pass, from threads when threads > 1.
ChildEnd RunChild(const char* at, const std::vector<const char*>& points, int threads = 1) {
    int out[2];
    int err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(err[1], STDERR_FILENO);
        ::close(out[0]);
        ::close(err[0]);
        if (at != nullptr) {
            ::setenv("ORVANTA_CRASH_AT", at, 1);
        }
        const auto pass = [&](const char* name) {
            CrashPoint(name);
            (void)!::write(out[1], "x", 1);
        };
        if (threads == 1) {
            for (const char* p : points) {
                pass(p);
            }
        } else {
            std::vector<std::thread> pool;
            for (int t = 0; t < threads; ++t) {
                pool.emplace_back([&] {
                    for (const char* p : points) {
                        pass(p);
                    }
                });
            }
            for (std::thread& t : pool) {
                t.join();
            }
        }
        ::_exit(0);
    }
    ::close(out[1]);
    ::close(err[1]);
    ChildEnd end;
    end.passes_after = 0;
    char buf[256];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) {
        end.passes_after += static_cast<int>(n);
    }
    for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) {
        end.err.append(buf, static_cast<size_t>(n));
    }
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    end.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (!end.killed) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    return end;
}

TEST(CrashPointTest, TheNthPassOfTheNamedPointKills) {
    const std::vector<const char*> points = {"a", "b", "a", "a", "b", "a"};
    const struct {
        const char* at;
        bool killed;
        int passes_before; // passes completed before the kill (or in all)
        const char* said;
    } cases[] = {
        {"a:1", true, 0, "orvanta: crash point a reached (pass 1)\n"},
        {"a:3", true, 3, "orvanta: crash point a reached (pass 3)\n"},
        {"b:2", true, 4, "orvanta: crash point b reached (pass 2)\n"},
        {"a:5", false, 6, ""},  // never reached that often
        {"c:1", false, 6, ""},  // another point
        {nullptr, false, 6, ""}, // nothing asked
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at == nullptr ? "(unset)" : c.at);
        const ChildEnd end = RunChild(c.at, points);
        EXPECT_EQ(end.killed, c.killed);
        EXPECT_EQ(end.passes_after, c.passes_before);
        EXPECT_EQ(end.err, c.said);
    }
}

TEST(CrashPointTest, AMalformedRequestIsReportedAndIgnored) {
    const ChildEnd end = RunChild("a:0", {"a", "a"});
    EXPECT_FALSE(end.killed);
    EXPECT_EQ(end.passes_after, 2);
    EXPECT_NE(end.err.find("ORVANTA_CRASH_AT 'a:0' is not name:n"), std::string::npos) << end.err;
}

TEST(CrashPointTest, PassesFromManyThreadsAreCountedOnce) {
    // 8 threads pass "a" 50 times each: pass 400 is the last one, and it is reached exactly once.
    const std::vector<const char*> fifty(50, "a");
    const ChildEnd last = RunChild("a:400", fifty, 8);
    EXPECT_TRUE(last.killed);
    EXPECT_EQ(last.passes_after, 399);
    const ChildEnd beyond = RunChild("a:401", fifty, 8);
    EXPECT_FALSE(beyond.killed);
    EXPECT_EQ(beyond.passes_after, 400);
}

#endif

} // namespace
