// The lingering closer on its own (socket pairs whose far ends play the receiver) and behind the
// one-way sender (a loopback listener that never reads).
#include "loopback/ipc_sender.h"
#include "loopback/lingering_closer.h"
#include "loopback/peer_owner.h"
#include "support/loopback_peer.h"
#include "wire/pstream.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testsupport::UniqueFd;

// Generous: a loaded two-core machine may take its time, the conditions never fail by waiting.
constexpr auto kPatience = 30s;

bool eventually(const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A connected pair: `ours` goes to the closer, `peer` plays the receiver.
struct Pair {
    int ours = -1;
    UniqueFd peer;
};

Pair makePair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        ADD_FAILURE() << "socketpair failed";
        return {};
    }
    return Pair{fds[0], UniqueFd(fds[1])};
}

// True when our end of the pair is closed, as the peer sees it now: the end of the stream.
bool peerSeesClose(int peer) {
    pollfd p{peer, POLLIN, 0};
    if (::poll(&p, 1, 0) != 1) {
        return false;
    }
    char c;
    return ::recv(peer, &c, 1, MSG_DONTWAIT) == 0;
}

LingeringCloser::Limits limits(size_t max_held, std::chrono::milliseconds hold,
                               std::chrono::milliseconds grace = 1s, size_t window = 1000) {
    LingeringCloser::Limits l;
    l.max_held = max_held;
    l.hold = hold;
    l.stop_grace = grace;
    l.window = window;
    return l;
}

int postOne(LingeringCloser& closer, int port, int i) {
    IPCSender sender;
    PObject msg;
    msg["notify"] = "recent_file";
    msg["path"] = "/p/" + std::to_string(i);
    return sender.connect(port) != 0 || sender.post(msg, closer) != 0 ? -1 : 0;
}

TEST(LingeringCloser, ASocketIsClosedOnceItsPeerHasClosedAndNotBefore) {
    LingeringCloser closer(limits(16, 10min));
    Pair closes = makePair();
    Pair shuts_down = makePair();
    Pair writes_back = makePair();
    for (Pair* p : {&closes, &shuts_down, &writes_back}) {
        closer.hand(p->ours);
    }
    EXPECT_EQ(closer.held(), 3u);

    closes.peer.reset();
    ASSERT_EQ(::shutdown(shuts_down.peer.get(), SHUT_WR), 0);
    // A receiver that writes back is read and dropped, not taken for a close.
    ASSERT_EQ(::send(writes_back.peer.get(), "reply", 5, 0), 5);
    ASSERT_TRUE(eventually([&] { return closer.held() == 1; })) << closer.held();
    EXPECT_TRUE(peerSeesClose(shuts_down.peer.get()));
    EXPECT_FALSE(peerSeesClose(writes_back.peer.get()));
}

TEST(LingeringCloser, ASilentPeerIsLetGoAtTheHoldLimit) {
    LingeringCloser closer(limits(16, 100ms));
    Pair silent = makePair();
    closer.hand(silent.ours);
    ASSERT_TRUE(eventually([&] { return peerSeesClose(silent.peer.get()); }));
    EXPECT_EQ(closer.held(), 0u);
}

TEST(LingeringCloser, PastItsBoundTheOldestSocketsAreClosedFirst) {
    constexpr size_t kBound = 4;
    constexpr size_t kHanded = 10;
    LingeringCloser closer(limits(kBound, 10min));
    std::vector<Pair> pairs;
    for (size_t i = 0; i < kHanded; ++i) {
        pairs.push_back(makePair());
        closer.hand(pairs.back().ours);
    }
    ASSERT_TRUE(eventually([&] { return closer.held() == kBound; })) << closer.held();
    for (size_t i = 0; i < kHanded - kBound; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(eventually([&] { return peerSeesClose(pairs[i].peer.get()); }));
    }
    for (size_t i = kHanded - kBound; i < kHanded; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(peerSeesClose(pairs[i].peer.get()));
    }
}

