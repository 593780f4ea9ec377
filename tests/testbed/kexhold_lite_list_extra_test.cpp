// The storage-server stand-in's extra list names: a "list" answer for the named folder also
// carries each given name as a folder, whatever it holds; other folders are answered as before.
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

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using testsupport::KexholdLite;

// The tree gives the root one real folder, a, and one file, b.txt, while /a holds the folder x.
// Names found beyond a and x can therefore only come from the --list-extra options.
TEST(KexholdLiteListExtraTest, TheNamedFolderCarriesTheExtraNamesAsTheyAre) {
    TempDir dir;
    const std::string root = dir.file("server");
    testsupport::WriteShareFile(root, "docs", "a/x/file.txt", "x");
    testsupport::WriteShareFile(root, "docs", "b.txt", "b");
    // Each --list-extra value parts at its first colon: "/a/:c:d" puts the name "c:d" in the
    // folder /a, and "/:" adds an empty name to the root.
    KexholdLite server(root, {"--account", "alice:pw", "--share", "1:docs", "--grant",
                              "1:alice:read-write", "--list-extra", "/:..", "--list-extra", "/:",
                              "--list-extra", "/:a/b", "--list-extra", "/a/:c:d"});
    Channel ch{Channel::kDefaultCapacity};
    ASSERT_EQ(ProtoConnect(ch, "127.0.0.1", server.port()), 0);
    PObject auth;
    ustring session;
    ASSERT_EQ(ProtoAuth2(ch, "alice", "pw", "laptop", 1, session, auth), 0);

    // Returns the names as a multiset, so the order of the reply does not matter but a name sent
    // twice would still fail the comparison.
    const auto list = [&](const char* path) {
        PObject request;
        InitRequest(request, "list");
        request["session"] = session;
        request["view_id"] = uint64_t{1};
        request["path"] = path;
        request["list_dir_only"] = true;
        PObject reply;
        EXPECT_EQ(RunProtocol(ch, SCMD_LIST, request, reply), ERR_OK);
        std::multiset<std::string> names;
        // A reply without node_list counts as an empty folder.
        if (reply.hasMember("node_list")) {
            for (const PObject& node : reply["node_list"].asArray()) {
                EXPECT_EQ(node["is_dir"].asUInt64(), 1u);
                names.insert(node["name"].asString().str());
            }
        }
        return names;
    };
    EXPECT_EQ(list("/"), (std::multiset<std::string>{"", "..", "a", "a/b"}));
    EXPECT_EQ(list("/a"), (std::multiset<std::string>{"c:d", "x"}));
    // /a/x holds only file.txt, which list_dir_only leaves out, and no option names this folder,
    // so nothing remains.
    EXPECT_EQ(list("/a/x"), std::multiset<std::string>{});
}

TEST(KexholdLiteListExtraTest, APathWithoutItsLeadingSlashIsRefused) {
    TempDir dir;
    EXPECT_THROW(KexholdLite(dir.file("server"), {"--list-extra", "a:b"}), std::exception);
}

} // namespace
