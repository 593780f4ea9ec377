// The storage-server stand-in's "remove" (command 15): the item and what lies below it go, on
// disk and in the index; a missing item answers 0xA001; a newer version on the server, a
// read-only grant or a path leaving the share refuse it and nothing on disk changes.
#include "core/error_codes.h"
#include "support/kexhold_lite.h"
#include "support/temp_dir.h"
#include "wire/channel.h"
#include "wire/packet_header.h"
#include "wire/requests/request_client.h"
#include "wire/requests/request_envelope.h"
#include "wire/requests/ui_requests.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using testsupport::KexholdLite;
namespace fs = std::filesystem;

// Gives 0 when the reply has no error member, so one comparison covers both success and a
// particular refusal.
uint32_t errorCode(const PObject& reply) {
    return reply.hasMember("error") ? static_cast<uint32_t>(reply["error"]["code"].asUInt64()) : 0u;
}

// Each test gets its own server over a freshly written share. Both accounts log in over the same
// channel, and a request acts as alice or carol only through the session put into it.
class KexholdLiteRemoveTest : public ::testing::Test {
protected:
    // docs: a.txt, b.txt (two versions), d/x.txt, d/out (a link to a file outside), lnk (a
    // link to a folder outside). alice writes, carol only reads.
    void SetUp() override {
        root = dir.file("server");
        share = root + "/shares/docs";
        outside = dir.file("outside");
        testsupport::WriteBytes(outside + "/victim.txt", "keep me");
        testsupport::WriteShareFile(root, "docs", "a.txt", "a");
        // The old version and the current file together make the two entries that
        // versions("/b.txt") returns, which the newer-version case needs.
        testsupport::WriteShareVersion(root, "docs", "b.txt", 1, "old b");
        testsupport::WriteShareFile(root, "docs", "b.txt", "new b");
        testsupport::WriteShareFile(root, "docs", "d/x.txt", "x");
        // Made after d/x.txt, whose writing creates the folder d, and before the server starts, so
        // the links are already in the share when it is first served.
        fs::create_symlink(outside + "/victim.txt", share + "/d/out");
        fs::create_directory_symlink(outside, share + "/lnk");
        server = std::make_unique<KexholdLite>(
            root, std::vector<std::string>{"--account", "alice:pw-a", "--account", "carol:pw-c",
                                           "--share", "1:docs", "--grant", "1:alice:read-write",
                                           "--grant", "1:carol:read-only", "--alive", "30"});
        ASSERT_EQ(ProtoConnect(ch, "127.0.0.1", server->port()), 0);
        PObject reply;
        ASSERT_EQ(ProtoAuth2(ch, "alice", "pw-a", "laptop", 1, alice, reply), 0);
        ASSERT_EQ(ProtoAuth2(ch, "carol", "pw-c", "laptop", 1, carol, reply), 0);
    }

    // Sends sync_id as max_id too. With the default of 0 a removal is not refused as outdated: the
    // folder test removes /d that way.
    PObject remove(const ustring& who, const std::string& path, uint64_t sync_id = 0) {
        PObject request;
        InitRequest(request, "remove");
        request["session"] = who;
        request["view_id"] = 1;
        request["node_id"] = 1;
        request["sync_id"] = sync_id;
        request["max_id"] = sync_id;
        // Takes the whole std::string, because a C string would end at the zero byte of the nul
        // case and name the real /b.txt.
        request["path"] = ustring(path);
        PObject reply;
        // A refusal still returns ERR_OK here. It shows only in the reply's error member, which
        // callers read with errorCode.
        EXPECT_EQ(RunProtocol(ch, SCMD_EVT_REMOVE, request, reply), ERR_OK);
        return reply;
    }

    // The sync ids of path's versions, newest first.
    std::vector<uint64_t> versions(const std::string& path) {
        // Asks with alice's session whoever did the removing. A path that is gone from the index
        // still answers 0, with no items, and gives an empty list.
        PObject reply;
        EXPECT_EQ(ProtoListVersionBySession(ch, alice, 1, path.c_str(), reply), 0);
        std::vector<uint64_t> ids;
        if (reply.hasMember("items")) {
            for (const PObject& item : reply["items"].asArray()) {
                ids.push_back(item["sync_id"].asUInt64());
            }
        }
        return ids;
    }

    // Declared first so that it is destroyed last: the channel closes and the server goes before
    // their folder is deleted.
    TempDir dir;
    std::string root;
    std::string share;
    std::string outside;
    std::unique_ptr<KexholdLite> server;
    Channel ch{Channel::kDefaultCapacity};
    ustring alice;
    ustring carol;
};

