// Channel pools and the connection manager: the order channels are handed out in, resets that
// wait for lent channels, the stand-in channel of a connection without a pool, and many takers
// against a reloading manager (also run under ThreadSanitizer). Real channels to the
// storage-server stand-in where a connection matters.
#include "core/error_codes.h"
#include "daemon/connection_manager.h"
#include "support/kexhold_lite.h"
#include "support/temp_dir.h"
#include "wire/proxy/proxy_channel.h"
#include "wire/proxy/proxy_tunnel_channel.h"
#include "wire/proxy/tunnel_channel.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <future>
#include <set>
#include <thread>
#include <vector>

namespace {

using Stat = Connection::ChannelStat;
constexpr uint32_t kNone = Stat::kNotConnected;

// Polls condition every 2 ms for at most 30 s; whether it held.
template <typename Condition> bool waitFor(Condition condition) {
    // The steady clock keeps the deadline unaffected by changes to the system time. The condition
    // is tested before the deadline, so one that already holds succeeds without any sleep.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        ::poll(nullptr, 0, 2);
    }
    return true;
}

// Seconds cut to 32 bits, to match the type and unit of a Stat's expire.
uint32_t now32() {
    return static_cast<uint32_t>(std::time(nullptr));
}

// Address and port only fill the record here: the test that really connects passes the server's
// port to Open itself.
ConnectionInfo info(uint64_t id, const char* ip = "127.0.0.1") {
    ConnectionInfo c;
    c.conn_id = id;
    c.server_ip = ip;
    c.server_port = 1;
    return c;
}

