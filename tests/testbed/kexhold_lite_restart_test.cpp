// The storage-server stand-in across a restart, as a server that keeps its users logged in: a
// log-in session and every item's sync id outlive a stop and a start on the same state folder,
// a change made in a share's folder meanwhile takes a number above all earlier ones (also after
// a kill that left the last changes unsaved), and --forget-state 1 starts it as one that kept
// nothing. A saved state that is damaged, too large or a link is not used: the stand-in says so
// and indexes afresh.
#include "core/error_codes.h"
#include "support/kexhold_lite.h"
#include "support/temp_dir.h"
#include "wire/channel.h"
#include "wire/packet_header.h"
#include "wire/pstream.h"
#include "wire/requests/request_client.h"
#include "wire/requests/request_envelope.h"
#include "wire/requests/ui_requests.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::KexholdLite;
namespace fs = std::filesystem;

class KexholdLiteRestartTest : public ::testing::Test {
protected:
    // A fresh state folder with the stand-in started on it and alice logged in.
    void begin() {
        ch.reset();
        server.reset();
        dir = std::make_unique<TempDir>();
        testsupport::WriteShareFile(root(), "docs", "abc.txt", "abc");
        testsupport::WriteShareFile(root(), "docs", "d/e/deep.txt", "x");
        testsupport::WriteShareFile(root(), "docs", "d/z.txt", "z");
        testsupport::WriteShareFile(root(), "docs", "zz.txt", "last");
        start({});
        ASSERT_EQ(ProtoConnect(*ch, "127.0.0.1", server->port()), 0);
        PObject reply;
        ASSERT_EQ(ProtoAuth2(*ch, "alice", "pw-a", "laptop", 1, session, reply), 0);
        ASSERT_FALSE(session.empty());
    }

    std::string root() const { return dir->file("server"); }
    std::string stateFile() const { return root() + "/kexhold.state"; }

    void start(const std::vector<std::string>& more) {
        std::vector<std::string> args{"--account", "alice:pw-a", "--share", "1:docs", "--grant",
                                      "1:alice:read-write"};
        args.insert(args.end(), more.begin(), more.end());
        server = std::make_unique<KexholdLite>(root(), args);
        ch = std::make_unique<Channel>(Channel::kDefaultCapacity);
    }
    void restart(const std::vector<std::string>& more) {
        ch.reset();
        server.reset();
        start(more);
        ASSERT_EQ(ProtoConnect(*ch, "127.0.0.1", server->port()), 0);
    }