TEST_F(KexholdLiteRemoveTest, AFileGoesAndASecondRemovalFindsNothing) {
    const std::vector<uint64_t> before = versions("/a.txt");
    ASSERT_EQ(before.size(), 1u);
    PObject reply = remove(alice, "/a.txt", before[0]);
    EXPECT_EQ(errorCode(reply), 0u) << reply.toString().c_str();
    // The 30 comes from the --alive option given in SetUp.
    EXPECT_EQ(reply["alive"].asUInt64(), 30u);
    EXPECT_FALSE(fs::exists(share + "/a.txt"));
    EXPECT_TRUE(versions("/a.txt").empty()) << "gone from the index too";
    EXPECT_EQ(errorCode(remove(alice, "/a.txt", before[0])), uint32_t{SPROTO_ERR_REMOVE_NOFILE});
    EXPECT_EQ(errorCode(remove(alice, "/never.txt")), uint32_t{SPROTO_ERR_REMOVE_NOFILE});
}

TEST_F(KexholdLiteRemoveTest, AFolderGoesWithItsContentButALinkTargetOutsideStays) {
    PObject reply = remove(alice, "/d");
    EXPECT_EQ(errorCode(reply), 0u) << reply.toString().c_str();
    // symlink_status looks at the entry itself without following it, so even a dangling link left
    // at this path would count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(share + "/d")));
    // The removal took the link d/out along with its folder but did not follow it to the file.
    EXPECT_EQ(testsupport::ReadBytes(outside + "/victim.txt"), "keep me");
    EXPECT_TRUE(versions("/d/x.txt").empty());
    EXPECT_EQ(errorCode(remove(alice, "/d/x.txt")), uint32_t{SPROTO_ERR_REMOVE_NOFILE});
}

TEST_F(KexholdLiteRemoveTest, RefusalsLeaveTheDiskAsItWas) {
    // Newest first: b[1] is the old version's id and is refused as outdated, while b[0] is the
    // current one and is accepted at the end.
    const std::vector<uint64_t> b = versions("/b.txt");
    ASSERT_EQ(b.size(), 2u);
    // The nul path is built with its length, 8: six characters of "/b.txt", the zero byte and the
    // x. The two link cases answer like a missing item, although d/out does go when its whole
    // folder is removed.
    const struct {
        const char* name;
        bool as_carol;
        std::string path;
        uint64_t sync_id;
        uint32_t code;
    } cases[] = {
        {"newer version on the server", false, "/b.txt", b[1], SPROTO_ERR_REMOVE_MODIFIED},
        {"read-only grant", true, "/b.txt", 0, SPROTO_ERR_READ_ONLY},
        {"dot-dot", false, "/../outside/victim.txt", 0, SPROTO_ERR_VIEW_INVALID_PATH},
        {"dot-dot inside", false, "/d/../b.txt", 0, SPROTO_ERR_VIEW_INVALID_PATH},
        {"dot", false, "/./b.txt", 0, SPROTO_ERR_VIEW_INVALID_PATH},
        {"empty component", false, "/d//x.txt", 0, SPROTO_ERR_VIEW_INVALID_PATH},
        {"the share itself", false, "/", 0, SPROTO_ERR_VIEW_INVALID_PATH},
        {"nul", false, std::string("/b.txt\0x", 8), 0, SPROTO_ERR_VIEW_INVALID_PATH},
        {"through a link", false, "/lnk/victim.txt", 0, SPROTO_ERR_REMOVE_NOFILE},
        {"a link itself", false, "/d/out", 0, SPROTO_ERR_REMOVE_NOFILE},
    };
    // All cases run against one server, so each relies on the earlier ones having changed nothing.
    // The content checks after every request name the case that broke this.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PObject reply = remove(c.as_carol ? carol : alice, c.path, c.sync_id);
        EXPECT_EQ(errorCode(reply), c.code) << reply.toString().c_str();
        EXPECT_EQ(testsupport::ReadBytes(share + "/b.txt"), "new b");
        EXPECT_EQ(testsupport::ReadBytes(share + "/d/x.txt"), "x");
        EXPECT_EQ(testsupport::ReadBytes(outside + "/victim.txt"), "keep me");
        // is_symlink does not follow the link, so this proves that the link itself is still there,
        // apart from its target checked above.
        EXPECT_TRUE(fs::is_symlink(share + "/d/out"));
    }
    // The current version's id removes it.
    EXPECT_EQ(errorCode(remove(alice, "/b.txt", b[0])), 0u);
    // Shows that the earlier refusals came from the requests and not from a file that could not be
    // removed at all.
    EXPECT_FALSE(fs::exists(share + "/b.txt"));
}

} // namespace