// The two checks ask different things. isExpired() is false only while an expiry lies ahead;
// isExpired2() is true only for a channel that is not connected, so an expiry 10 seconds past
// gives true and false.
TEST(ChannelStatTest, ExpiryStates) {
    const uint32_t now = now32();
    const struct {
        const char* name;
        uint32_t expire;
        bool expired;
        bool expired2;
    } cases[] = {
        {"not connected", kNone, true, true},
        {"connected, no expiry yet", Stat::kConnectedNoExpiry, true, false},
        {"expiry passed", now - 10, true, false},
        {"expiry ahead", now + 100, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Stat s;
        s.expire = c.expire;
        EXPECT_EQ(s.isExpired(), c.expired);
        EXPECT_EQ(s.isExpired2(), c.expired2);
    }

    Channel channel(Channel::kDefaultCapacity);
    Stat s;
    s.channel = &channel;
    s.setAliveInterval(30);
    // Two bounds, because the clock may tick between the calls: with now at 1000 the expiry is
    // 1030, or 1031 if a second has just turned.
    EXPECT_GE(s.expire, now + 30);
    EXPECT_LE(s.expire, now32() + 30);
    // An interval of zero does two things at once: it closes the channel and puts the Stat back to
    // not connected.
    s.setAliveInterval(0);
    EXPECT_EQ(s.expire, kNone);
    EXPECT_TRUE(channel.IsClosed());
}

TEST(ChannelPoolTest, NewPoolLendsFourUnconnectedChannelsAndAFifthTakerWaits) {
    Connection::ChannelPool pool(4, nullptr, nullptr);
    std::vector<Stat> taken;
    std::set<Channel*> distinct;
    for (int i = 0; i < 4; ++i) {
        taken.push_back(pool.pop());
        EXPECT_EQ(taken.back().expire, kNone);
        ASSERT_NE(taken.back().channel, nullptr);
        distinct.insert(taken.back().channel);
    }
    EXPECT_EQ(distinct.size(), 4u);
    EXPECT_FALSE(pool.isConnected2());

    auto fifth = std::async(std::launch::async, [&pool] { return pool.pop(); });
    // Waiting for the count makes sure the fifth taker is really blocked in pop() before a channel
    // is returned; otherwise it could simply find that channel ready.
    ASSERT_TRUE(waitFor([&pool] { return pool.waitingTakers() == 1; }));
    pool.push(taken[2].channel, 12345);
    const Stat got = fifth.get();
    EXPECT_EQ(got.channel, taken[2].channel);
    EXPECT_EQ(got.expire, 12345u);
    // taken[2] is left out because got holds the same channel, and pushing both would return it
    // twice.
    for (const Stat& s : {taken[0], taken[1], taken[3], got}) {
        pool.push(s.channel, kNone);
    }
    EXPECT_EQ(pool.readyCount(), 4u);
}

TEST(ChannelPoolTest, LiveChannelsAreLentBeforeExpiredAndUnconnectedOnes) {
    const uint32_t now = now32();
    Connection::ChannelPool pool(4, nullptr, nullptr);
    Stat s[4];
    for (Stat& one : s) {
        one = pool.pop();
    }
    // Returned in a scrambled order with: unconnected, passed, live later, live sooner.
    const uint32_t expiries[4] = {kNone, now - 50, now + 200, now + 100};
    for (int i = 0; i < 4; ++i) {
        pool.push(s[i].channel, expiries[i]);
    }
    // With now at 1000 the channels go back as unconnected, 950, 1200, 1100 and come out as 1100,
    // 1200, 950, unconnected: live ones first, the soonest to expire leading.
    const uint32_t expected[4] = {now + 100, now + 200, now - 50, kNone};
    for (int i = 0; i < 4; ++i) {
        s[i] = pool.pop();
        EXPECT_EQ(s[i].expire, expected[i]);
    }
    for (const Stat& one : s) {
        pool.push(one.channel, kNone); // the pool's destructor waits for every channel
    }
}

TEST(ChannelPoolTest, PushOfAChannelThatIsNotLentChangesNothing) {
    Connection::ChannelPool pool(4, nullptr, nullptr);
    const Stat s = pool.pop();
    Channel stranger(Channel::kDefaultCapacity);
    // One channel is lent, so three are ready; accepting a foreign one would make it four.
    pool.push(&stranger, 5);
    EXPECT_EQ(pool.readyCount(), 3u);
    pool.push(s.channel, kNone);
    pool.push(s.channel, 7); // a second return of the same channel
    EXPECT_EQ(pool.readyCount(), 4u);
    // Had the second return been taken, its expiry of 7 would have replaced kNone and the pool
    // would report a connected channel.
    EXPECT_FALSE(pool.isConnected2());
}

TEST(ChannelPoolTest, IsConnected2SeesALentChannelMarkedConnected) {
    Connection conn(info(1), nullptr, nullptr);
    EXPECT_FALSE(conn.isConnected2());
    Stat s = conn.pop();
    // Changes only the local copy; the pool learns of it through update(), while the channel stays
    // lent.
    s.setConnected();
    conn.update(s);
    EXPECT_TRUE(conn.isConnected2());
    EXPECT_FALSE(conn.isConnected()); // 31536000 counts as expired
    s.setExpired();
    conn.push(s);
    EXPECT_FALSE(conn.isConnected2());
}

TEST(ChannelPoolTest, ConnectionWithoutPoolLendsAStandInThatFailsEveryOperation) {
    // A default-made Connection has no pool, so pop() returns at once with a null channel where a
    // pool would make the taker wait.
    Connection conn;
    const Stat s = conn.pop();
    EXPECT_EQ(s.channel, nullptr);
    EXPECT_EQ(s.expire, kNone);
    // getChannel() returns a reference even when the pointer is null, so request code can go on
    // and meet ordinary error codes instead of checking first.
    Channel& ch = s.getChannel();
    EXPECT_EQ(ch.Open("127.0.0.1", 1), ERR_IO);
    EXPECT_EQ(ch.Write("x", 1), ERR_IO);
    uint32_t v = 0;
    EXPECT_EQ(ch.ReadInt32(&v), ERR_IO);
    EXPECT_EQ(ch.FlushWrite(1), ERR_IO);
    EXPECT_EQ(ch.ConvertToSSLChannel(false), ERR_SYS);
    EXPECT_TRUE(ch.IsClosed());
    conn.push(s);   // nothing to return
    conn.update(s); // nothing to record
    EXPECT_FALSE(conn.isConnected2());
}

// The wake-up of the last returned channel must reach the reset even while a taker waits on the
// same pool: otherwise the reset, and the manager caller behind it, waits for ever.
TEST(ChannelPoolTest, ResetWaitsForLentChannelsAndIsNotStarvedByAWaitingTaker) {
    // With both channels lent, the taker blocks first and the reset after it, so the two wait on
    // the same pool when the channels come back.
    Connection::ChannelPool pool(2, nullptr, nullptr);
    const Stat a = pool.pop();
    const Stat b = pool.pop();
    auto taker = std::async(std::launch::async, [&pool] { return pool.pop(); });
    ASSERT_TRUE(waitFor([&pool] { return pool.waitingTakers() == 1; }));
    auto reset = std::async(std::launch::async, [&pool] { pool.reset(4, nullptr, nullptr); });
    ASSERT_TRUE(waitFor([&pool] { return pool.resetWaiting(); }));

    pool.push(a.channel, kNone);
    EXPECT_TRUE(pool.resetWaiting()) << "a reset returned while a channel was still lent";
    pool.push(b.channel, kNone);
    ASSERT_EQ(reset.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    reset.get();

    // The taker that was waiting before the reset is served from the rebuilt pool, with a channel
    // that has never been connected.
    const Stat after = taker.get();
    EXPECT_NE(after.channel, a.channel);
    EXPECT_NE(after.channel, b.channel);
    EXPECT_EQ(after.expire, kNone);
    pool.push(after.channel, kNone);
    // Four ready channels show that the new size took effect, since the pool began with two.
    EXPECT_EQ(pool.readyCount(), 4u);
}

TEST(ConnectionManagerTest, AddGetReloadRemoveAndClear) {
    ConnectionManager manager;
    ProxyInfo proxy;
    proxy.use_proxy = true;
    proxy.proxy_ip = "127.0.0.1";
    proxy.proxy_port = 3128;
    TunnelInfo tunnel;
    tunnel.use_tunnel = true;
    tunnel.tunnel_ip = "127.0.0.1";
    tunnel.tunnel_port = 9;

    ASSERT_EQ(manager.add(info(7), &proxy, nullptr), 0);
    EXPECT_EQ(manager.add(info(7, "10.0.0.1"), nullptr, nullptr), -1);
    // Added after 7 but listed before it further down: the manager returns connections in order of
    // id, not of adding.
    ASSERT_EQ(manager.add(info(3), nullptr, nullptr), 0);
    EXPECT_EQ(manager.reload(info(99), nullptr, nullptr), -1);

    Connection c;
    EXPECT_EQ(manager.get(99, c), -1);
    ASSERT_EQ(manager.get(7, c), 0);
    EXPECT_EQ(c.getConnectionInfo().server_ip.str(), "127.0.0.1"); // the duplicate changed nothing
    EXPECT_EQ(c.getProxyInfo(), proxy);

    std::vector<Connection> all;
    ASSERT_EQ(manager.get(all), 0);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].getConnectionInfo().conn_id, 3u);
    EXPECT_EQ(all[1].getConnectionInfo().conn_id, 7u);

    // The kinds of channel a reload builds, and the records it leaves.
    const struct {
        const char* name;
        const ProxyInfo* proxy;
        const TunnelInfo* tunnel;
        // Lambdas without captures convert to this plain function pointer, which lets each row
        // carry its own type check.
        bool (*kind)(Channel*);
    } kinds[] = {
        {"direct", nullptr, nullptr,
         [](Channel* ch) {
             return dynamic_cast<ProxyChannel*>(ch) == nullptr &&
                    dynamic_cast<TunnelChannel*>(ch) == nullptr;
         }},
        {"proxy", &proxy, nullptr,
         [](Channel* ch) {
             // The second cast rules out the combined kind, which the ProxyChannel cast alone
             // might let through.
             return dynamic_cast<ProxyChannel*>(ch) != nullptr &&
                    dynamic_cast<ProxyTunnelChannel*>(ch) == nullptr;
         }},
        {"tunnel", nullptr, &tunnel,
         [](Channel* ch) { return dynamic_cast<TunnelChannel*>(ch) != nullptr; }},
        {"proxy and tunnel", &proxy, &tunnel,
         [](Channel* ch) { return dynamic_cast<ProxyTunnelChannel*>(ch) != nullptr; }},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        ASSERT_EQ(manager.reload(info(7, "192.0.2.1"), k.proxy, k.tunnel), 0);
        // Fetched again after every reload, because a copy taken earlier keeps the records it had
        // when it was made.
        Connection now;
        ASSERT_EQ(manager.get(7, now), 0);
        EXPECT_EQ(now.getConnectionInfo().server_ip.str(), "192.0.2.1");
        EXPECT_EQ(now.getProxyInfo(), k.proxy != nullptr ? *k.proxy : ProxyInfo());
        EXPECT_EQ(now.getTunnelInfo(), k.tunnel != nullptr ? *k.tunnel : TunnelInfo());
        std::vector<Stat> lent;
        // Takes the full capacity, so the type of every channel in the pool is checked and not
        // just the first one lent.
        for (size_t i = 0; i < Connection::kPoolCapacity; ++i) {
            lent.push_back(now.pop());
            EXPECT_EQ(lent.back().expire, kNone);
            EXPECT_TRUE(k.kind(lent.back().channel));
        }
        // Needed before the next round: a reload waits for lent channels, and this same thread
        // would be the one holding them.
        for (const Stat& s : lent) {
            now.push(s);
        }
    }
    // The copy taken before the reloads keeps its records and shares the pool.
    EXPECT_EQ(c.getConnectionInfo().server_ip.str(), "127.0.0.1");

    // A removed connection's pool lives on in the copy that still holds it.
    manager.remove(7);
    // A failed get leaves c as it was, so the pop below still reaches the pool of the removed
    // connection.
    EXPECT_EQ(manager.get(7, c), -1);
    Stat s = c.pop();
    EXPECT_NE(s.channel, nullptr);
    c.push(s);
    manager.clear();
    // The vector still holds two entries from the earlier call, so this also checks that get()
    // empties it.
    ASSERT_EQ(manager.get(all), 0);
    EXPECT_TRUE(all.empty());
}

