// The stand-in's "pull_event" pages: a page holds at most the control file's number of records
// that meet the request's condition, however many records the condition passes over on the
// way, and next_sync_id is the last one returned, so paging on from it misses nothing.
#include "core/error_codes.h"
#include "support/kexhold_lite.h"
#include "support/temp_dir.h"
#include "wire/channel.h"
#include "wire/packet_header.h"
#include "wire/requests/request_client.h"
#include "wire/requests/request_envelope.h"
#include "wire/requests/ui_requests.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

using testsupport::KexholdLite;

class KexholdLitePullTest : public ::testing::Test {
protected:
    // Far more non-matching records than the stand-in takes from its list at a time, before
    // the matching ones.
    static constexpr int kOthers = 700;

    void SetUp() override {
        for (int i = 0; i < kOthers; ++i) {
            testsupport::WriteShareFile(root, "docs", "b/b" + std::to_string(1000 + i) + ".bin",
                                        "b");
        }
        for (int i = 0; i < 3; ++i) {
            testsupport::WriteShareFile(root, "docs", "t/t" + std::to_string(i) + ".txt", "t");
        }
        server = std::make_unique<KexholdLite>(
            root, std::vector<std::string>{"--account", "alice:pw-a", "--account", "bob:pw-b",
                                           "--share", "1:docs", "--grant", "1:alice:read-only",
                                           "--grant", "1:bob:read-write"});
        ASSERT_EQ(ProtoConnect(ch, "127.0.0.1", server->port()), 0);
        PObject reply;
        ASSERT_EQ(ProtoAuth2(ch, "alice", "pw-a", "laptop", 1, session, reply), 0);
        std::ofstream(root + "/pull_event.conf") << "page = 2\n";
    }

    struct Page {
        std::vector<std::string> paths;
        std::vector<uint64_t> ids;
        uint64_t next = 0;
    };
    Page pull(uint64_t base, const char* extension, PObject* whole = nullptr) {
        PObject request;
        InitRequest(request, "pull_event");
        request["session"] = session;
        request["view_id"] = uint64_t{1};
        request["sync_id"] = base;
        request["path"] = "/";
        request["recursive"] = true;
        if (extension != nullptr) {
            request["condition"]["extension"] = extension;
        }
        PObject reply;
        EXPECT_EQ(RunProtocol(ch, SCMD_EVT_PULL, request, reply), ERR_OK);
        EXPECT_FALSE(reply.hasMember("error"));
        Page page;
        for (const PObject& r : reply["event_list"].asArray()) {
            page.paths.push_back(r["path"].asString().str());
            page.ids.push_back(r["sync_id"].asUInt64());
        }
        page.next = reply["next_sync_id"].asUInt64();
        if (whole != nullptr) {
            *whole = reply;
        }
        return page;
    }

    TempDir dir;
    std::string root = dir.file("server");
    std::unique_ptr<KexholdLite> server;
    Channel ch{Channel::kDefaultCapacity};
    ustring session;
};

TEST_F(KexholdLitePullTest, ConditionPagesPassOverWhatTheyLeaveOut) {
    std::vector<std::string> got;
    uint64_t base = 0;
    for (int pulls = 0;; ++pulls) {
        ASSERT_LT(pulls, 5);
        const Page page = pull(base, "txt");
        EXPECT_LE(page.paths.size(), 2u);
        if (page.paths.empty()) {
            EXPECT_EQ(page.next, base);
            break;
        }
        EXPECT_EQ(page.next, page.ids.back());
        EXPECT_GT(page.ids.front(), base);
        got.insert(got.end(), page.paths.begin(), page.paths.end());
        base = page.next;
    }
    EXPECT_EQ(got, (std::vector<std::string>{"/t/t0.txt", "/t/t1.txt", "/t/t2.txt"}));

    // Without a condition a page is the next two records of the list, whatever comes after.
    const Page first = pull(0, nullptr);
    ASSERT_EQ(first.paths.size(), 2u);
    EXPECT_EQ(first.next, first.ids[1]);
    const Page second = pull(first.next, nullptr);
    ASSERT_EQ(second.paths.size(), 2u);
    EXPECT_GT(second.ids[0], first.next);
}

