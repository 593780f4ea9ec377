// The storage server killed (SIGKILL, no state saved) and started again on its state folder and
// port, over and over, while the person writes: two daemons on one share. A server killed before
// it saved its state indexes its share anew at start and offers the last upload it took again,
// under a new sync id. For the daemon that sent it, that version is its own: it is taken as
// synced and the newer local bytes go up over it. Nothing the person wrote is lost or put aside
// as a conflict copy; another client's real change still meets the conflict rule.
#include "e2e_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace e2e {
namespace {

using namespace std::chrono_literals;

class ServerRestartTest : public TwoFoldersFixture {
protected:
    // Kills the stand-in as a crash leaves it (no state saved after its last change) and starts
    // it again on the same state folder and port once it was down for `down`.
    void killAndRestartServer(std::chrono::milliseconds down) {
        const int port = m_server->port();
        ASSERT_EQ(::kill(m_server->pid(), SIGKILL), 0);
        m_server.reset(); // reaped
        std::this_thread::sleep_for(down);
        ASSERT_NO_FATAL_FAILURE(startServerAt(port));
    }

    void startServerAt(int port) {
        std::vector<std::string> args = {"--account", "alice:secret",
                                         "--share",   "1:docs",
                                         "--grant",   "1:alice:read-write",
                                         "--session", "login-daemon-a:alice",
                                         "--session", "login-daemon-b:alice",
                                         "--session", "login-test:alice",
                                         "--trace",   m_trace,
                                         "--port",    std::to_string(port)};
        m_server = std::make_unique<testsupport::KexholdLite>(m_root, args);
        ASSERT_EQ(m_server->port(), port);
    }

    static std::string conflictCopies(const Tree& t) {
        std::string out;
        for (const auto& [path, e] : t) {
            if (path.find("Conflict") != std::string::npos) {
                out += "  " + path + "\n";
            }
        }
        return out;
    }
};

// Appends line to the file at path as a shell's >> does; false when it could not.
bool Append(const std::string& path, const std::string& line) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    return written;
}

// A file only daemon a's person appends to, every 0.6 s, while the server is killed and started
// again 13 times: every side ends with all 100 appends and no conflict copy.
TEST_F(ServerRestartTest, AppendsWhileTheServerIsKilledOverAndOverAllArrive) {
    WriteText(m_a->sync() + "/x/x.txt", "");
    Tree want;
    want["/x"] = TreeEntry{'d', "", false};
    want["/x/x.txt"] = TreeEntry{'f', "", false};
    ASSERT_NO_FATAL_FAILURE(expectConverged(want, "x.txt everywhere"));

    constexpr int kAppends = 100;
    std::string all;
    for (int i = 1; i <= kAppends; ++i) {
        all += "append " + std::to_string(i) + "\n";
    }
    std::atomic<bool> failed{false};
    std::thread writer([&] {
        for (int i = 1; i <= kAppends; ++i) {
            if (!Append(m_a->sync() + "/x/x.txt", "append " + std::to_string(i) + "\n")) {
                failed = true;
            }
            std::this_thread::sleep_for(600ms);
        }
    });
    std::mt19937 rng(8513);
    for (int k = 0; k < 13; ++k) {
        std::this_thread::sleep_for(std::chrono::seconds(2 + rng() % 3));
        killAndRestartServer(500ms);
        if (HasFatalFailure()) {
            break;
        }
    }
    writer.join();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(failed.load()) << "an append failed";

    want["/x/x.txt"] = TreeEntry{'f', all, false};
    ASSERT_NO_FATAL_FAILURE(expectSettled(
        [&](const Tree& t) {
            const std::string copies = conflictCopies(t);
            if (!copies.empty()) {
                return "conflict copies:\n" + copies;
            }
            return TreeDiff(want, t);
        },
        "100 of 100 appends on every side"));
}

// Another client's change made while the server is down, over the version the server forgot to
// save: daemon a's last upload comes back under a new id and is taken as a's own, but b's
// different content still meets the conflict rule. Both people's bytes are kept on every side:
// one at the name, the other in one conflict copy.
TEST_F(ServerRestartTest, AnotherClientsChangeAcrossTheRestartKeepsItsBytes) {
    WriteText(m_a->sync() + "/y.txt", "first\n");
    Tree want;
    want["/y.txt"] = TreeEntry{'f', "first\n", false};
    ASSERT_NO_FATAL_FAILURE(expectConverged(want, "y.txt everywhere"));

    // a's edit reaches the server, which is killed at once, before its saver wrote it down.
    WriteText(m_a->sync() + "/y.txt", "a's edit\n");
    ASSERT_TRUE(WaitUntil(
        [&] { return testsupport::ReadBytes(m_share + "/y.txt") == "a's edit\n"; }, kSettle));
    const int port = m_server->port();
    ASSERT_EQ(::kill(m_server->pid(), SIGKILL), 0);
    m_server.reset();
    // While it is down, both people write the file again.
    WriteText(m_a->sync() + "/y.txt", "a's second edit\n");
    WriteText(m_b->sync() + "/y.txt", "b's edit, another client's\n");
    std::this_thread::sleep_for(1s); // both detectors have seen their edits by now or soon
    ASSERT_NO_FATAL_FAILURE(startServerAt(port));

    ASSERT_NO_FATAL_FAILURE(expectSettled(
        [&](const Tree& t) {
            std::vector<std::string> holders;
            for (const auto& [path, e] : t) {
                if (path == "/y.txt" || path.rfind("/y_", 0) == 0) {
                    holders.push_back(e.bytes);
                }
            }
            const auto has = [&](const std::string& bytes) {
                return std::find(holders.begin(), holders.end(), bytes) != holders.end();
            };
            if (holders.size() != 2 || !has("a's second edit\n") ||
                !has("b's edit, another client's\n")) {
                return "not the two people's edits at y.txt and one conflict copy:\n" +
                       conflictCopies(t) + TreeDiff(Tree{}, t);
            }
            return std::string();
        },
        "both edits kept"));
}

} // namespace
} // namespace e2e
