// Channel pools and the connection manager.
//
// Lock order (daemon/lock_order.h, item 1): the manager's mutex, then a pool's mutex (a leaf).
// Channels are created, closed and deleted with no lock held: closing flushes output to the
// peer, which is network I/O. A pool reset waits for its lent channels with no manager lock
// held, and the last copy of a removed connection is dropped after the manager's lock is
// released, because dropping it may run the pool's destructor, which waits too.
#include "daemon/connection_manager.h"

#include "core/error_codes.h"
#include "core/logger.h"
#include "wire/requests/request_client.h"

#include <algorithm>
#include <ctime>
#include <utility>

namespace {

constexpr const char* kTag = "connection_debug";

// Stands in for the channel of a ChannelStat that holds none: every transfer fails, logged,
// so a task whose connection has no pool runs its usual request path and fails cleanly.
class BadChannel : public Channel {
public:
    BadChannel() : Channel(Channel::kDefaultCapacity) {}
    ~BadChannel() override = default;

    int Open(const char*) override { return bad(ERR_IO); }
    int Open(CH_SOCK_T, bool) override { return bad(ERR_IO); }
    int Open(const char*, int) override { return bad(ERR_IO); }
    void Close() override {}
    void SetTimeout(uint32_t) override {}
    void SetFlag(int*) override {}
    int ConvertToSSLChannel(bool) override { return bad(ERR_SYS); }
    int ReadByte(uint8_t*) override { return bad(ERR_IO); }
    int ReadInt16(uint16_t*) override { return bad(ERR_IO); }
    int ReadInt32(uint32_t*) override { return bad(ERR_IO); }
    int ReadInt64(uint64_t*) override { return bad(ERR_IO); }
    int WriteByte(uint8_t) override { return bad(ERR_IO); }
    int WriteInt16(uint16_t) override { return bad(ERR_IO); }
    int WriteInt32(uint32_t) override { return bad(ERR_IO); }
    int WriteInt64(uint64_t) override { return bad(ERR_IO); }
    int Read(char*, size_t) override { return bad(ERR_IO); }
    int Read(char*, size_t, size_t&) override { return bad(ERR_IO); }
    int Write(const char*, size_t) override { return bad(ERR_IO); }
    void ClearRead() override {}
    void ClearWrite() override {}
    int FlushWrite(int) override { return bad(ERR_IO); }
    bool IsClosed() const override {
        (void)bad(0);
        return true;
    }

private:
    static int bad(int result) {
        ORV_LOG(Logger::L_CRIT, kTag, "[CRIT] connection(%d): bad function in use\n");
        return result;
    }
};

// One stand-in per thread: a caller may still set the channel's deadline (not a virtual
// operation), and a stand-in shared between threads would make that a data race.
Channel& badChannel() {
    thread_local BadChannel channel;
    return channel;
}

uint32_t now32() {
    return static_cast<uint32_t>(std::time(nullptr));
}

// A live channel has a real expiry still ahead.
bool isLive(const Connection::ChannelStat& s, uint32_t now) {
    return s.expire != Connection::ChannelStat::kNotConnected &&
           s.expire != Connection::ChannelStat::kConnectedNoExpiry && now <= s.expire;
}

std::vector<std::unique_ptr<Channel>> makeChannels(size_t n, const ProxyInfo* proxy,
                                                   const TunnelInfo* tunnel) {
    const ProxyInfo p = proxy != nullptr ? *proxy : ProxyInfo();
    const TunnelInfo t = tunnel != nullptr ? *tunnel : TunnelInfo();
    std::vector<std::unique_ptr<Channel>> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        out.push_back(CreateChannelByConnectionType(p, t, true));
    }
    return out;
}

} // namespace

// ---- ChannelStat -------------------------------------------------------------------------

Channel& Connection::ChannelStat::getChannel() const {
    return channel != nullptr ? *channel : badChannel();
}

void Connection::ChannelStat::setExpired() {
    expire = kNotConnected;
    if (channel != nullptr) {
        channel->Close();
    }
}

void Connection::ChannelStat::setAliveInterval(uint32_t alive) {
    if (alive != 0) {
        expire = now32() + alive;
        return;
    }
    setExpired();
}

bool Connection::ChannelStat::isExpired() const {
    return expire == kNotConnected || now32() > expire;
}

// ---- ChannelPool -------------------------------------------------------------------------

Connection::ChannelPool::ChannelPool(size_t n, const ProxyInfo* proxy, const TunnelInfo* tunnel) {
    reset(n, proxy, tunnel);
}

Connection::ChannelPool::~ChannelPool() {
    reset(0, nullptr, nullptr);
}

