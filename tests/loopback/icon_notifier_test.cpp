// The file manager's icon commands against a stand-in for the extension's socket: the objects
// the extension receives, one connection per command, and the socket paths that are refused.
#include "loopback/icon_notifier.h"

#include "daemon/object_peer.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <stdlib.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace {

class IconNotifierTest : public testing::Test {
protected:
    TempDir dir;
    std::string sock = dir.file("ext.sock");
    void SetUp() override { IconNotifier::SetSocketPath(sock); }
    void TearDown() override { IconNotifier::SetSocketPath(""); }
};

TEST_F(IconNotifierTest, EachCommandArrivesOnItsOwnConnection) {
    LoopbackListener ext(sock);
    ASSERT_TRUE(ext.ok());
    struct Case {
        const char* name;
        std::function<void()> send;
        const char* command;
        const char* status; // null: the command has no status
    };
    const Case cases[] = {
        {"syncing", [] { IconNotifier::SyncingEvent2Module("/home/u/S/a b", "/home/u/S"); },
         "refresh_path_single", "syncing"},
        {"uptodate", [] { IconNotifier::UptodateEvent2Module("/home/u/S/a b", "/home/u/S"); },
         "refresh_path_single", "uptodate"},
        {"read-only", [] { IconNotifier::ReadOnlyEvent2Module("/home/u/S/a b", "/home/u/S"); },
         "refresh_path_single", "read-only"},
        {"clear", [] { IconNotifier::ClearFileStatu2Module(); }, "stop", nullptr},
    };
    // All four first: each must have opened a connection of its own for four to be accepted.
    for (const Case& c : cases) c.send();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PObject got;
        ASSERT_TRUE(ext.receive(got, 30000));
        EXPECT_EQ(got["command"].asString(), c.command);
        if (c.status != nullptr) {
            EXPECT_EQ(got["sync_status"].asString(), c.status);
            EXPECT_EQ(got["refresh_path"].asString(), "/home/u/S/a b");
            EXPECT_EQ(got["sync_folder"].asString(), "/home/u/S");
        } else {
            EXPECT_FALSE(got.hasMember("sync_status"));
        }
    }
}

TEST_F(IconNotifierTest, UnreachableOrOverlongSocketIsRefused) {
    PObject cmd;
    cmd["command"] = "stop";
    // Nobody listens: the extension is not running, told apart from a failure.
    EXPECT_EQ(IconNotifier::Send(cmd), IconNotifier::kNoExtension);
    // A path longer than a socket address holds: a listener on the cut-short path must not get
    // the command.
    const std::string longpath = dir.path() + "/" + std::string(sizeof(sockaddr_un{}.sun_path), 'a');
    LoopbackListener cut(longpath); // the stand-in itself binds the path cut short
    ASSERT_TRUE(cut.ok());
    IconNotifier::SetSocketPath(longpath);
    EXPECT_EQ(IconNotifier::Send(cmd), -1);
}

// A daemon syncing many files while no extension runs must not try a connection (and log two
// lines) per file: after a failed notice the next ones are dropped unsent for a while, and the
// first notice after the wait reaches an extension that came meanwhile. Send itself (the
// tray application's commands) never backs off.
TEST_F(IconNotifierTest, NoticesBackOffAfterAFailureAndReachALateExtension) {
    IconNotifier::SyncingEvent2Module("/home/u/S/one", "/home/u/S"); // nobody listens
    LoopbackListener ext(sock);
    ASSERT_TRUE(ext.ok());
    IconNotifier::SyncingEvent2Module("/home/u/S/dropped", "/home/u/S"); // within the wait
    PObject got;
    EXPECT_FALSE(ext.receive(got, 200)) << got.toString().c_str();

    PObject direct;
    direct["command"] = "stop";
    EXPECT_EQ(IconNotifier::Send(direct), 0);
    ASSERT_TRUE(ext.receive(got, 30000));
    EXPECT_EQ(got["command"].asString(), "stop");

    // Once the wait is over a notice goes again (sent every 100 ms until one arrives; the first
    // wait is one second).
    bool arrived = false;
    for (int i = 0; i < 300 && !arrived; ++i) {
        IconNotifier::UptodateEvent2Module("/home/u/S/late", "/home/u/S");
        arrived = ext.receive(got, 100);
    }
    ASSERT_TRUE(arrived);
    EXPECT_EQ(got["refresh_path"].asString(), "/home/u/S/late");
    EXPECT_EQ(got["sync_status"].asString(), "uptodate");
}

TEST(IconNotifierPath, HomeComesFromTheUserDatabase) {
    IconNotifier::SetSocketPath("");
    const char* old = getenv("HOME");
    const std::string saved = old != nullptr ? old : "";
    setenv("HOME", "/nonexistent-home", 1);
    ustring path;
    const int rc = IconNotifier::SocketPath(path);
    if (old != nullptr) setenv("HOME", saved.c_str(), 1); else unsetenv("HOME");
    ASSERT_EQ(rc, 0);
    const passwd* pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(path.str(), std::string(pw->pw_dir) + "/.orvanta-ipc-socket");
}

} // namespace
