// Folders of a session that are mount points, end to end: one orvanta-syncd process against the
// storage-server stand-in. A download into a file system other than the working folder's is
// placed by a copy (once, not fetched again and again), a placing a read-only mount refuses is
// set aside with one copy of its content kept at most and placed once the mount takes writes,
// and a file system mounted on a folder while the daemon runs is watched and synced.
// Each mount is undone when its test ends (also after a failed check); a test skips where this
// process cannot mount.
#include "mount_fixture.h"

#include "sync/lasting_failure.h"

#include <sys/mount.h>

#include <sstream>
#include <string>
#include <vector>

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kRecycle = "/.MarvessaWorkingDirectory/#MarvRecycle";

class MountPointTest : public MountFixture {
protected:
    void SetUp() override {
        MountFixture::SetUp();
        WriteText(m_daemon->home() + "/levels", "");
    }

    // Bytes the stand-in sent for downloads, by its trace.
    uint64_t downloadedBytes() const {
        std::istringstream lines(DaemonProcess::readFile(m_trace));
        uint64_t sum = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("download ", 0) != 0 && line.rfind("resume_download ", 0) != 0) {
                continue;
            }
            const size_t out = line.find(" out=");
            if (out != std::string::npos) {
                sum += std::stoull(line.substr(out + 5));
            }
        }
        return sum;
    }

    // Bytes of the regular files in the recycle folder.
    uint64_t recycleBytes() const {
        uint64_t sum = 0;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(m_daemon->sync() + kRecycle, ec)) {
            if (entry.is_regular_file(ec)) {
                sum += entry.file_size(ec);
            }
        }
        return sum;
    }
};

// A tmpfs on a synced folder: each server file is fetched once and placed there, whole, with
// nothing left beside it or kept in the recycle folder.
TEST_F(MountPointTest, ADownloadIntoAnotherFileSystemIsPlacedOnce) {
    fs::create_directories(m_share + "/mnt");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(settleWith("mnt"));
    if (!mountAt("tmpfs", local("mnt"), "tmpfs", 0, "size=96m,mode=0755")) {
        GTEST_SKIP() << "cannot mount a tmpfs: " << m_mount_error;
    }
    const uint64_t before = downloadedBytes();
    std::string big(30u << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>((i * 2654435761u) >> 13);
    }
    WriteText(m_share + "/mnt/big.bin", big);
    WriteText(m_share + "/mnt/small.txt", "small\n");
    ASSERT_NO_FATAL_FAILURE(reindex());
    ASSERT_TRUE(WaitUntil(
        [&] {
            return hasFile(local("mnt/small.txt"), "small\n") && hasFile(local("mnt/big.bin"), big);
        },
        kSettle))
        << "fetched " << (downloadedBytes() - before) << " bytes so far";
    ASSERT_TRUE(WaitUntil([&] { return m_daemon->uptodate(); }, kSettle));
    const uint64_t fetched = downloadedBytes() - before;
    EXPECT_GE(fetched, big.size());
    EXPECT_LT(fetched, big.size() + big.size() / 2) << "the large file was fetched again";
    EXPECT_EQ(recycleBytes(), 0u);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(local("mnt"))) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"big.bin", "small.txt"}));
}