TEST(ConnectionManagerTest, ReloadReturnsOnlyAfterLentChannelsComeBackAndManagerStaysUsable) {
    ConnectionManager manager;
    ASSERT_EQ(manager.add(info(1), nullptr, nullptr), 0);
    ASSERT_EQ(manager.add(info(2), nullptr, nullptr), 0);
    Connection c;
    ASSERT_EQ(manager.get(1, c), 0);
    const Stat a = c.pop();
    const Stat b = c.pop();
    // Runs on another thread because it cannot return until a and b are back, and this thread
    // returns them.
    auto reload = std::async(std::launch::async,
                             [&manager] { return manager.reload(info(1), nullptr, nullptr); });
    ASSERT_TRUE(waitFor([&c] { return c.getPool()->resetWaiting(); }));
    // Another connection is served while the reload waits.
    Connection other;
    // Would hang if the waiting reload kept the manager locked for everyone.
    EXPECT_EQ(manager.get(2, other), 0);
    c.push(a);
    // One channel is back and one still lent, so the reload must not have finished; a wait of zero
    // only asks for its state.
    EXPECT_NE(reload.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
    c.push(b);
    EXPECT_EQ(reload.get(), 0);
    std::vector<Stat> now;
    // Popping through the copy taken before the reload shows that the pool was rebuilt in place
    // and is shared. Emptying it proves that neither old channel was kept.
    for (size_t i = 0; i < Connection::kPoolCapacity; ++i) {
        now.push_back(c.pop());
        EXPECT_NE(now.back().channel, a.channel);
        EXPECT_NE(now.back().channel, b.channel);
    }
    for (const Stat& s : now) {
        c.push(s);
    }
}

// Eight takers run the request cycle while another thread reloads the connection 100 times:
// every cycle ends, every reload returns, and no channel is lost or lent twice.
TEST(ConnectionManagerTest, TakersAndReloadsTogetherFinishWithinTheDeadline) {
    ConnectionManager manager;
    ASSERT_EQ(manager.add(info(5), nullptr, nullptr), 0);
    std::atomic<bool> reloading{true};
    std::atomic<int> cycles{0};
    std::vector<std::thread> takers;
    for (int t = 0; t < 8; ++t) {
        // The taker's number is captured by value because the loop goes on changing it; the other
        // captures outlive the threads, which are joined below.
        takers.emplace_back([&manager, &reloading, &cycles, t] {
            int turns = 0;
            // Each taker goes on while reloads run and does at least 50 turns, so there are takers
            // for the whole time and the total reaches 400 or more.
            while (reloading.load() || turns < 50) {
                Connection c;
                if (manager.get(5, c) != 0) {
                    ADD_FAILURE() << "connection lost";
                    return;
                }
                Stat s = c.pop();
                if (s.channel == nullptr) {
                    ADD_FAILURE() << "pool lent no channel";
                    return;
                }
                // Each taker marks its channel connected on every third turn, shifted by its
                // number: taker 4 does so on turns 1, 4, 7 and so on. Reloads thus meet lent
                // channels in both states.
                if (turns % 3 == t % 3) {
                    s.setConnected();
                    c.update(s);
                }
                // Expiries spread from 0 to 4 seconds ahead, so the pool keeps reordering its
                // channels and some run out during the test.
                s.expire = static_cast<uint32_t>(now32() + (turns % 5));
                c.push(s);
                ++turns;
                ++cycles;
            }
        });
    }
    auto reloads = std::async(std::launch::async, [&manager] {
        for (int i = 0; i < 100; ++i) {
            if (manager.reload(info(5), nullptr, nullptr) != 0) {
                return false;
            }
        }
        return true;
    });
    ASSERT_EQ(reloads.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "reloads did not finish";
    EXPECT_TRUE(reloads.get());
    // Cleared only after the last reload, which lets the takers leave their loops.
    reloading = false;
    for (std::thread& t : takers) {
        t.join();
    }
    EXPECT_GE(cycles.load(), 8 * 50);
    Connection c;
    ASSERT_EQ(manager.get(5, c), 0);
    // Every taker has returned its channel by now, so a full count means none was lost on the way
    // and none counted twice.
    EXPECT_EQ(c.getPool()->readyCount(), Connection::kPoolCapacity);
}

// A real connection to the storage-server stand-in: connected while lent, reused after its
// return, closed and forgotten when the server grants no further time.
TEST(ConnectionPoolPeerTest, ConnectedChannelIsReportedAndClosedWhenItsTimeRunsOut) {
    TempDir root;
    testsupport::KexholdLite server(root.file("server"));
    Connection conn(info(1), nullptr, nullptr);

    Stat s = conn.pop();
    ASSERT_TRUE(s.isExpired());
    // Opens the real channel behind the Stat; the pool is not told until setConnected() and
    // update() below.
    ASSERT_EQ(s.getChannel().Open("127.0.0.1", server.port()), 0);
    s.setConnected();
    conn.update(s);
    EXPECT_TRUE(conn.isConnected2());
    // Gives an expiry 60 seconds ahead, and the push hands it to the pool, which is what makes
    // isConnected() true.
    s.setAliveInterval(60);
    conn.push(s);
    EXPECT_TRUE(conn.isConnected());

    Stat again = conn.pop();
    // The other channels were never connected, so this is the only live one and has to come out
    // first.
    EXPECT_EQ(again.channel, s.channel) << "the live channel was not lent first";
    EXPECT_FALSE(again.isExpired());
    EXPECT_FALSE(again.getChannel().IsClosed());
    // Closes the channel straight away, while it is lent; the push below then records it as not
    // connected.
    again.setAliveInterval(0);
    EXPECT_TRUE(again.getChannel().IsClosed());
    conn.push(again);
    EXPECT_FALSE(conn.isConnected2());
}

} // namespace
