// The storage-server stand-in's disabled account (--disabled-account): "auth" by its name and
// right password is refused as disabled, a wrong password still as wrong, its shares still list,
// and other accounts log in as before.
#include "support/kexhold_lite.h"
#include "support/temp_dir.h"
#include "wire/channel.h"
#include "wire/packet_header.h"
#include "wire/requests/request_client.h"
#include "wire/requests/request_envelope.h"
#include "wire/requests/ui_requests.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testsupport::KexholdLite;

TEST(KexholdLiteAuthTest, ADisabledAccountIsRefusedOnlyAtItsLogIn) {
    TempDir dir;
    const std::string root = dir.file("server");
    testsupport::MakeShareFolder(root, "docs", "");
    KexholdLite server(root,
                       {"--account", "alice:pw-a", "--account", "bob:pw-b", "--share", "1:docs",
                        "--grant", "1:bob:read-write", "--disabled-account", "bob"});
    struct Row {
        const char* user;
        const char* password;
        uint64_t code; // 0: logged in
    };
    const Row rows[] = {
        {"bob", "pw-b", SPROTO_ERR_USER_KXM_DISABLE},
        {"bob", "wrong", SPROTO_ERR_USER_PASSWD},
        {"alice", "pw-a", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.user) + ":" + row.password);
        Channel ch(Channel::kDefaultCapacity);
        ASSERT_EQ(ProtoConnect(ch, "127.0.0.1", server.port()), 0);
        ustring session;
        PObject reply;
        // The wire call reads the reply; judging its "error" is the caller's.
        ASSERT_EQ(ProtoAuth2(ch, row.user, row.password, "laptop", 0, session, reply), 0);
        EXPECT_EQ(reply["error"]["code"].asUInt64(), row.code);
        EXPECT_EQ(session.empty(), row.code != 0);
    }
    // The listing that comes before a log-in still answers for the disabled account.
    Channel ch(Channel::kDefaultCapacity);
    ASSERT_EQ(ProtoConnect(ch, "127.0.0.1", server.port()), 0);
    std::list<View> views;
    PObject reply;
    ASSERT_EQ(ProtoListView(ch, "bob", "pw-b", views, reply), 0);
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views.front().view_id, 1u);
}

} // namespace