// A read-only bind mount on a synced folder: the placing is refused for good, so it is set
// aside as for a folder that cannot be written; its tries keep one copy of the content in the
// recycle folder at most; made writable (remount,bind,rw), the file arrives.
TEST_F(MountPointTest, AReadOnlyMountSetsTheDownloadAsideUntilItTakesWrites) {
    m_daemon->extra_conf["set_aside_pause_ms"] = "20"; // ten tries in well under a minute
    fs::create_directories(m_share + "/ro");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(settleWith("ro"));
    const std::string source = m_dir.file("ro-source");
    fs::create_directories(source);
    if (!mountAt(source.c_str(), local("ro"), nullptr, MS_BIND, nullptr) ||
        !mountAt(nullptr, local("ro"), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr)) {
        GTEST_SKIP() << "cannot make a read-only bind mount: " << m_mount_error;
    }
    const std::string content(1u << 20, 'r');
    WriteText(m_share + "/ro/file.bin", content);
    ASSERT_NO_FATAL_FAILURE(reindex());

    const std::string reason = UnwritableFolderReason(ustring("/ro")).str();
    ASSERT_TRUE(WaitUntil([&] { return setAside("/ro/file.bin", reason); }, kSettle))
        << m_daemon->status().toString().str();
    // A try is a placing refused, or a set-aside event found still refused when it came due.
    const auto tries = [&] {
        return m_daemon->logged("MoveFile: fail to rename") +
               m_daemon->logged("'/ro/file.bin' of session 11 still set aside");
    };
    ASSERT_TRUE(WaitUntil([&] { return tries() >= 10; }, kSettle)) << tries() << " tries";
    EXPECT_LE(recycleBytes(), content.size()) << "a copy kept per try";
    EXPECT_TRUE(fs::is_empty(source));

    ASSERT_TRUE(mountAt(nullptr, local("ro"), nullptr, MS_REMOUNT | MS_BIND, nullptr))
        << m_mount_error;
    ASSERT_TRUE(WaitUntil([&] { return hasFile(local("ro/file.bin"), content); }, 90s));
    EXPECT_TRUE(hasFile(source + "/file.bin", content));
    ASSERT_TRUE(WaitUntil([&] { return m_daemon->uptodate() && !setAside("/ro/file.bin", reason); },
                          kSettle))
        << m_daemon->status().toString().str();
    EXPECT_EQ(recycleBytes(), 0u) << "the kept copy went into place";
}

// A tmpfs mounted on a synced folder while the daemon runs: what is written in it reaches the
// share, the first file (maybe written before the daemon noticed) and a later one (seen by the
// watch on the mounted file system).
TEST_F(MountPointTest, AFileWrittenInAFolderMountedWhileRunningReachesTheShare) {
    fs::create_directories(m_share + "/live");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(settleWith("live"));
    if (!mountAt("tmpfs", local("live"), "tmpfs", 0, "size=8m,mode=0755")) {
        GTEST_SKIP() << "cannot mount a tmpfs: " << m_mount_error;
    }
    WriteText(local("live/first.txt"), "first\n");
    ASSERT_TRUE(WaitUntil([&] { return hasFile(m_share + "/live/first.txt", "first\n"); }, 60s))
        << m_daemon->statusText();
    WriteText(local("live/sub/second.txt"), "second\n");
    ASSERT_TRUE(
        WaitUntil([&] { return hasFile(m_share + "/live/sub/second.txt", "second\n"); }, 60s))
        << m_daemon->statusText();
}

// A file on a tmpfs mounted on a synced folder, removed on the share: a rename cannot carry it
// into the recycle folder, so it goes there by a copy, and the share's later change arrives.
TEST_F(MountPointTest, AShareRemovalOfAFileOnAnotherFileSystemIsRecycledAndTheRestSyncs) {
    fs::create_directories(m_share + "/disk");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(settleWith("disk"));
    if (!mountAt("tmpfs", local("disk"), "tmpfs", 0, "size=64m,mode=0755")) {
        GTEST_SKIP() << "cannot mount a tmpfs: " << m_mount_error;
    }
    const std::string bytes = "on the disk\n";
    WriteText(local("disk/a.txt"), bytes);
    ASSERT_TRUE(WaitUntil([&] { return hasFile(m_share + "/disk/a.txt", bytes); }, kSettle))
        << m_daemon->statusText();
    ASSERT_TRUE(WaitUntil([&] { return m_daemon->uptodate(); }, kSettle));

    fs::remove(m_share + "/disk/a.txt");
    ASSERT_NO_FATAL_FAILURE(reindex());
    WriteText(m_share + "/later.txt", "later\n");
    ASSERT_NO_FATAL_FAILURE(reindex());
    ASSERT_TRUE(WaitUntil(
        [&] { return hasFile(local("later.txt"), "later\n") && !fs::exists(local("disk/a.txt")); },
        kSettle))
        << m_daemon->statusText();
    ASSERT_TRUE(WaitUntil([&] { return m_daemon->uptodate(); }, kSettle))
        << m_daemon->status().toString().str();
    EXPECT_EQ(recycleBytes(), bytes.size()) << "its recycle copy is kept";
    EXPECT_FALSE(fs::exists(m_share + "/disk/a.txt")) << "sent back to the share";
    EXPECT_LE(m_daemon->logged("Invalid cross-device link"), 3u);
    EXPECT_FALSE(m_daemon->status().toString().str().find("set_aside") != std::string::npos)
        << m_daemon->status().toString().str();
}

} // namespace
} // namespace e2e