// The fault mode that adds records the share never stored: they come once, at the share's
// newest sync id, after the stored records in the page that ends the list, as they were given.
TEST_F(KexholdLitePullTest, ExtraRecordsRideAtTheNewestSyncId) {
    std::ofstream(root + "/pull_event.conf")
        << "page = 100000 # all of them\n"
           "# a comment line\n"
           "extra = file 3 /.work/#x y\n"
           "extra = folder 0 /.work\n"
           "extra = removed_file 0 /gone.txt\n"
           "extra = nonsense 1 /bad\n";
    PObject reply;
    const Page all = pull(0, nullptr, &reply);
    // The stored records (the files and their two folders), then the three extras.
    const size_t stored = kOthers + 3 + 2;
    ASSERT_EQ(all.paths.size(), stored + 3);
    const uint64_t newest = all.ids[stored - 1];
    EXPECT_EQ(all.next, newest);
    const std::vector<std::string> tail(all.paths.begin() + stored, all.paths.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"/.work/#x y", "/.work", "/gone.txt"}));
    const PObject::array_type& list = reply["event_list"].asArray();
    const PObject& file = list[stored];
    EXPECT_EQ(file["sync_id"].asUInt64(), newest);
    EXPECT_FALSE(file["is_dir"].asBool());
    EXPECT_EQ(file["file"]["size"].asUInt64(), 3u);
    EXPECT_TRUE(list[stored + 1]["is_dir"].asBool());
    EXPECT_EQ(list[stored + 1]["sync_id"].asUInt64(), newest);
    EXPECT_TRUE(list[stored + 2]["is_removed"].asBool());

    // Pulled on from there: nothing, the extras included.
    const Page after = pull(all.next, nullptr);
    EXPECT_TRUE(after.paths.empty());
    EXPECT_EQ(after.next, all.next);
    // A page that stops short of the end holds none of them.
    std::ofstream(root + "/pull_event.conf") << "page = 2\nextra = folder 0 /.work\n";
    EXPECT_EQ(pull(0, nullptr).paths.size(), 2u);
}

// The stand-in's own "hold_pulls": a pull waits while a hold is in force and goes as soon as it
// ends; only a read-write grant may hold them.
TEST_F(KexholdLitePullTest, HeldPullsWaitUntilTheHoldEnds) {
    const auto hold = [&](Channel& c, const ustring& who, uint64_t seconds) {
        PObject request;
        InitRequest(request, "hold_pulls");
        request["session"] = who;
        request["view_id"] = uint64_t{1};
        request["seconds"] = seconds;
        PObject reply;
        EXPECT_EQ(RunProtocol(c, 240, request, reply), ERR_OK);
        return !reply.hasMember("error");
    };
    Channel bob_ch(Channel::kDefaultCapacity);
    ASSERT_EQ(ProtoConnect(bob_ch, "127.0.0.1", server->port()), 0);
    ustring bob;
    PObject auth;
    ASSERT_EQ(ProtoAuth2(bob_ch, "bob", "pw-b", "laptop", 1, bob, auth), 0);

    EXPECT_FALSE(hold(bob_ch, session, 300)) << "a read-only grant held the pulls";
    EXPECT_FALSE(hold(bob_ch, ustring("no-such-session"), 300));
    EXPECT_EQ(pull(0, "txt").paths.size(), 2u) << "no hold in force";

    ASSERT_TRUE(hold(bob_ch, bob, 1000)); // bounded to the stand-in's longest hold
    auto held = std::async(std::launch::async, [&] { return pull(0, "txt"); });
    EXPECT_EQ(held.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
    ASSERT_TRUE(hold(bob_ch, bob, 0));
    ASSERT_EQ(held.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "the pull outlived its hold";
    EXPECT_EQ(held.get().paths.size(), 2u);
}

} // namespace
