// The lingering closer with many senders handing sockets over at once while their receivers
// close at random moments, the bound, the window and the hold limit at work, and stop()
// meeting senders still handing over.
#include "loopback/lingering_closer.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

size_t openDescriptors() {
    size_t count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir) != nullptr) {
            ++count;
        }
        ::closedir(dir);
    }
    return count;
}

// Waits (generously) until our end of the pair is closed, as the peer sees it: what was sent
// is read, then the end of the stream.
bool peerSeesClose(int peer) {
    for (;;) {
        pollfd p{peer, POLLIN, 0};
        if (::poll(&p, 1, 30000) != 1) {
            return false;
        }
        char c;
        const ssize_t n = ::recv(peer, &c, 1, MSG_DONTWAIT);
        if (n <= 0) {
            return n == 0;
        }
    }
}

TEST(LingeringCloserConcurrency, ManySendersAndReceiversLeaveNothingOpen) {
    constexpr int kSenders = 4;
    constexpr int kPerSender = 150;
    const size_t before = openDescriptors();
    {
        LingeringCloser::Limits limits;
        limits.max_held = 32; // well below what the senders hand over at once
        limits.hold = 50ms;
        limits.stop_grace = 100ms;
        limits.window = 16;
        LingeringCloser closer(limits);

        std::mutex silent_lock;
        std::vector<int> silent_peers; // receivers that never close: the closer must
        std::vector<std::thread> senders;
        for (int s = 0; s < kSenders; ++s) {
            senders.emplace_back([&, s] {
                std::minstd_rand random(static_cast<unsigned>(s) + 1);
                std::vector<int> closing_later;
                for (int i = 0; i < kPerSender; ++i) {
                    int fds[2];
                    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
                    if (i % 2 == 0) {
                        closer.hand(fds[0]);
                    } else {
                        // As a sender does: a message, then the hand-over (which may wait
                        // for the window while other threads release sockets).
                        Channel ch(64);
                        ASSERT_EQ(ch.Open(fds[0], false), 0);
                        ASSERT_EQ(ch.Write("m", 1), 0);
                        EXPECT_TRUE(closer.handOver(ch));
                    }
                    switch (random() % 3) {
                    case 0:
                        ::close(fds[1]); // the receiver is done at once
                        break;
                    case 1:
                        closing_later.push_back(fds[1]);
                        break;
                    default: {
                        std::lock_guard<std::mutex> lock(silent_lock);
                        silent_peers.push_back(fds[1]);
                    }
                    }
                    if (closing_later.size() > 8) {
                        ::close(closing_later.front());
                        closing_later.erase(closing_later.begin());
                    }
                }
                for (int fd : closing_later) {
                    ::close(fd);
                }
            });
        }
        // stop() while the senders are still at it: later hand-overs close at once.
        std::this_thread::sleep_for(1ms);
        std::thread stopper([&] { closer.stop(); });
        for (std::thread& t : senders) {
            t.join();
        }
        stopper.join();
        closer.stop(); // a second stop finds nothing to do

        EXPECT_EQ(closer.held(), 0u);
        for (int peer : silent_peers) {
            EXPECT_TRUE(peerSeesClose(peer));
            ::close(peer);
        }
    }
    EXPECT_EQ(openDescriptors(), before);
}

} // namespace
