// A share whose local folder may be written and entered but not listed: the daemon could not
// read it for changes, so the tray refuses it (never handed over, held) at the link and at every
// poll. Permission bits do not stop root, so the case runs as user 65534: as root the test
// starts a copy of this program under setpriv for its disabled twin, with copies of what it
// reads of the build (the build may lie in a folder that user cannot enter).
#include "daemon_fixture.h"

#include "support/child_process.h"
#include "support/other_user_copy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <sstream>

namespace {

class UnlistableFolder : public DaemonFixture {
public:
    void refusedAtLinkAndEveryPoll() {
        useFake();
        storedConnection(1);
        const SessionInfo listed = storedSession(1, "docs", 1);
        const SessionInfo unlisted = storedSession(1, "photos", 2);
        ASSERT_EQ(::chmod(unlisted.sync_folder.c_str(), 0300), 0);
        ASSERT_NE(::access(unlisted.sync_folder.c_str(), R_OK), 0)
            << "the folder must be unreadable to this user";
        makeManager();
        startAndLink();
        ASSERT_TRUE(waitFor([&] {
            for (const std::string& line : transcript()) {
                if (line.rfind("add_session connection_id=1 session_id=1", 0) == 0) {
                    return true;
                }
            }
            return false;
        }));
        // Polls come and go (each one retries the held share): it is never offered.
        const auto polled = [&] {
            int n = 0;
            for (auto& request : requests()) {
                n += request["action"] == "get_status" ? 1 : 0;
            }
            return n;
        };
        ASSERT_TRUE(waitFor([&] { return polled() >= 3; }));
        for (const std::string& line : transcript()) {
            EXPECT_EQ(line.find("session_id=2"), std::string::npos) << line;
        }
        EXPECT_EQ(sessionStatus(2), SessionObj::SESSION_STAT_STOP);
        EXPECT_EQ(sessionError(2), SessionObj::SESSION_ERR_UNKNOWN);
        EXPECT_EQ(sessionError(1), SessionObj::SESSION_ERR_OK);
        ::chmod(unlisted.sync_folder.c_str(), 0700); // for the folder's removal
    }
};

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string thisProgram() {
    char self[PATH_MAX] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    return n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
}

TEST_F(UnlistableFolder, IsRefusedAndHeld) {
    if (::geteuid() != 0) {
        refusedAtLinkAndEveryPoll();
        return;
    }
    if (!fs::exists("/usr/bin/setpriv")) {
        GTEST_SKIP() << "needs setpriv to run as another user than root";
    }
    const std::string program = thisProgram();
    ASSERT_FALSE(program.empty());
    // The build may lie where the other user cannot enter: it runs a copy of this program, with
    // copies of the daemon it starts and of the staged templates.
    const OtherUserCopy copy({program, ORVANTA_FAKE_SYNCD_PATH}, {ORVANTA_STAGE_CONF});
    if (!copy.usable()) {
        GTEST_SKIP() << "cannot run this program as user 65534: " << copy.reason();
    }
    // The run's own TMPDIR is root's and private: the other user makes its folders in /tmp and
    // works in the copy's folder (the build's may be closed to it).
    testsupport::ChildProcess other(
        {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/env",
         "-C", copy.folder(), "TMPDIR=/tmp",
         "ORVANTA_TEST_FAKE_SYNCD=" + copy.path(ORVANTA_FAKE_SYNCD_PATH),
         "ORVANTA_TEST_STAGE_CONF=" + copy.path(ORVANTA_STAGE_CONF), copy.path(program),
         "--gtest_also_run_disabled_tests",
         "--gtest_filter=UnlistableFolder.DISABLED_AsAnotherUser"},
        m_dir.file("other.err"));
    other.closeInput();
    const std::string out = other.readOutput(size_t{1} << 24, std::chrono::minutes(3));
    EXPECT_EQ(other.wait(), 0) << out << fileText(m_dir.file("other.err"));
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

// Run by the test above as user 65534.
TEST_F(UnlistableFolder, DISABLED_AsAnotherUser) {
    ASSERT_NE(::geteuid(), 0u);
    refusedAtLinkAndEveryPoll();
}

} // namespace
