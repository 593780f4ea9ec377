// ConnectionManager: the process-wide table of linked servers (connections), keyed by id; each
// Connection holds its route records and shares one ChannelPool of reusable server channels.
// One manager per process (getInstance; tests build their own); a pool lives as long as any
// Connection copy shares it, so a task's copy keeps its pool alive after remove or clear.
// Thread-safe: the manager's mutex guards the index and is taken before a pool's mutex, never
// after; a pool's mutex is a leaf. No lock is held across network I/O or across the wait of a
// reset for channels to come back (see daemon/lock_order.h).
//
// Pool channel states (ChannelStat::expire), from -> to [function]:
//   idle (ready, -1 or an expiry) -> lent        [ChannelPool::pop]
//   lent          -> lent, connected (31536000)  [ChannelStat::setConnected + update]
//   lent          -> ready with a new expiry      [ChannelPool::push]
//   any expiry    -> expired (-1, closed)         [setExpired; setAliveInterval(0)]
//   expired       -> reconnecting                 [the taker reopens it; then setConnected]
// A reset freezes the pool (no pop), waits until every lent channel is back, replaces them all
// with new, not connected ones and thaws.
//
// Invariants outside a reset: ready + lent == total_size; every channel is created and deleted
// by its pool alone; a reset never returns while a channel is lent.
#pragma once

#include "daemon/shared_pointer.h"
#include "wire/channel.h"
#include "wire/connection_info.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class Connection {
public:
    // The channels a new or reloaded connection gets.
    static constexpr size_t kPoolCapacity = 4;

    // One pooled channel and how long it may be reused.
    struct ChannelStat {
        // Not connected (all bits set).
        static constexpr uint32_t kNotConnected = 0xFFFFFFFFu;
        // Connected for the request now running; no expiry known yet (long in the past as a time).
        static constexpr uint32_t kConnectedNoExpiry = 31536000u;

        uint32_t expire = kNotConnected;
        Channel* channel = nullptr;

        // The held channel, or the stand-in whose every operation fails (logged) when none is
        // held.
        Channel& getChannel() const;
        // expire -1 and the held channel closed; the channel stays in the pool.
        void setExpired();
        void setConnected() { expire = kConnectedNoExpiry; }
        // alive seconds from now; 0 closes the channel and marks it not connected.
        void setAliveInterval(uint32_t alive);
        // True for -1, for kConnectedNoExpiry and for an expiry that has passed.
        bool isExpired() const;
        // True only for -1.
        bool isExpired2() const { return expire == kNotConnected; }
        // a < b when a expires later (so a maximum-heap holds the earliest expiry on top).
        bool operator<(const ChannelStat& other) const { return expire > other.expire; }
    };

    // The channels of one connection (see the states at the top of this file).
    class ChannelPool {
    public:
        ChannelPool(size_t n, const ProxyInfo* proxy, const TunnelInfo* tunnel);
        // Waits until every channel is back, then closes and deletes them all.
        ~ChannelPool();
        ChannelPool(const ChannelPool&) = delete;
        ChannelPool& operator=(const ChannelPool&) = delete;

        // Takes a channel, waiting while a reset runs or none is ready. Live channels (an
        // expiry still ahead) come first, earliest expiry first; then the others by expiry,
        // not connected ones last.
        ChannelStat pop();
        // Gives back a lent channel with its new expiry; a channel that is not lent changes
        // nothing.
        void push(Channel* c, uint32_t expire);
        // Records a new expiry for a lent channel (seen by isConnected2); 0.
        int update(Channel* c, uint32_t expire);
        // Replaces every channel by n new, not connected ones of the kind the records ask for
        // (a null record: not in force), once every lent channel is back.
        void reset(size_t n, const ProxyInfo* proxy, const TunnelInfo* tunnel);
        // reset() in two steps, so that a caller can stop new takers under its own lock and
        // wait for the lent channels without it: freeze() never waits.
        void freeze();
        void refill(size_t n, const ProxyInfo* proxy, const TunnelInfo* tunnel);

        // Any channel, ready or lent, with an expiry other than -1.
        bool isConnected2() const;
        // Any channel not expired.
        bool isConnected() const;

        // Whether the server answered on this pool last: a connect that failed, or an exchange
        // the network cut, says no; a failure of our own side (a full disk, an abort) changes
        // nothing, though its channel is closed. A new or refilled pool says no. Read and
        // written without the pool's lock.
        void noteAnswered(bool answered) { m_answered.store(answered); }
        bool answered() const { return m_answered.load(); }

        // Diagnostics (tests wait on them instead of sleeping).
        size_t readyCount() const;
        size_t waitingTakers() const;
        bool resetWaiting() const;

    private:
        mutable std::mutex lock;
        // Takers waiting for a ready channel.
        std::condition_variable return_signal;
        // Takers waiting for a reset to end.
        std::condition_variable freeze_signal;
        // A reset waiting for every channel to come back: its own condition, so a return can
        // never wake a taker in its place and leave the reset (and its caller) waiting.
        std::condition_variable back_signal;
        // All guarded by lock.
        bool freeze_mode = false;
        unsigned freezes = 0; // freeze() calls not yet ended by refill()
        uint32_t total_size = 0;
        std::vector<ChannelStat> ready_q;
        std::list<ChannelStat> in_use_q;
        size_t takers_waiting = 0;
        bool reset_waiting = false;
        std::atomic<bool> m_answered{false}; // not guarded: a flag of its own
    };

    // No pool; records at their defaults.
    Connection() = default;
    // A new pool of kPoolCapacity channels of the kind proxy and tunnel ask for; copies of the
    // records (defaults for a null one).
    Connection(const ConnectionInfo& info, const ProxyInfo* proxy, const TunnelInfo* tunnel);

    // The pool's pop; without a pool, at once a ChannelStat with no channel.
    ChannelStat pop();
    // The pool's push/update when there is a pool and s holds a channel.
    void push(const ChannelStat& s);
    void update(const ChannelStat& s);
    // The pool's answer; false (logged) without a pool.
    bool isConnected2() const;
    bool isConnected() const;
    // The pool's answered() (false without a pool), and what an exchange's result rc says of
    // it (connect: the result of opening a channel).
    bool serverAnswered() const { return pool && pool->answered(); }
    void noteOutcome(int rc, bool connect);

    const ConnectionInfo& getConnectionInfo() const { return conn_info; }
    const ProxyInfo& getProxyInfo() const { return proxy_info; }
    const TunnelInfo& getTunnelInfo() const { return tunnel_info; }
    const shared_pointer<ChannelPool>& getPool() const { return pool; }

    // No pool any more; records back to defaults (conn_info keeps its version_info).
    void clear();

