// The message thread: requests from many threads run one at a time, each caller gets its own
// answer, and nobody is left waiting once the loop has ended.
#include "daemon/message_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// A handler that notices any overlap of two calls and records which threads ran it.
struct OverlapProbe {
    std::atomic<int> active{0};
    std::atomic<bool> overlapped{false};
    std::atomic<int> handled{0};
    std::set<std::thread::id> threads; // written only inside the handler
    std::vector<uint64_t> order;       // written only inside the handler

    bool handle(const PObject& request, PObject* reply) {
        if (active.fetch_add(1) != 0) {
            overlapped = true;
        }
        threads.insert(std::this_thread::get_id());
        order.push_back(request["id"].asUInt64());
        // Give a second handler call every chance to start if the loop let it.
        for (int i = 0; i < 50; ++i) {
            std::this_thread::yield();
        }
        if (reply != nullptr) {
            (*reply)["echo"] = request["id"];
        }
        handled.fetch_add(1);
        active.fetch_sub(1);
        return request["action"].asString() != "stop";
    }
};

MessageThread::Finisher ackFinisher() {
    return [](PObject& reply) { reply["ack"] = "ok"; };
}

TEST(MessageThreadTest, ConcurrentCallersAreServedOneAtATimeWithTheirOwnReplies) {
    OverlapProbe probe;
    MessageThread thread([&probe](const PObject& r, PObject* p) { return probe.handle(r, p); },
                         ackFinisher());
    ASSERT_EQ(thread.run(), 0);

    constexpr int kClients = 8;
    constexpr int kRequests = 40;
    std::atomic<int> wrong_replies{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&thread, &wrong_replies, c] {
            for (int i = 0; i < kRequests; ++i) {
                PObject request;
                request["action"] = "probe";
                request["id"] = static_cast<uint64_t>(c * 1000 + i + 1);
                PObject reply;
                if (thread.send_message(request, reply) != 0 || reply["echo"] != request["id"] ||
                    reply["ack"].asString() != "ok") {
                    wrong_replies.fetch_add(1);
                }
            }
        });
    }
    for (std::thread& t : clients) {
        t.join();
    }
    thread.kill(PObject());

    EXPECT_FALSE(probe.overlapped);
    EXPECT_EQ(wrong_replies.load(), 0);
    // Every request plus kill()'s final one, all on one thread that is not a caller's.
    EXPECT_EQ(probe.handled.load(), kClients * kRequests + 1);
    ASSERT_EQ(probe.threads.size(), 1u);
    // Each client's requests ran in the order it sent them (kill's request has id 0).
    std::vector<uint64_t> last(kClients, 0);
    for (const uint64_t id : probe.order) {
        if (id == 0) {
            continue;
        }
        const uint64_t client = (id - 1) / 1000;
        ASSERT_LT(client, static_cast<uint64_t>(kClients));
        EXPECT_GT(id, last[client]);
        last[client] = id;
    }
}

TEST(MessageThreadTest, RequestsQueuedBehindStopAreReleasedUnrun) {
    std::mutex gate_mutex;
    std::condition_variable gate_cond;
    bool gate_open = false;
    std::atomic<bool> entered{false};
    std::atomic<int> ran{0};
    MessageThread thread(
        [&](const PObject& request, PObject*) {
            const ustring action = request["action"].asString();
            if (action == "block") {
                entered = true;
                std::unique_lock<std::mutex> lock(gate_mutex);
                gate_cond.wait(lock, [&] { return gate_open; });
            }
            ran.fetch_add(1);
            return action != "stop";
        },
        ackFinisher());
    ASSERT_EQ(thread.run(), 0);

    PObject block;
    block["action"] = "block";
    PObject stop;
    stop["action"] = "stop";
    PObject after;
    after["action"] = "after";
    int block_rc = -2;
    int stop_rc = -2;
    int after_rc = -2;
    std::thread blocker([&] {
        PObject reply;
        block_rc = thread.send_message(block, reply);
    });
    // The blocker's request is running (off the queue) before the others are queued.
    while (!entered.load()) {
        std::this_thread::yield();
    }
    std::thread stopper([&] {
        PObject reply;
        stop_rc = thread.send_message(stop, reply);
    });
    while (thread.pendingCount() < 1) {
        std::this_thread::yield();
    }
    std::thread late([&] {
        PObject reply;
        after_rc = thread.send_message(after, reply);
    });
    while (thread.pendingCount() < 2) {
        std::this_thread::yield();
    }
    {
        std::lock_guard<std::mutex> guard(gate_mutex);
        gate_open = true;
    }
    gate_cond.notify_all();
    blocker.join();
    stopper.join();
    late.join();

    EXPECT_EQ(block_rc, 0);
    EXPECT_EQ(stop_rc, 0);
    EXPECT_EQ(after_rc, -1); // queued behind "stop": never run, but its caller was let go
    EXPECT_EQ(ran.load(), 2);
    EXPECT_FALSE(thread.isRunning());

    // After the end, requests are refused at once and kill() only joins.
    PObject reply;
    EXPECT_EQ(thread.send_message(after, reply), -1);
    thread.kill(stop);
    EXPECT_EQ(ran.load(), 2);
}

