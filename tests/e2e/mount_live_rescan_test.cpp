// A file system mounted on a synced folder while the daemon runs hides what the folder held, and
// its unmount hides what was written on it: neither is a removal the person made. The rescan a
// mount change brings merges; the share keeps every recorded file the mount hid.
#include "mount_fixture.h"

#include <string>

namespace e2e {
namespace {

using namespace std::chrono_literals;

using MountLiveRescanTest = MountFixture;

TEST_F(MountLiveRescanTest, WhatAMountHidesStaysOnTheShare) {
    fs::create_directories(m_share + "/live");
    WriteText(m_share + "/live/keep.txt", "kept\n");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(settleWith("live"));
    ASSERT_TRUE(WaitUntil([&] { return hasFile(local("live/keep.txt"), "kept\n"); }, kSettle));
    ASSERT_TRUE(WaitUntil([&] { return m_daemon->uptodate(); }, kSettle));
    const std::string rescanned =
        "a file system was mounted on or unmounted from '/live' of session 11";
    const size_t before = m_daemon->logged(rescanned);

    if (!mountAt("tmpfs", local("live"), "tmpfs", 0, "size=8m,mode=0755")) {
        GTEST_SKIP() << "cannot mount a tmpfs: " << m_mount_error;
    }
    WriteText(local("live/new.txt"), "new\n");
    ASSERT_TRUE(WaitUntil([&] { return hasFile(m_share + "/live/new.txt", "new\n"); }, 60s))
        << m_daemon->statusText();
    ASSERT_TRUE(WaitUntil(
        [&] { return m_daemon->logged(rescanned) > before && m_daemon->uptodate(); }, kSettle))
        << m_daemon->statusText();
    EXPECT_TRUE(hasFile(m_share + "/live/keep.txt", "kept\n")) << "removed while hidden";

    const size_t mounted = m_daemon->logged(rescanned);
    ASSERT_EQ(unmount(local("live")), 0);
    ASSERT_TRUE(WaitUntil(
        [&] { return m_daemon->logged(rescanned) > mounted && m_daemon->uptodate(); }, kSettle))
        << m_daemon->statusText();
    EXPECT_TRUE(hasFile(m_share + "/live/keep.txt", "kept\n")) << "removed after the unmount";
    EXPECT_TRUE(hasFile(local("live/keep.txt"), "kept\n"));
}

// A file that arrived once the daemon had settled is recorded under the watch; a mount hides it
// like any other. The mount's rescan brings it into the mounted file system with the file
// recorded before, and the share keeps both: the person removed neither.
TEST_F(MountLiveRescanTest, WhatAMountHidesComesIntoItWheneverItWasRecorded) {
    fs::create_directories(m_share + "/live");
    WriteText(m_share + "/live/keep.txt", "kept\n");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(settleWith("live"));
    ASSERT_TRUE(WaitUntil(
        [&] { return hasFile(local("live/keep.txt"), "kept\n") && m_daemon->uptodate(); }, kSettle))
        << m_daemon->statusText();
    WriteText(m_share + "/live/later.txt", "later\n");
    ASSERT_NO_FATAL_FAILURE(reindex());
    ASSERT_TRUE(WaitUntil(
        [&] { return hasFile(local("live/later.txt"), "later\n") && m_daemon->uptodate(); },
        kSettle))
        << m_daemon->statusText();
    const std::string rescanned =
        "a file system was mounted on or unmounted from '/live' of session 11";
    const size_t before = m_daemon->logged(rescanned);

    if (!mountAt("tmpfs", local("live"), "tmpfs", 0, "size=8m,mode=0755")) {
        GTEST_SKIP() << "cannot mount a tmpfs: " << m_mount_error;
    }
    ASSERT_TRUE(WaitUntil(
        [&] {
            return m_daemon->logged(rescanned) > before && m_daemon->uptodate() &&
                   hasFile(local("live/keep.txt"), "kept\n") &&
                   hasFile(local("live/later.txt"), "later\n");
        },
        kSettle))
        << m_daemon->statusText() << "\nin the mount: " << namesIn(local("live")).size()
        << " item(s)";
    EXPECT_TRUE(hasFile(m_share + "/live/keep.txt", "kept\n"));
    EXPECT_TRUE(hasFile(m_share + "/live/later.txt", "later\n")) << "removed while hidden";
}

} // namespace
} // namespace e2e