TEST(LingeringCloser, StopWaitsForReceiversOnlyAsLongAsTheyNeed) {
    struct Row {
        const char* name;
        std::chrono::milliseconds grace;
        bool peers_close; // the receivers close during the grace
    };
    const Row rows[] = {
        // A long grace does not hold stop up once every receiver is done.
        {"receivers close", 10min, true},
        // Silent receivers get the grace, then their sockets are closed.
        {"receivers stay silent", 100ms, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LingeringCloser closer(limits(16, 10min, row.grace));
        std::vector<Pair> pairs;
        for (int i = 0; i < 3; ++i) {
            pairs.push_back(makePair());
            closer.hand(pairs.back().ours);
        }
        std::future<void> stopped = std::async(std::launch::async, [&] { closer.stop(); });
        if (row.peers_close) {
            for (Pair& p : pairs) {
                p.peer.reset();
            }
        }
        ASSERT_EQ(stopped.wait_for(kPatience), std::future_status::ready);
        EXPECT_EQ(closer.held(), 0u);
        if (!row.peers_close) {
            for (Pair& p : pairs) {
                EXPECT_TRUE(peerSeesClose(p.peer.get()));
            }
        }
        // Once stopped, a socket handed over is closed before hand returns.
        Pair late = makePair();
        closer.hand(late.ours);
        EXPECT_TRUE(peerSeesClose(late.peer.get()));
        EXPECT_EQ(closer.held(), 0u);
    }
}

TEST(LingeringCloser, AClosedChannelIsNotHandedOver) {
    LingeringCloser closer(limits(16, 10min));
    Channel never_opened(Channel::kDefaultCapacity);
    EXPECT_FALSE(closer.handOver(never_opened));
    EXPECT_EQ(closer.held(), 0u);
}

// The sender's side: a receiver that accepts nothing and reads nothing holds no sender up, and
// each connection stays its sender's until the receiver is done with it.
TEST(OneWaySender, PostReturnsAtOnceAndTheReceiverFindsTheSenderStillThere) {
    constexpr int kMessages = 20;
    testsupport::LoopbackListener receiver(64);
    LingeringCloser closer(limits(64, 10min));
    std::future<int> sent = std::async(std::launch::async, [&] {
        for (int i = 0; i < kMessages; ++i) {
            if (postOne(closer, receiver.port(), i) != 0) {
                return -1;
            }
        }
        return 0;
    });
    // Waiting for the receiver would take ten minutes per message.
    ASSERT_EQ(sent.wait_for(kPatience), std::future_status::ready);
    ASSERT_EQ(sent.get(), 0);
    EXPECT_EQ(closer.held(), static_cast<size_t>(kMessages));

    for (int i = 0; i < kMessages; ++i) {
        SCOPED_TRACE(i);
        UniqueFd fd = receiver.accept();
        ASSERT_TRUE(fd.valid());
        // The sender's socket is still its own: its owner is known.
        EXPECT_EQ(peerOwnerUid(fd.get()), static_cast<long>(::getuid()));
        Channel ch(Channel::kDefaultCapacity);
        ASSERT_EQ(ch.Open(fd.release(), true), 0);
        PStream stream;
        PObject got;
        ASSERT_EQ(stream.Recv(ch, got), PStream::ERR_OK);
        EXPECT_EQ(got["path"].asString().str(), "/p/" + std::to_string(i));
        // The message ends with the sender's end of stream, so a reader can stop there.
        char more;
        size_t total = 0;
        EXPECT_NE(ch.Read(&more, 1, total), 0);
        EXPECT_EQ(total, 0u);
    }
    EXPECT_TRUE(eventually([&] { return closer.held() == 0; })) << closer.held();
}

// A sender far ahead of its receiver waits for it once its window is full, and goes on as soon
// as the receiver is done with one message: the receiver's accept queue never overflows.
TEST(OneWaySender, AFullWindowWaitsUntilTheReceiverCatchesUp) {
    constexpr int kWindow = 3;
    testsupport::LoopbackListener receiver(64);
    LingeringCloser closer(limits(64, 10min, 100ms, kWindow));
    for (int i = 0; i < kWindow; ++i) {
        std::future<int> sent = std::async(std::launch::async, [&, i] {
            return postOne(closer, receiver.port(), i);
        });
        ASSERT_EQ(sent.wait_for(kPatience), std::future_status::ready) << i;
        ASSERT_EQ(sent.get(), 0);
    }
    std::future<int> next = std::async(std::launch::async, [&] {
        return postOne(closer, receiver.port(), kWindow);
    });
    EXPECT_EQ(next.wait_for(300ms), std::future_status::timeout);
    {
        UniqueFd first = receiver.accept();
        ASSERT_TRUE(first.valid());
    } // read or not, the receiver is done with it
    ASSERT_EQ(next.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(next.get(), 0);
    EXPECT_EQ(closer.held(), static_cast<size_t>(kWindow));
}

// A receiver that reads a connection to its end before it closes anything, the newest first:
// the message's end must reach it before the sender waits for room, or each would wait on the
// other.
TEST(OneWaySender, AReceiverReadingToTheEndIsNeverWaitedOnInAFullWindow) {
    testsupport::LoopbackListener receiver(64);
    LingeringCloser closer(limits(64, 10min, 100ms, 1));
    std::thread reader([&] {
        UniqueFd first = receiver.accept(kPatience);
        UniqueFd second = receiver.accept(kPatience);
        char buf[512];
        for (const UniqueFd* fd : {&second, &first}) {
            while (fd->valid() && ::recv(fd->get(), buf, sizeof(buf), 0) > 0) {
            }
        }
    });
    std::future<int> sent = std::async(std::launch::async, [&] {
        return postOne(closer, receiver.port(), 0) == 0 && postOne(closer, receiver.port(), 1) == 0
                   ? 0
                   : -1;
    });
    EXPECT_EQ(sent.wait_for(kPatience), std::future_status::ready);
    reader.join();
    EXPECT_EQ(sent.get(), 0);
}

} // namespace