TEST(MessageThreadTest, KillRunsTheFinalRequestWithoutAReply) {
    std::atomic<int> unanswered{0};
    MessageThread thread(
        [&](const PObject&, PObject* reply) {
            if (reply == nullptr) {
                unanswered.fetch_add(1);
            }
            return true; // the final request ends the loop whatever the handler says
        },
        ackFinisher());
    ASSERT_EQ(thread.run(), 0);
    EXPECT_EQ(thread.run(), -1);
    PObject final_request;
    final_request["action"] = "stop";
    thread.kill(final_request);
    EXPECT_EQ(unanswered.load(), 1);
    EXPECT_FALSE(thread.isRunning());
    thread.kill(final_request); // a second kill is harmless
    EXPECT_EQ(unanswered.load(), 1);
}

TEST(MessageThreadTest, NeverStartedThreadRefusesAndKillReturns) {
    std::atomic<int> ran{0};
    MessageThread thread(
        [&](const PObject&, PObject*) {
            ran.fetch_add(1);
            return true;
        },
        ackFinisher());
    PObject request;
    PObject reply;
    EXPECT_EQ(thread.send_message(request, reply), -1);
    thread.kill(request);
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(thread.run(), -1); // ended without ever running
}

TEST(MessageThreadTest, DestructionEndsARunningThread) {
    std::atomic<int> ran{0};
    {
        MessageThread thread(
            [&](const PObject&, PObject*) {
                ran.fetch_add(1);
                return true;
            },
            ackFinisher());
        ASSERT_EQ(thread.run(), 0);
        PObject request;
        PObject reply;
        ASSERT_EQ(thread.send_message(request, reply), 0);
    }
    EXPECT_EQ(ran.load(), 2); // the request and the destructor's final one
}

TEST(MessageThreadTest, ThrowingActionFailsItsRequestOnly) {
    // An action that throws answers its caller with "error" (and the finisher's keys), and the
    // loop carries on with the next request; an unanswered one that throws is only logged.
    std::atomic<int> ran{0};
    MessageThread thread(
        [&](const PObject& request, PObject* reply) -> bool {
            ran.fetch_add(1);
            const ustring action = request["action"].asString();
            if (action == "throw") {
                if (reply != nullptr) {
                    (*reply)["partial"] = "yes";
                }
                throw std::runtime_error("the store is gone");
            }
            if (action == "throw other") {
                throw 42;
            }
            if (reply != nullptr) {
                (*reply)["done"] = action;
            }
            return true;
        },
        ackFinisher());
    ASSERT_EQ(thread.run(), 0);

    for (const char* action : {"throw", "throw other"}) {
        SCOPED_TRACE(action);
        PObject request;
        request["action"] = action;
        PObject reply;
        ASSERT_EQ(thread.send_message(request, reply), 0);
        EXPECT_EQ(reply["error"].asString().str(), "Internal error");
        EXPECT_EQ(reply["ack"].asString().str(), "ok");
        EXPECT_TRUE(thread.isRunning());
    }

    PObject next;
    next["action"] = "status";
    PObject reply;
    ASSERT_EQ(thread.send_message(next, reply), 0);
    EXPECT_EQ(reply["done"].asString().str(), "status");
    EXPECT_FALSE(reply.hasMember("error"));

    // The final request throws too: the loop still ends and kill() returns.
    PObject final_request;
    final_request["action"] = "throw";
    thread.kill(final_request);
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(ran.load(), 4);
}

} // namespace
