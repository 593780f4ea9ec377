// A local item whose name is not valid UTF-8 cannot be sent (every path on the wire is text):
// one orvanta-syncd process against the storage-server stand-in. The item is set aside and the
// person is told its name, escaped: in get_status's set-aside list, by one tray report and in
// the log. The rest of the session syncs; renamed to a valid name, the item goes up and leaves
// the list.
#include "e2e_fixture.h"

#include "detect/event_manager.h"

#include <string>
#include <vector>

namespace e2e {
namespace {

using namespace std::chrono_literals;

const std::string kBadName = "bad\377\376name.txt";
const std::string kShown = "/bad\\xff\\xfename.txt"; // as every report writes it

class BadNameTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = m_dir.file("server");
        m_share = m_root + "/shares/docs";
        fs::create_directories(m_share);
        WriteText(m_share + "/seed.txt", "seed\n");
        m_server = std::make_unique<testsupport::KexholdLite>(
            m_root, std::vector<std::string>{"--account", "alice:secret", "--share", "1:docs",
                                             "--grant", "1:alice:read-write", "--session",
                                             "login-daemon-a:alice", "--watch", "1"});
        m_daemon = std::make_unique<SyncDaemon>(m_dir.file("home"), "login-daemon-a");
        ASSERT_NO_FATAL_FAILURE(m_daemon->start());
        ASSERT_NO_FATAL_FAILURE(m_daemon->attach(m_server->port()));
    }

    void TearDown() override {
        if (HasFailure() && m_daemon) {
            std::printf("---- daemon log, last lines:\n%s\n", m_daemon->logTail().c_str());
        }
        m_daemon.reset();
        m_server.reset();
    }

    // The session object of get_status ("" when there is none).
    std::string session(PObject& out) {
        PObject status = m_daemon->status();
        if (!status["session_list"].isArray() || status["session_list"].asArray().size() != 1) {
            return "no status";
        }
        out = status["session_list"].asArray()[0];
        return out.toString().str();
    }

    size_t trayReports() {
        size_t n = 0;
        for (const PObject& o : m_daemon->uiObjects()) {
            n += o["notify"].asString().str() == "error" && o["path"].asString().str() == kShown
                     ? 1
                     : 0;
        }
        return n;
    }

    TempDir m_dir;
    std::string m_root;
    std::string m_share;
    std::unique_ptr<testsupport::KexholdLite> m_server;
    std::unique_ptr<SyncDaemon> m_daemon;
};

TEST_F(BadNameTest, ANameThatIsNotUtf8IsSetAsideAndNamedEscaped) {
    const std::string sync = m_daemon->sync();
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(sync + "/seed.txt") && m_daemon->uptodate(); },
                          kSettle));
    WriteText(sync + "/" + kBadName, "a name no request can carry\n");
    WriteText(sync + "/beside.txt", "beside it\n");

    const std::string reason = EventManager::kBadNameReason;
    std::string last;
    ASSERT_TRUE(WaitUntil(
        [&] {
            PObject s;
            last = session(s);
            return s["status"].asString().str() == "uptodate" &&
                   ListsSetAside(s, kShown, reason) &&
                   testsupport::ReadBytes(m_share + "/beside.txt") == "beside it\n";
        },
        60s))
        << last;
    ASSERT_TRUE(WaitUntil([&] { return trayReports() != 0; }, 20s)) << "no tray report";
    EXPECT_EQ(trayReports(), 1u);
    EXPECT_EQ(m_daemon->logged("'" + kShown + "' of session 11 set aside: " + reason), 1u);
    EXPECT_FALSE(fs::exists(m_share + "/" + kBadName)) << "never sent";

    // Renamed to a valid name: it goes up, and nothing is set aside any more.
    fs::rename(sync + "/" + kBadName, sync + "/good-name.txt");
    ASSERT_TRUE(WaitUntil(
        [&] {
            PObject s;
            last = session(s);
            return s["status"].asString().str() == "uptodate" && !s["set_aside"].isArray() &&
                   testsupport::ReadBytes(m_share + "/good-name.txt") ==
                       "a name no request can carry\n";
        },
        60s))
        << last;
    EXPECT_EQ(trayReports(), 1u);
}

} // namespace
} // namespace e2e