private:
    friend class ConnectionManager;

    shared_pointer<ChannelPool> pool;
    ConnectionInfo conn_info;
    ProxyInfo proxy_info;
    TunnelInfo tunnel_info;
};

class ConnectionManager {
public:
    ConnectionManager() = default;
    ConnectionManager(const ConnectionManager&) = delete;
    ConnectionManager& operator=(const ConnectionManager&) = delete;

    static ConnectionManager& getInstance();

    // -1 when info.conn_id is registered already; else a new connection with its pool, 0.
    [[nodiscard]] int add(const ConnectionInfo& info, const ProxyInfo* proxy,
                          const TunnelInfo* tunnel);
    // -1 when info.conn_id is not registered; else the records are replaced (defaults for a null
    // record) and the pool is reset to kPoolCapacity channels of the new kind, 0. Returns once
    // every lent channel of the connection is back; the manager stays usable meanwhile.
    [[nodiscard]] int reload(const ConnectionInfo& info, const ProxyInfo* proxy,
                             const TunnelInfo* tunnel);
    void remove(uint64_t id);
    void clear();
    // 0 and a copy sharing the pool; -1 with out untouched.
    [[nodiscard]] int get(uint64_t id, Connection& out);
    // Every connection, ascending id; 0.
    int get(std::vector<Connection>& out);

private:
    std::mutex lock;
    std::map<uint64_t, shared_pointer<Connection>> index; // guarded by lock
};
