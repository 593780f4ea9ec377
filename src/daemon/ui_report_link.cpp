// The thread waits for reports, takes every one queued at once and writes them target by
// target, as many objects per write as fit Limits::batch_bytes; between reports it closes a
// connection that has been quiet for Limits::quiet. A post wakes it only through m_work.
#include "daemon/ui_report_link.h"

#include "core/logger.h"
#include "loopback/control_request.h"
#include "loopback/ipc_token.h"

#include <pthread.h>

#include <atomic>
#include <system_error>
#include <utility>

namespace {

constexpr const char* kTag = "channel_ui_debug";

} // namespace

UiReportLink::UiReportLink() : UiReportLink(Limits{}) {}

UiReportLink::UiReportLink(Limits limits, LingeringCloser& closer)
    : m_limits(limits), m_closer(closer) {}

UiReportLink::~UiReportLink() {
    stop();
}

namespace {

// The shared link once made, for the fork handlers; and whether this process is a forked child
// (a link made there is one from the start).
std::atomic<UiReportLink*> g_shared{nullptr};
std::atomic<bool> g_forked_child{false};

} // namespace

const int UiReportLink::s_fork_handlers =
    ::pthread_atfork(&UiReportLink::beforeFork, &UiReportLink::afterForkInParent,
                     &UiReportLink::afterForkInChild);

UiReportLink& UiReportLink::shared() {
    // The closer is made first (the default argument), so it outlives the link at exit.
    static UiReportLink link;
    static const bool registered = [] {
        std::lock_guard<std::mutex> lock(link.m_lock);
        link.m_direct = g_forked_child.load();
        g_shared.store(&link);
        return true;
    }();
    (void)registered;
    return link;
}

void UiReportLink::beforeFork() {
    if (UiReportLink* link = g_shared.load(); link != nullptr) {
        link->m_lock.lock(); // the child gets the queue in a known state
    }
}

void UiReportLink::afterForkInParent() {
    if (UiReportLink* link = g_shared.load(); link != nullptr) {
        link->m_lock.unlock();
    }
}

void UiReportLink::afterForkInChild() {
    g_forked_child.store(true);
    UiReportLink* link = g_shared.load();
    if (link == nullptr) {
        return;
    }
    // The parent's thread does not exist here: its handle is let go of, never joined.
    (void)link->m_thread.release();
    link->m_queue.clear(); // the parent's reports are the parent's to send
    if (link->m_sender != nullptr) {
        link->m_sender->close(); // our copy only: the parent's stream goes on
        link->m_sender.reset();
    }
    link->m_started = false;
    link->m_direct = true;
    link->m_stalled = false;
    link->m_posted = 0;
    link->m_finished = 0;
    link->m_lock.unlock();
}

int UiReportLink::post(const Target& target, const PObject& msg, const ustring& token) {
    Item item{target, msg};
    stampIpcToken(token, item.msg);
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_direct && !m_stopping) {
        // Invariant 7: written here, under the lock, so that reports keep their order.
        std::vector<Item> one;
        one.push_back(std::move(item));
        const bool sent = deliver(one);
        closeConnection(true);
        return sent ? 0 : -1;
    }
    if (!m_stopping && !m_started) {
        try {
            m_thread = std::make_unique<std::thread>(&UiReportLink::run, this);
            m_started = true;
        } catch (const std::system_error& e) {
            lock.unlock();
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ui-ipc(%d): cannot start the report thread: %s\n",
                    e.what());
            logNotSent(item);
            return -1;
        }
    }
    if (!m_stopping && m_queue.size() >= m_limits.max_queued && !m_stalled) {
        // Invariant 2: a tray that reads slowly holds a reporter back for a while at most.
        if (!m_room.wait_for(lock, m_limits.room_wait, [this] {
                return m_stopping || m_queue.size() < m_limits.max_queued;
            })) {
            m_stalled = true;
        }
    }
    if (m_stopping || m_queue.size() >= m_limits.max_queued) {
        const bool stopping = m_stopping;
        const size_t queued = m_queue.size();
        lock.unlock();
        if (stopping) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ui-ipc(%d): the report link is stopped\n");
        } else {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] ui-ipc(%d): %zu reports wait for the tray application already\n",
                    queued);
        }
        logNotSent(item);
        return -1;
    }
    m_queue.push_back(std::move(item));
    ++m_posted;
    lock.unlock();
    m_work.notify_one();
    return 0;
}

bool UiReportLink::flush(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_lock);
    const uint64_t posted = m_posted;
    return m_done.wait_for(lock, limit, [&] { return m_finished >= posted; });
}

void UiReportLink::stop() {
    std::unique_ptr<std::thread> thread;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_stopping) {
            m_stopping = true;
            m_stop_by = std::chrono::steady_clock::now() + m_limits.stop_grace;
        }
        thread = std::move(m_thread); // one caller joins
    }
    m_work.notify_all();
    m_room.notify_all();
    if (thread != nullptr && thread->joinable()) {
        thread->join();
    }
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_direct) {
        closeConnection(true); // no thread to do it
    }
}

