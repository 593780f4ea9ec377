// The storage-server stand-in's index as clients see it: content hashes are MD4 hex, each share
// counts its own sync ids (a removal takes the next one), and a folder's max_id is the newest
// id at or below it.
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

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using testsupport::KexholdLite;

class KexholdLiteIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string root = dir.file("server");
        testsupport::WriteShareFile(root, "docs", "abc.txt", "abc");
        testsupport::WriteShareFile(root, "docs", "empty.txt", "");
        testsupport::WriteShareFile(root, "docs", "d/e/deep.txt", "x");
        testsupport::WriteShareFile(root, "docs", "d/z.txt", "z");
        testsupport::WriteShareFile(root, "pics", "p.txt", "p");
        server = std::make_unique<KexholdLite>(
            root, std::vector<std::string>{"--account", "alice:pw-a", "--share", "1:docs",
                                           "--share", "2:pics", "--grant", "1:alice:read-write",
                                           "--grant", "2:alice:read-write"});
        ASSERT_EQ(ProtoConnect(ch, "127.0.0.1", server->port()), 0);
        PObject reply;
        ASSERT_EQ(ProtoAuth2(ch, "alice", "pw-a", "laptop", 1, session, reply), 0);
    }

    // name -> "list" node of a folder.
    std::map<std::string, PObject> list(uint64_t view, const char* path) {
        PObject request;
        InitRequest(request, "list");
        request["session"] = session;
        request["view_id"] = view;
        request["path"] = path;
        PObject reply;
        EXPECT_EQ(RunProtocol(ch, SCMD_LIST, request, reply), ERR_OK);
        std::map<std::string, PObject> nodes;
        if (reply.hasMember("node_list")) {
            for (const PObject& node : reply["node_list"].asArray()) {
                nodes[node["name"].asString().str()] = node;
            }
        }
        return nodes;
    }

    PObject current(uint64_t view, const char* path) {
        PObject reply;
        EXPECT_EQ(ProtoListVersionBySession(ch, session, view, path, reply), 0);
        return reply.hasMember("items") && !reply["items"].asArray().empty()
                   ? reply["items"].asArray()[0]
                   : PObject();
    }

    TempDir dir;
    std::unique_ptr<KexholdLite> server;
    Channel ch{Channel::kDefaultCapacity};
    ustring session;
};

TEST_F(KexholdLiteIndexTest, ContentHashesAreMd4Hex) {
    // Test vectors of the MD4 definition.
    const struct {
        const char* path;
        const char* md4;
    } cases[] = {{"/abc.txt", "a448017aaf21d8525fc10ae87aa6729d"},
                 {"/empty.txt", "31d6cfe0d16ae931b73c59d7e0c089c0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(current(1, c.path)["file"]["hash"].asString(), c.md4);
    }
}

TEST_F(KexholdLiteIndexTest, SyncIdsCountPerShareAndFoldersCarryTheNewestBelowThem) {
    // pics holds its top folder and one file: its ids are its own, whatever docs holds.
    EXPECT_EQ(list(2, "/").at("p.txt")["sync_id"].asUInt64(), 2u);

    const std::map<std::string, PObject> top = list(1, "/");
    const uint64_t deep = current(1, "/d/e/deep.txt")["sync_id"].asUInt64();
    const uint64_t z = current(1, "/d/z.txt")["sync_id"].asUInt64();
    ASSERT_GT(deep, 0u);
    EXPECT_EQ(top.at("d")["max_id"].asUInt64(), std::max(deep, z));
    EXPECT_LT(top.at("d")["sync_id"].asUInt64(), top.at("d")["max_id"].asUInt64());
    EXPECT_EQ(list(1, "/d").at("e")["max_id"].asUInt64(), deep);
    EXPECT_EQ(top.at("abc.txt")["max_id"].asUInt64(), top.at("abc.txt")["sync_id"].asUInt64());

    // A removal is a change of its share: the share's newest id moves on, the other's stays.
    auto newest = [&](uint64_t view, const char* path) {
        PObject request;
        InitRequest(request, "resume_download");
        request["session"] = session;
        request["view_id"] = view;
        request["path"] = path;
        request["target_sync_id"] = uint64_t{0x7FFFFFFFFFFFFFFF};
        PObject token;
        InitRequest(token, "resume_get_token");
        token["session"] = session;
        token["view_id"] = view;
        PObject token_reply;
        EXPECT_EQ(RunProtocol(ch, SCMD_RESUME_TRANSFER, token, token_reply), ERR_OK);
        request["_resume_token"] = token_reply["resume_token"].asString();
        PStream stream;
        stream.SetDefaultRecvLocation(dir.path().c_str());
        PObject reply;
        EXPECT_EQ(RunProtocol(ch, stream, SCMD_RESUME_TRANSFER, request, reply), ERR_OK);
        return reply["max_id"].asUInt64();
    };
    const uint64_t docs_before = newest(1, "/abc.txt");
    const uint64_t pics_before = newest(2, "/p.txt");
    PObject remove;
    InitRequest(remove, "remove");
    remove["session"] = session;
    remove["view_id"] = 1;
    remove["path"] = "/d/z.txt";
    PObject reply;
    ASSERT_EQ(RunProtocol(ch, SCMD_EVT_REMOVE, remove, reply), ERR_OK);
    ASSERT_FALSE(reply.hasMember("error")) << reply.toString().c_str();
    EXPECT_EQ(newest(1, "/abc.txt"), docs_before + 1);
    EXPECT_EQ(newest(2, "/p.txt"), pics_before);
}

// With --watch the stand-in finds what was changed directly in a share's folder (a new file, a
// removal) on its own, in every share, with no "reindex" request and no session name.
TEST_F(KexholdLiteIndexTest, WatchIndexesChangesMadeInTheShareFoldersByItself) {
    ch.Close();
    const std::string root = dir.file("server");
    server = std::make_unique<KexholdLite>(
        root, std::vector<std::string>{"--account", "alice:pw-a", "--share", "1:docs", "--share",
                                       "2:pics", "--grant", "1:alice:read-write", "--grant",
                                       "2:alice:read-write", "--watch", "1"});
    ASSERT_EQ(ProtoConnect(ch, "127.0.0.1", server->port()), 0);
    PObject reply;
    ASSERT_EQ(ProtoAuth2(ch, "alice", "pw-a", "laptop", 1, session, reply), 0);
    EXPECT_EQ(list(1, "/").count("new.txt"), 0u);

    testsupport::WriteBytes(root + "/shares/docs/new.txt", "new");
    ASSERT_TRUE(server->waitForLine("reindexed 1: 1 changes", std::chrono::seconds(30)))
        << server->log();
    ASSERT_EQ(::unlink((root + "/shares/pics/p.txt").c_str()), 0);
    ASSERT_TRUE(server->waitForLine("reindexed 2: 1 changes", std::chrono::seconds(30)))
        << server->log();
    const std::map<std::string, PObject> docs = list(1, "/");
    ASSERT_EQ(docs.count("new.txt"), 1u);
    EXPECT_EQ(docs.at("new.txt")["sync_id"].asUInt64(), current(1, "/new.txt")["sync_id"].asUInt64());
    EXPECT_EQ(list(2, "/").count("p.txt"), 0u);
    // Nothing more changed: the next rounds find nothing and say nothing.
    EXPECT_FALSE(server->waitForLine("reindexed 1: 1 changes", std::chrono::seconds(3)));
}

} // namespace
