// A server file set aside for lack of space in a folder mounted below the session folder, then
// removed or changed on the share before the space is freed, end to end: the removal drops the
// set-aside change (the file never lands, its notice goes from get_status), and a change lands
// once, as the newer version.
#include "mount_fixture.h"

#include "sync/lasting_failure.h"

#include <sys/mount.h>

#include <string>

namespace e2e {
namespace {

using namespace std::chrono_literals;

std::string patterned(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(((i + seed) * 2654435761u) >> 13);
    }
    return bytes;
}

class SetAsideRemovedTest : public MountFixture {
protected:
    const size_t m_size = 6u << 20;
    const std::string m_older = patterned(m_size, 0);
    const std::string m_reason = NoSpaceInFolderReason(ustring("/full")).str();

    // The share's full/big.bin set aside: the tmpfs on full is too small for it.
    void setAsideBig() {
        // Short pauses: a set-aside event left behind is tried again within seconds.
        m_daemon->extra_conf["set_aside_pause_ms"] = "200";
        fs::create_directories(m_share + "/full");
        fs::create_directories(m_share + "/other");
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_NO_FATAL_FAILURE(settleWith("full"));
        if (!mountAt("tmpfs", local("full"), "tmpfs", 0, "size=2m,mode=0755")) {
            GTEST_SKIP() << "cannot mount a tmpfs: " << m_mount_error;
        }
        WriteText(m_share + "/full/big.bin", m_older);
        ASSERT_NO_FATAL_FAILURE(reindex());
        ASSERT_TRUE(WaitUntil([&] { return setAside("/full/big.bin", m_reason); }, kSettle))
            << m_daemon->status().toString().str();
    }

    // A change of the share pulled after the ones before it: a marker file arrives.
    void pullPast(const std::string& marker) {
        WriteText(m_share + "/other/" + marker, marker);
        ASSERT_NO_FATAL_FAILURE(reindex());
        ASSERT_TRUE(WaitUntil([&] { return hasFile(local("other/" + marker), marker); }, kSettle))
            << m_daemon->statusText();
    }

    // Space freed on the mount.
    void growMount() {
        ASSERT_TRUE(mountAt(nullptr, local("full"), nullptr, MS_REMOUNT, "size=32m,mode=0755"))
            << m_mount_error;
    }

    bool settled() { return m_daemon->uptodate() && !setAside("/full/big.bin", m_reason); }
};

TEST_F(SetAsideRemovedTest, ARemovalOnTheShareDropsItSoItNeverLands) {
    ASSERT_NO_FATAL_FAILURE(setAsideBig());
    if (IsSkipped()) {
        return;
    }
    fs::remove(m_share + "/full/big.bin");
    ASSERT_NO_FATAL_FAILURE(pullPast("removed.txt"));
    ASSERT_TRUE(WaitUntil([&] { return settled(); }, kSettle))
        << "the notice stays: " << m_daemon->status().toString().str();

    ASSERT_NO_FATAL_FAILURE(growMount());
    ASSERT_NO_FATAL_FAILURE(pullPast("grown.txt"));
    // Long enough for several tries of anything still waiting (pauses from 0.2 s).
    EXPECT_FALSE(WaitUntil([&] { return fs::exists(local("full/big.bin")); }, 10s))
        << "the file the share removed landed";
    EXPECT_TRUE(settled()) << m_daemon->status().toString().str();
    EXPECT_FALSE(fs::exists(m_share + "/full/big.bin")) << "it went back to the share";
}

TEST_F(SetAsideRemovedTest, AChangeOnTheShareLandsOnceAsTheNewerVersion) {
    ASSERT_NO_FATAL_FAILURE(setAsideBig());
    if (IsSkipped()) {
        return;
    }
    const std::string newer = patterned(m_size - 4096, 7);
    WriteText(m_share + "/full/big.bin", newer);
    ASSERT_NO_FATAL_FAILURE(pullPast("changed.txt"));
    ASSERT_TRUE(WaitUntil([&] { return setAside("/full/big.bin", m_reason); }, kSettle))
        << m_daemon->status().toString().str();

    ASSERT_NO_FATAL_FAILURE(growMount());
    // Watched until the newer bytes are in place: the older size is never seen on the way.
    bool older_seen = false;
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::error_code ec;
            const auto size = fs::file_size(local("full/big.bin"), ec);
            older_seen = older_seen || (!ec && size == m_size);
            return hasFile(local("full/big.bin"), newer);
        },
        kSettle))
        << m_daemon->statusText();
    EXPECT_FALSE(older_seen) << "the older version was placed";
    ASSERT_TRUE(WaitUntil([&] { return settled(); }, kSettle))
        << m_daemon->status().toString().str();
    EXPECT_TRUE(hasFile(m_share + "/full/big.bin", newer));
    EXPECT_EQ(namesIn(local("full")), std::vector<std::string>{"big.bin"}) << "a conflict copy";
}

} // namespace
} // namespace e2e
