// A session folder with a very large tree: add_session answers within the tray application's
// request deadline (the channel's 60-second idle limit) while its folders are still being
// watched, and what changes meanwhile still reaches the server.
#include "e2e_fixture.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace e2e {
namespace {

constexpr int kOuter = 250;
constexpr int kInner = 200; // kOuter * kInner = 50,000 folders

TEST(LargeFolderTest, AddSessionAnswersWhileTheTreeIsWatchedAndTheSessionSyncs) {
    TempDir dir;
    const std::string root = dir.file("server");
    const std::string share = root + "/shares/docs";
    fs::create_directories(share);
    testsupport::KexholdLite server(root,
                                    {"--account", "alice:secret", "--share", "1:docs", "--grant",
                                     "1:alice:read-write", "--session", "login-daemon-a:alice"});
    SyncDaemon daemon(dir.file("a"), "login-daemon-a");
    // The tree lies below an excluded name: it is watched like any folder, but not uploaded.
    const std::string big = daemon.sync() + "/" + kExcludedName;
    ASSERT_EQ(::mkdir(big.c_str(), 0755), 0);
    for (int i = 0; i < kOuter; ++i) {
        const std::string outer = big + "/o" + std::to_string(i);
        ASSERT_EQ(::mkdir(outer.c_str(), 0755), 0);
        for (int j = 0; j < kInner; ++j) {
            ASSERT_EQ(::mkdir((outer + "/i" + std::to_string(j)).c_str(), 0755), 0);
        }
    }
    WriteText(daemon.sync() + "/before.txt", "there before\n");
    // The first rescan hands every folder of the tree to a worker, which filters it out: their
    // lines would fill the log many times over.
    WriteText(daemon.home() + "/levels", "client_debug = 7\nsyncer_debug = 7\n");
    ASSERT_NO_FATAL_FAILURE(daemon.start());

    // Each request of attach (add_session among them) must be answered within the channel's
    // idle limit, or attach fails.
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(daemon.attach(server.port()));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - asked);
    std::printf("link, connection, add_session and resume answered in %lld ms\n",
                static_cast<long long>(took.count()));

    // Made right after the reply, very likely before every folder is watched.
    WriteText(daemon.sync() + "/meanwhile.txt", "made while the tree was watched\n");
    WriteText(daemon.sync() + "/late/inner.txt", "deeper, too\n");
    WriteText(big + "/o" + std::to_string(kOuter - 1) + "/i0/ignored.txt", "excluded\n");

    const auto onServer = [&share](const char* rel, const char* bytes) {
        return testsupport::ReadBytes(share + "/" + rel) == bytes;
    };
    ASSERT_TRUE(WaitUntil(
        [&] {
            return onServer("before.txt", "there before\n") &&
                   onServer("meanwhile.txt", "made while the tree was watched\n") &&
                   onServer("late/inner.txt", "deeper, too\n") && daemon.uptodate();
        },
        std::chrono::minutes(4)))
        << daemon.logTail();

    // Once watched, a change is seen by the watch.
    WriteText(daemon.sync() + "/after.txt", "after\n");
    ASSERT_TRUE(WaitUntil([&] { return onServer("after.txt", "after\n") && daemon.uptodate(); },
                          std::chrono::minutes(2)))
        << daemon.logTail();
    EXPECT_FALSE(fs::exists(share + "/" + kExcludedName));
    daemon.stop();
}

} // namespace
} // namespace e2e