Connection::ChannelStat Connection::ChannelPool::pop() {
    std::unique_lock<std::mutex> guard(lock);
    while (freeze_mode || ready_q.empty()) {
        ++takers_waiting;
        if (freeze_mode) {
            freeze_signal.wait(guard);
        } else {
            return_signal.wait(guard);
        }
        --takers_waiting;
    }
    const uint32_t now = now32();
    // Live channels first (earliest expiry first); then the rest by expiry, so a channel whose
    // expiry just passed comes before one that was never connected.
    auto best = ready_q.begin();
    for (auto it = ready_q.begin(); it != ready_q.end(); ++it) {
        const bool live = isLive(*it, now);
        const bool best_live = isLive(*best, now);
        if ((live && !best_live) || (live == best_live && it->expire < best->expire)) {
            best = it;
        }
    }
    const ChannelStat taken = *best;
    ready_q.erase(best);
    in_use_q.push_back(taken);
    return taken;
}

void Connection::ChannelPool::push(Channel* c, uint32_t expire) {
    std::lock_guard<std::mutex> guard(lock);
    const auto it = std::find_if(in_use_q.begin(), in_use_q.end(),
                                 [c](const ChannelStat& s) { return s.channel == c; });
    if (it == in_use_q.end()) {
        return;
    }
    in_use_q.erase(it);
    ChannelStat back;
    back.expire = expire;
    back.channel = c;
    ready_q.push_back(back);
    return_signal.notify_one();
    if (reset_waiting) {
        back_signal.notify_all();
    }
}

int Connection::ChannelPool::update(Channel* c, uint32_t expire) {
    std::lock_guard<std::mutex> guard(lock);
    for (ChannelStat& s : in_use_q) {
        if (s.channel == c) {
            s.expire = expire;
            break;
        }
    }
    return 0;
}

void Connection::ChannelPool::reset(size_t n, const ProxyInfo* proxy, const TunnelInfo* tunnel) {
    freeze();
    refill(n, proxy, tunnel);
}

void Connection::ChannelPool::freeze() {
    std::lock_guard<std::mutex> guard(lock);
    ++freezes;
    freeze_mode = true;
}

void Connection::ChannelPool::refill(size_t n, const ProxyInfo* proxy, const TunnelInfo* tunnel) {
    ORV_LOG(Logger::L_INFO, kTag, "[INFO] connection(%d): reset channel pool with capacity %lu\n",
            static_cast<unsigned long>(n));
    // Built before the lock: making a channel allocates its rings but opens nothing.
    std::vector<std::unique_ptr<Channel>> fresh = makeChannels(n, proxy, tunnel);
    std::vector<std::unique_ptr<Channel>> old;
    {
        std::unique_lock<std::mutex> guard(lock);
        reset_waiting = true;
        back_signal.wait(guard, [this] { return in_use_q.empty(); });
        reset_waiting = false;
        for (ChannelStat& s : ready_q) {
            old.emplace_back(s.channel);
        }
        ready_q.clear();
        total_size = static_cast<uint32_t>(n);
        m_answered.store(false); // new channels: nothing has answered on them
        for (std::unique_ptr<Channel>& c : fresh) {
            ChannelStat s;
            s.channel = c.release();
            ready_q.push_back(s);
        }
        if (freezes > 0) {
            --freezes;
        }
        freeze_mode = freezes > 0;
        if (!freeze_mode) {
            freeze_signal.notify_all();
        }
        return_signal.notify_all();
    }
    // The old channels are nobody's any more: closed (flushing to the peer) with no lock held.
    for (std::unique_ptr<Channel>& c : old) {
        c->Close();
    }
}

bool Connection::ChannelPool::isConnected2() const {
    std::lock_guard<std::mutex> guard(lock);
    const auto connected = [](const ChannelStat& s) { return !s.isExpired2(); };
    return std::any_of(ready_q.begin(), ready_q.end(), connected) ||
           std::any_of(in_use_q.begin(), in_use_q.end(), connected);
}

bool Connection::ChannelPool::isConnected() const {
    std::lock_guard<std::mutex> guard(lock);
    const auto live = [](const ChannelStat& s) { return !s.isExpired(); };
    return std::any_of(ready_q.begin(), ready_q.end(), live) ||
           std::any_of(in_use_q.begin(), in_use_q.end(), live);
}

size_t Connection::ChannelPool::readyCount() const {
    std::lock_guard<std::mutex> guard(lock);
    return ready_q.size();
}

size_t Connection::ChannelPool::waitingTakers() const {
    std::lock_guard<std::mutex> guard(lock);
    return takers_waiting;
}

bool Connection::ChannelPool::resetWaiting() const {
    std::lock_guard<std::mutex> guard(lock);
    return reset_waiting;
}

// ---- Connection --------------------------------------------------------------------------