uint64_t UiReportLink::connectionCount() const {
    return m_connections.load();
}

void UiReportLink::run() {
    std::vector<Item> batch;
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        if (m_queue.empty()) {
            if (m_stopping) {
                break;
            }
            const auto woken = [this] { return m_stopping || !m_queue.empty(); };
            if (m_sender == nullptr) {
                m_work.wait(lock, woken);
            } else if (!m_work.wait_for(lock, m_limits.quiet, woken)) {
                lock.unlock();
                closeConnection(true); // invariant 5
                lock.lock();
            }
            continue;
        }
        const bool out_of_time = m_stopping && std::chrono::steady_clock::now() >= m_stop_by;
        batch.assign(std::make_move_iterator(m_queue.begin()),
                     std::make_move_iterator(m_queue.end()));
        m_queue.clear();
        lock.unlock();
        m_room.notify_all();
        bool delivered = false;
        if (out_of_time) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] ui-ipc(%d): the daemon stops before %zu reports could be sent\n",
                    batch.size());
            for (const Item& item : batch) {
                logNotSent(item);
            }
        } else {
            delivered = deliver(batch);
        }
        const size_t finished = batch.size();
        batch.clear();
        lock.lock();
        if (delivered) {
            m_stalled = false;
        }
        m_finished += finished;
        m_done.notify_all();
    }
    lock.unlock();
    closeConnection(true);
}

bool UiReportLink::deliver(std::vector<Item>& batch) {
    bool all_sent = true;
    size_t next = 0;
    while (next < batch.size()) {
        const Target target = batch[next].target;
        if (!connectTo(target)) {
            // One attempt for the reports of this target in a row; the next batch tries again.
            for (; next < batch.size() && batch[next].target == target; ++next) {
                logNotSent(batch[next]);
            }
            all_sent = false;
            continue;
        }
        // Encodes reports of this target until the batch's bytes are reached; ends[k] is where
        // the k-th of them ends in the buffer (an object that cannot be encoded takes none).
        m_buffer.clear();
        m_ends.clear();
        const size_t first = next;
        for (; next < batch.size() && batch[next].target == target &&
               m_buffer.size() < m_limits.batch_bytes;
             ++next) {
            if (!encodeControlRequest(batch[next].msg, m_buffer)) {
                ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ui-ipc(%d): a report cannot be encoded\n");
                logNotSent(batch[next]);
                all_sent = false;
            }
            m_ends.push_back(m_buffer.size());
        }
        size_t sent = 0;
        if (m_sender->sendBytes(m_buffer, sent) != 0) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ui-ipc(%d): failed to send message to IPC\n");
            size_t begin = 0;
            for (size_t k = 0; k < m_ends.size(); ++k) {
                if (m_ends[k] > sent && m_ends[k] > begin) {
                    logNotSent(batch[first + k]); // invariant 3: never again
                }
                begin = m_ends[k];
            }
            closeConnection(false); // an object may be cut: the stream is of no further use
            all_sent = false;
        }
    }
    return all_sent;
}

bool UiReportLink::connectTo(const Target& target) {
    if (m_sender != nullptr) {
        if (!(m_connected_to == target)) {
            closeConnection(true);
        } else if (m_sender->peerGone()) {
            closeConnection(false); // invariant 4: the tray went away (or restarted)
        } else {
            return true;
        }
    }
    auto sender = std::make_unique<IPCSender>();
    if (target.socket_path.empty()) {
        if (sender->connect(target.port) != 0) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ui-ipc(%d): failed to connect to local port %d\n",
                    target.port);
            return false;
        }
    } else if (sender->connect(target.socket_path) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ui-ipc(%d): failed to connect to domain socket %s\n",
                target.socket_path.c_str());
        return false;
    }
    m_sender = std::move(sender);
    m_connected_to = target;
    ++m_connections;
    return true;
}

void UiReportLink::closeConnection(bool in_order) {
    if (m_sender == nullptr) {
        return;
    }
    if (in_order) {
        // Invariant 5: our end stays open on the closer's thread until the tray closed its own.
        if (!m_sender->lingerClose(m_closer)) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] ui-ipc(%d): the connection to the tray application failed as it "
                    "was closed\n");
        }
    } else {
        m_sender->close();
    }
    m_sender.reset();
}

void UiReportLink::logNotSent(const Item& item) {
    // The object as posted: the token never reaches the log.
    PObject shown(item.msg);
    if (shown.isMap()) {
        shown.asMap().erase(kIpcTokenKey);
    }
    ORV_LOG(Logger::L_ERR, kTag, "[ERROR] ui-ipc(%d): message (%s) is not sent\n",
            shown.toString().c_str());
}