    // The current version of path as the session sees it: its reply.
    PObject current(const char* path) {
        PObject reply;
        EXPECT_EQ(ProtoListVersionBySession(*ch, session, 1, path, reply), 0);
        return reply;
    }
    uint64_t idOf(const char* path) {
        const PObject reply = current(path);
        return reply.hasMember("items") && !reply["items"].asArray().empty()
                   ? reply["items"].asArray()[0]["sync_id"].asUInt64()
                   : 0;
    }
    // Every item's sync id, by path.
    std::map<std::string, uint64_t> ids() {
        std::map<std::string, uint64_t> out;
        for (const char* path : {"/abc.txt", "/d", "/d/e", "/d/e/deep.txt", "/d/z.txt",
                                 "/zz.txt", "/zzz.txt"}) {
            out[path] = idOf(path);
        }
        return out;
    }
    void removeItem(const char* path) {
        PObject request;
        InitRequest(request, "remove");
        request["session"] = session;
        request["view_id"] = 1;
        request["path"] = path;
        PObject reply;
        ASSERT_EQ(RunProtocol(*ch, SCMD_EVT_REMOVE, request, reply), ERR_OK);
        ASSERT_FALSE(reply.hasMember("error")) << reply.toString().c_str();
    }
    // Waits until the saved state names the session: the log-in reached the file.
    bool sessionSaved() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (testsupport::ReadBytes(stateFile()).find(session.str()) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    std::unique_ptr<TempDir> dir;
    std::unique_ptr<KexholdLite> server;
    std::unique_ptr<Channel> ch;
    ustring session;
};

TEST_F(KexholdLiteRestartTest, SessionsAndSyncIdsOutliveARestartUnlessForgotten) {
    struct Case {
        const char* name;
        bool kill;   // SIGKILL right after the removal, before the saver wrote it
        bool forget; // --forget-state 1 at the restart
    };
    const Case cases[] = {
        {"stopped with SIGTERM", false, false},
        {"killed right after a change", true, false},
        {"told to forget", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        begin();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(sessionSaved()) << server->log();

        // A removal: in a fresh walk every later item's number would move down by one (the file
        // made while it is down comes after them all).
        removeItem("/abc.txt");
        std::map<std::string, uint64_t> before = ids();
        uint64_t newest = 0;
        for (const auto& [path, id] : before) {
            newest = std::max(newest, id);
        }
        ++newest; // the removal's own number
        if (c.kill) {
            ASSERT_EQ(::kill(server->pid(), SIGKILL), 0);
        }
        ch.reset();
        server.reset();
        testsupport::WriteShareFile(root(), "docs", "zzz.txt", "made while it was down");
        start(c.forget ? std::vector<std::string>{"--forget-state", "1"}
                       : std::vector<std::string>{});
        ASSERT_EQ(ProtoConnect(*ch, "127.0.0.1", server->port()), 0);

        const PObject probe = current("/zz.txt");
        if (c.forget) {
            EXPECT_EQ(probe["error"]["code"].asUInt64(), SPROTO_ERR_SESSION_MISS)
                << probe.toString().c_str();
            PObject reply;
            ASSERT_EQ(ProtoAuth2(*ch, "alice", "pw-a", "laptop", 1, session, reply), 0);
            const std::map<std::string, uint64_t> after = ids();
            EXPECT_LT(after.at("/zz.txt"), before.at("/zz.txt")) << "numbered afresh";
            EXPECT_FALSE(fs::exists(stateFile() + ".new"));
            continue;
        }
        ASSERT_FALSE(probe.hasMember("error")) << probe.toString().c_str();
        std::map<std::string, uint64_t> after = ids();
        EXPECT_EQ(after.at("/abc.txt"), 0u) << "the removal stays";
        const uint64_t made = after.at("/zzz.txt");
        after.erase("/zzz.txt");
        before.erase("/zzz.txt");
        EXPECT_EQ(after, before);
        EXPECT_GT(made, newest) << "a number a client saw is never given again";
        struct stat st {};
        ASSERT_EQ(::stat(stateFile().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_FALSE(fs::exists(stateFile() + ".new"));
    }
}

TEST_F(KexholdLiteRestartTest, ASavedStateThatCannotBeTrustedIsNotUsed) {
    begin();
    ASSERT_FALSE(HasFatalFailure());
    const uint64_t zz = idOf("/zz.txt");
    removeItem("/abc.txt");
    ch.reset();
    server.reset();
    const std::string good = testsupport::ReadBytes(stateFile());
    ASSERT_NE(good.find("\nend\n"), std::string::npos) << good;
    ASSERT_NE(good.find("clean 1\n"), std::string::npos) << "an orderly stop marks it clean";

    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        const size_t at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? s : s.replace(at, from.size(), to);
    };
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"cut short", [&] { testsupport::WriteBytes(stateFile(), good.substr(0, good.size() / 2)); }},
        {"no end", [&] { testsupport::WriteBytes(stateFile(), replaced("\nend\n", "\n")); }},
        {"after the end", [&] { testsupport::WriteBytes(stateFile(), good + "session =x =alice\n"); }},
        {"another form", [&] { testsupport::WriteBytes(stateFile(), replaced("state 1", "state 2")); }},
        {"a path that climbs out",
         [&] { testsupport::WriteBytes(stateFile(), replaced("=zz.txt\n", "=../zz.txt\n")); }},
        {"a content outside the folders",
         [&] {
             testsupport::WriteBytes(stateFile(), replaced("=kexhold-lite =zz.txt\n",
                                                           "=kexhold-lite =%2Fetc%2Fpasswd\n"));
         }},
        {"an item numbered at the share's next number",
         [&] {
             // Without the change records, so that only the item's number is past the bound.
             std::string s;
             std::istringstream lines(good);
             for (std::string line; std::getline(lines, line);) {
                 if (line.rfind("share 1 =docs ", 0) == 0) {
                     line = "share 1 =docs " + std::to_string(zz);
                 }
                 if (line.rfind("change ", 0) != 0) {
                     s += line + "\n";
                 }
             }
             testsupport::WriteBytes(stateFile(), s);
         }},
        {"a bad escape", [&] { testsupport::WriteBytes(stateFile(), replaced("=zz.txt\n", "=zz%4.txt\n")); }},
        {"a number past 64 bits",
         [&] { testsupport::WriteBytes(stateFile(), replaced("share 1 =docs ", "share 99999999999999999999 =docs ")); }},
        {"a line past its bound",
         [&] { testsupport::WriteBytes(stateFile(), replaced("\nend\n", "\nsession =" + std::string(70000, 'a') + " =alice\nend\n")); }},
        {"larger than the bound",
         [&] {
             testsupport::WriteBytes(stateFile(), good);
             ASSERT_EQ(::truncate(stateFile().c_str(), (off_t{256} << 20) + 1), 0);
         }},
        {"a link to a good copy",
         [&] {
             testsupport::WriteBytes(dir->file("elsewhere"), good);
             fs::remove(stateFile());
             fs::create_symlink(dir->file("elsewhere"), stateFile());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        ASSERT_FALSE(HasFatalFailure());
        start({});
        EXPECT_NE(server->log().find("saved state not used"), std::string::npos) << server->log();
        ASSERT_EQ(ProtoConnect(*ch, "127.0.0.1", server->port()), 0);
        const PObject probe = current("/zz.txt");
        EXPECT_EQ(probe["error"]["code"].asUInt64(), SPROTO_ERR_SESSION_MISS)
            << probe.toString().c_str();
        ch.reset();
        server.reset();
        // The stand-in wrote its own fresh state over what it did not use.
        EXPECT_FALSE(fs::is_symlink(stateFile()));
        EXPECT_EQ(testsupport::ReadBytes(dir->file("elsewhere")), c.name == std::string("a link to a good copy") ? good : "");
    }
    // The good file still works, and so does its session, with the number it had.
    testsupport::WriteBytes(stateFile(), good);
    start({});
    ASSERT_EQ(ProtoConnect(*ch, "127.0.0.1", server->port()), 0);
    EXPECT_EQ(idOf("/zz.txt"), zz);
    EXPECT_EQ(server->log().find("saved state not used"), std::string::npos) << server->log();
}

// What the saved state keeps, each against a restart that would show its loss: the log-in alone
// reaches the file, the file says "not clean" from the start on (so a kill later skips numbers),
// numbers after an unclean stop start far above any the killed server could have given, a name
// with a blank and the change records come back, an account that is gone takes its sessions with
// it, and a share now served from another folder is numbered afresh.
TEST_F(KexholdLiteRestartTest, WhatTheSavedStateKeepsAndWhatItDoesNot) {
    {
        SCOPED_TRACE("the start marks the file not clean, and a log-in alone is saved");
        begin();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(sessionSaved());
        ch.reset();
        server.reset(); // an orderly stop: clean
        ASSERT_NE(testsupport::ReadBytes(stateFile()).find("clean 1\n"), std::string::npos);
        start({});
        EXPECT_NE(testsupport::ReadBytes(stateFile()).find("clean 0\n"), std::string::npos)
            << "a kill from now on must not leave a file that claims every change";
        ASSERT_EQ(ProtoConnect(*ch, "127.0.0.1", server->port()), 0);
        EXPECT_FALSE(current("/zz.txt").hasMember("error")) << "the session outlived the restart";
        // Nothing else changes on this server from now on: the new log-in is saved by itself.
        PObject reply;
        ASSERT_EQ(ProtoAuth2(*ch, "alice", "pw-a", "desktop", 1, session, reply), 0);
        EXPECT_TRUE(sessionSaved()) << "the log-in never reached the file";
    }
    {
        SCOPED_TRACE("an unclean stop: numbers start far above the saved ones");
        begin();
        ASSERT_FALSE(HasFatalFailure());
        const uint64_t zz = idOf("/zz.txt");
        ch.reset();
        server.reset();
        std::string saved = testsupport::ReadBytes(stateFile());
        const size_t at = saved.find("clean 1\n");
        ASSERT_NE(at, std::string::npos);
        testsupport::WriteBytes(stateFile(), saved.replace(at, 8, "clean 0\n"));
        testsupport::WriteShareFile(root(), "docs", "new.txt", "made after the last save");
        start({});
        ASSERT_EQ(ProtoConnect(*ch, "127.0.0.1", server->port()), 0);
        EXPECT_EQ(idOf("/zz.txt"), zz);
        EXPECT_GT(idOf("/new.txt"), zz + 1000) << "numbers the killed server may have given";
    }
    {
        SCOPED_TRACE("a blank in a name, and the change records");
        begin();
        ASSERT_FALSE(HasFatalFailure());
        ch.reset();
        server.reset();
        testsupport::WriteShareFile(root(), "docs", "with blank.txt", "b");
        start({});
        ASSERT_EQ(ProtoConnect(*ch, "127.0.0.1", server->port()), 0);
        removeItem("/abc.txt");
        const uint64_t blank = idOf("/with blank.txt");
        ASSERT_GT(blank, 0u);
        restart({});
        EXPECT_EQ(server->log().find("saved state not used"), std::string::npos) << server->log();
        EXPECT_EQ(idOf("/with blank.txt"), blank);
        const std::string file = testsupport::ReadBytes(stateFile());
        EXPECT_NE(file.find("=with%20blank.txt"), std::string::npos) << file;
        // The removal's change record: "change SYNC_ID 0 1 ... =abc.txt".
        bool removal = false;
        std::istringstream lines(file);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            std::string kind, sync_id, is_dir, is_removed;
            fields >> kind >> sync_id >> is_dir >> is_removed;
            removal = removal || (kind == "change" && is_dir == "0" && is_removed == "1" &&
                                  line.size() > 9 && line.substr(line.size() - 9) == " =abc.txt");
        }
        EXPECT_TRUE(removal) << file;
    }
    {
        SCOPED_TRACE("an account that is gone takes its sessions with it");
        begin();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(sessionSaved());
        ch.reset();
        server.reset();
        server = std::make_unique<KexholdLite>(
            root(), std::vector<std::string>{"--account", "bob:pw-b", "--share", "1:docs",
                                             "--grant", "1:bob:read-write"});
        ch.reset();
        server.reset();
        EXPECT_EQ(testsupport::ReadBytes(stateFile()).find(session.str()), std::string::npos);
        start({}); // alice is back: her old session is not
        ASSERT_EQ(ProtoConnect(*ch, "127.0.0.1", server->port()), 0);
        EXPECT_EQ(current("/zz.txt")["error"]["code"].asUInt64(), SPROTO_ERR_SESSION_MISS);
    }
    {
        SCOPED_TRACE("a share served from another folder is numbered afresh");
        begin();
        ASSERT_FALSE(HasFatalFailure());
        const uint64_t zz = idOf("/zz.txt");
        ASSERT_GT(zz, 3u);
        ch.reset();
        server.reset();
        testsupport::WriteShareFile(root(), "other", "o.txt", "o");
        server = std::make_unique<KexholdLite>(
            root(), std::vector<std::string>{"--account", "alice:pw-a", "--share", "1:other",
                                             "--grant", "1:alice:read-write"});
        ch = std::make_unique<Channel>(Channel::kDefaultCapacity);
        ASSERT_EQ(ProtoConnect(*ch, "127.0.0.1", server->port()), 0);
        EXPECT_EQ(idOf("/zz.txt"), 0u);
        const uint64_t o = idOf("/o.txt");
        EXPECT_GT(o, 0u);
        EXPECT_LT(o, zz) << "not numbered on from the other folder's index";
    }
}

// The stand-in keeps the certificate it made, as a server does: the same one after a restart,
// a new one only when the kept pair is damaged.
TEST_F(KexholdLiteRestartTest, TheGeneratedCertificateOutlivesARestart) {
    begin();
    ASSERT_FALSE(HasFatalFailure());
    const std::string cert = root() + "/tls/cert.pem";
    const std::string made = testsupport::ReadBytes(cert);
    ASSERT_NE(made.find("BEGIN CERTIFICATE"), std::string::npos);
    restart({});
    EXPECT_EQ(testsupport::ReadBytes(cert), made);
    ch.reset();
    server.reset();
    testsupport::WriteBytes(root() + "/tls/key.pem", "not a key\n");
    start({});
    const std::string remade = testsupport::ReadBytes(cert);
    EXPECT_NE(remade, made);
    EXPECT_NE(remade.find("BEGIN CERTIFICATE"), std::string::npos);
    EXPECT_NE(testsupport::ReadBytes(root() + "/tls/key.pem"), "not a key\n");
}

} // namespace
