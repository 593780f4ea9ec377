// One-way messages of an ordinary user reach a receiver that checks who sent them: the daemon's
// sender runs as user 65534 (a separate program under setpriv, copied where that user can run
// it), the receiver is the real intake serving user 65534 (this test, as root).
#include "loopback/control_intake.h"
#include "loopback/ipc_listener.h"
#include "support/child_process.h"
#include "support/other_user_copy.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr uid_t kSenderUid = 65534;
constexpr const char* kToken = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";

// The kernel keeps an orphaned closing socket (with its owner) instead of a time-wait entry
// when its FIN timeout is longer than the time-wait period; then closing early loses nothing.
bool closingEarlyLosesTheOwner() {
    std::ifstream in("/proc/sys/net/ipv4/tcp_fin_timeout");
    int seconds = 0;
    return in >> seconds && seconds <= 60;
}

// Waits until no socket connected to port is still waiting for the acknowledgement of its
// FIN (FIN-WAIT-1, "04" in /proc/net/tcp). The receiver delays that acknowledgement, and until
// it comes even a socket already closed keeps its owner: only after it do the sockets closed
// early turn into time-wait entries without one. False when the time runs out.
bool finsAcknowledged(int port) {
    char remote[16];
    std::snprintf(remote, sizeof(remote), ":%04X", port);
    const auto until = std::chrono::steady_clock::now() + 60s;
    for (;;) {
        std::ifstream table("/proc/net/tcp");
        std::string line;
        bool waiting = false;
        while (std::getline(table, line)) {
            std::istringstream row(line);
            std::string slot, local, rem, state;
            if (row >> slot >> local >> rem >> state && rem.size() > 5 &&
                rem.compare(rem.size() - 5, 5, remote) == 0 && state == "04") {
                waiting = true;
            }
        }
        if (!waiting) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
}

class OneWayOwnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0 || !std::filesystem::exists("/usr/bin/setpriv")) {
            GTEST_SKIP() << "needs root and setpriv to send as another user";
        }
        // The build may lie where the other user cannot enter: it runs a copy of the sender.
        m_copy = std::make_unique<OtherUserCopy>(std::vector<std::string>{ORVANTA_ONE_WAY_SENDER});
        if (!m_copy->usable()) {
            GTEST_SKIP() << "cannot run the sender as another user: " << m_copy->reason();
        }
        m_port = m_listener.prepare(31000);
        ASSERT_GT(m_port, 0);
    }

    testsupport::ChildProcess startSender(const char* mode, int count) {
        return testsupport::ChildProcess(
            {"/usr/bin/setpriv", "--reuid=" + std::to_string(kSenderUid),
             "--regid=" + std::to_string(kSenderUid), "--clear-groups", "/usr/bin/env", "-C",
             m_copy->folder(), m_copy->path(ORVANTA_ONE_WAY_SENDER), mode, std::to_string(m_port),
             kToken, std::to_string(count)});
    }

    // Serves the port as the receivers do until `want` messages were heard, or, with
    // until_quiet, until nothing is left to accept or read; the count heard.
    int receive(ControlIntake& intake, int want, bool until_quiet) {
        int heard = 0;
        const auto until = std::chrono::steady_clock::now() + 120s;
        while (heard < want && std::chrono::steady_clock::now() < until) {
            ControlIntake::Ready ready;
            const ControlIntake::Step step = intake.step(200ms, ready);
            if (step == ControlIntake::Step::READY) {
                ::close(ready.fd);
                ++heard;
                continue;
            }
            pollfd waiting{m_listener.getFd(), POLLIN, 0};
            if (until_quiet && intake.pendingCount() == 0 && ::poll(&waiting, 1, 0) == 0) {
                break;
            }
        }
        return heard;
    }

    std::unique_ptr<OtherUserCopy> m_copy;
    IPCListener m_listener;
    int m_port = -1;
};

TEST_F(OneWayOwnerTest, EveryMessageOfAnOrdinaryUserIsHeard) {
    struct Row {
        const char* name;
        const char* mode;
        int count;
        bool receiver_late; // it starts accepting only once every message is sent
        int expected;
    };
    const Row rows[] = {
        // Each connection waits, still its sender's, until the receiver looks at it.
        {"held for a late receiver", "post", 50, true, 50},
        // Without the closer: by the time the receiver looks, every sending socket is a
        // time-wait entry without an owner, and the messages read as another user's.
        {"closed at once, late receiver", "close", 50, true, 0},
        // A burst far past the closer's bound, read while it is sent.
        {"a long burst, read alongside", "post", 1000, false, 1000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.expected == 0 && !closingEarlyLosesTheOwner()) {
            continue; // this kernel keeps the owner of a socket closed early
        }
        ControlIntake::Limits limits;
        limits.max_pending = 32;
        limits.deadline = 60s;
        ControlIntake intake(m_listener, ustring(kToken), limits, kSenderUid,
                             ControlIntake::EmptyToken::REFUSE_ALL, "test");
        testsupport::ChildProcess sender = startSender(row.mode, row.count);
        std::string line;
        if (row.receiver_late) {
            ASSERT_TRUE(sender.waitForLine("sent", line, 60s));
            ASSERT_TRUE(finsAcknowledged(m_port));
        }
        EXPECT_EQ(receive(intake, row.count, row.receiver_late), row.expected);
        if (!row.receiver_late) {
            ASSERT_TRUE(sender.waitForLine("sent", line, 60s));
        }
        EXPECT_EQ(sender.wait(), 0);
        intake.dropAll(nullptr);
    }
}

} // namespace