Connection::Connection(const ConnectionInfo& info, const ProxyInfo* proxy, const TunnelInfo* tunnel)
    : pool(std::make_shared<ChannelPool>(kPoolCapacity, proxy, tunnel)), conn_info(info) {
    if (proxy != nullptr) {
        proxy_info = *proxy;
    }
    if (tunnel != nullptr) {
        tunnel_info = *tunnel;
    }
}

Connection::ChannelStat Connection::pop() {
    if (!pool) {
        return ChannelStat();
    }
    return pool->pop();
}

void Connection::push(const ChannelStat& s) {
    if (pool && s.channel != nullptr) {
        pool->push(s.channel, s.expire);
    }
}

void Connection::update(const ChannelStat& s) {
    if (pool && s.channel != nullptr) {
        (void)pool->update(s.channel, s.expire);
    }
}

bool Connection::isConnected2() const {
    if (!pool) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] connection(%d): no connection pool!\n");
        return false;
    }
    return pool->isConnected2();
}

void Connection::noteOutcome(int rc, bool connect) {
    if (!pool) {
        return;
    }
    if (rc >= 0) {
        pool->noteAnswered(true);
    } else if (connect || rc == ERR_IO || rc == ERR_TIMEOUT || rc == ERR_PROTO) {
        pool->noteAnswered(false);
    }
    // Any other failure is our side's (a full disk, a file that cannot be written, an abort):
    // the server's answer stands.
}

bool Connection::isConnected() const {
    return pool ? pool->isConnected() : false;
}

void Connection::clear() {
    pool.reset();
    conn_info.clear();
    proxy_info.clear();
    tunnel_info.clear();
}

// ---- ConnectionManager -------------------------------------------------------------------

ConnectionManager& ConnectionManager::getInstance() {
    static ConnectionManager instance;
    return instance;
}

int ConnectionManager::add(const ConnectionInfo& info, const ProxyInfo* proxy,
                           const TunnelInfo* tunnel) {
    {
        std::lock_guard<std::mutex> guard(lock);
        if (index.count(info.conn_id) != 0) {
            return -1;
        }
    }
    // The pool is built outside the lock; the id is checked again before it is registered
    // (only the message thread adds, so a second check failing is a caller's race, refused).
    auto made = std::make_shared<Connection>(info, proxy, tunnel);
    {
        std::lock_guard<std::mutex> guard(lock);
        if (index.try_emplace(info.conn_id, made).second) {
            return 0;
        }
    }
    return -1; // made, and its pool, go outside the lock
}

int ConnectionManager::reload(const ConnectionInfo& info, const ProxyInfo* proxy,
                              const TunnelInfo* tunnel) {
    shared_pointer<Connection::ChannelPool> pool;
    {
        std::lock_guard<std::mutex> guard(lock);
        const auto it = index.find(info.conn_id);
        if (it == index.end()) {
            return -1;
        }
        // A new record set sharing the same pool: copies taken before keep their records.
        // The pool is frozen first, so a task that copies the new records cannot take one of
        // the channels built for the old route.
        auto next = std::make_shared<Connection>(*it->second);
        pool = next->pool;
        if (pool) {
            pool->freeze();
        }
        next->conn_info = info;
        next->proxy_info = proxy != nullptr ? *proxy : ProxyInfo();
        next->tunnel_info = tunnel != nullptr ? *tunnel : TunnelInfo();
        it->second = std::move(next);
    }
    if (pool) {
        pool->refill(Connection::kPoolCapacity, proxy, tunnel);
    }
    return 0;
}

void ConnectionManager::remove(uint64_t id) {
    shared_pointer<Connection> dropped;
    {
        std::lock_guard<std::mutex> guard(lock);
        const auto it = index.find(id);
        if (it == index.end()) {
            return;
        }
        dropped = std::move(it->second);
        index.erase(it);
    }
    // dropped goes here, outside the lock.
}

void ConnectionManager::clear() {
    std::map<uint64_t, shared_pointer<Connection>> dropped;
    {
        std::lock_guard<std::mutex> guard(lock);
        dropped.swap(index);
    }
}

int ConnectionManager::get(uint64_t id, Connection& out) {
    Connection copy;
    {
        std::lock_guard<std::mutex> guard(lock);
        const auto it = index.find(id);
        if (it == index.end()) {
            return -1;
        }
        copy = *it->second;
    }
    // Assigned outside the lock: out may hold the last share of another pool.
    out = std::move(copy);
    return 0;
}

int ConnectionManager::get(std::vector<Connection>& out) {
    out.clear();
    std::lock_guard<std::mutex> guard(lock);
    for (const auto& [id, conn] : index) {
        out.push_back(*conn);
    }
    return 0;
}
