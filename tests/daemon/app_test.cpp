// The application object in-process: dispatch, replies and the end of its message thread.
#include "daemon/app.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// A null action leaves the key out altogether, which is how the "no action" case is made.
PObject request(const char* action) {
    PObject r;
    if (action != nullptr) {
        r["action"] = action;
    }
    return r;
}

PObject ackOnly() {
    PObject r;
    r["ack"] = "ok";
    return r;
}

PObject withError(const char* error) {
    PObject r = ackOnly();
    r["error"] = error;
    return r;
}

class AppTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(m_app.run(), 0); }

    // Uses EXPECT, not ASSERT, because a function that returns a value cannot contain a fatal
    // assertion; a failed send still hands back whatever reply holds.
    PObject ask(const PObject& r) {
        PObject reply;
        EXPECT_EQ(m_app.send_message(r, reply), 0);
        return reply;
    }

    // Must stay declared before m_app: members are initialised in declaration order, and m_app is
    // constructed from it.
    Settings m_settings;
    OrvantaApp m_app{m_settings};
};

TEST_F(AppTest, RepliesFollowTheControlProtocol) {
    PObject null_lists = ackOnly();
    null_lists["session_list"] = PObject();
    null_lists["connection_list"] = PObject();
    null_lists["worker_list"] = PObject();

    // Carries every key the action wants, so the request gets past the parameter check and fails
    // at the registry step instead.
    PObject add_session = request("add_session");
    for (const char* key : {"connection_id", "session_id", "view_id"}) {
        add_session[key] = static_cast<uint64_t>(1);
    }
    add_session["config_path"] = "/c";
    add_session["sync_folder"] = "/s";
    PObject remove_one = request("remove_session");
    remove_one["session_id"] = static_cast<uint64_t>(5);
    PObject reload_one = request("reload_session");
    reload_one["session_id"] = static_cast<uint64_t>(5);

    // All cases go to one running application in this order. The error texts are matched exactly,
    // including the full stop that "Invalid parameters." has for add_session and lacks for
    // link_connection.
    const struct {
        const char* name;
        PObject request;
        PObject expected;
    } cases[] = {
        // Always answered with "ack".
        {"no action", request(nullptr), ackOnly()},
        {"unknown action", request("reload_setting"), ackOnly()},
        {"get_status before link", request("get_status"), null_lists},
        {"unlink while unlinked", request("unlink"), ackOnly()},
        // Missing keys.
        {"link_connection without keys", request("link_connection"),
         withError("Invalid parameters")},
        {"add_session without keys", request("add_session"), withError("Invalid parameters.")},
        {"reload_session without session_id", request("reload_session"),
         withError("Invalid parameter")},
        // Nothing can be registered yet: these fail with their action's error.
        {"link", request("link"), withError("Failed to initialize environment")},
        {"add_session", add_session, withError("Failed to create registry entry.")},
        {"remove_session of an unknown session", remove_one, withError("Invalid session.")},
        {"reload_session of an unknown session", reload_one, withError("Invalid session.")},
        // Selections over nothing registered: plain success.
        {"pause", request("pause"), ackOnly()},
        {"resume", request("resume"), ackOnly()},
        {"remove_session of all", request("remove_session"), ackOnly()},
        {"unlink_connection", request("unlink_connection"), ackOnly()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares the whole reply, so an additional key fails the case just as a wrong one does.
        EXPECT_EQ(ask(c.request), c.expected);
    }
}

TEST_F(AppTest, ConcurrentSendersEachGetTheirReply) {
    constexpr int kSenders = 6;
    std::atomic<int> wrong{0};
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([this, &wrong, s] {
            for (int i = 0; i < 25; ++i) {
                // Neighbouring senders ask for different things at the same turn: at turn 0 sender
                // 0 wants the status and sender 1 a resume. Only a status reply has session_list,
                // so a reply handed to the wrong sender is noticed.
                const bool status = (s + i) % 2 == 0;
                PObject reply;
                if (m_app.send_message(request(status ? "get_status" : "resume"), reply) != 0 ||
                    reply["ack"].asString() != "ok" || reply.hasMember("session_list") != status) {
                    // Counted atomically and checked once after the joins, so the result covers
                    // all 150 requests.
                    wrong.fetch_add(1);
                }
            }
        });
    }
    for (std::thread& t : senders) {
        t.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(AppTest, StopEndsTheMessageThread) {
    // The stop request itself is still answered; only requests sent after it are refused.
    EXPECT_EQ(ask(request("stop")), ackOnly());
    PObject reply;
    // With the message thread ended, sending must fail at once and not wait for a reply that
    // cannot come.
    EXPECT_EQ(m_app.send_message(request("get_status"), reply), -1);
    m_app.kill(); // only joins
}

} // namespace
