// One helper for the whole process, started on first use and joined when static objects are
// destroyed at exit.
#include "core/late_close.h"

#include "core/logger.h"

#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

const char* const kTag = "file_op";

class Closer {
public:
    ~Closer() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

    void add(int fd) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_thread.joinable() && !m_stop) {
            try {
                m_thread = std::thread([this] { loop(); });
            } catch (const std::system_error& e) {
                lock.unlock();
                ORV_LOG(Logger::L_DEBUG, kTag,
                        "[DEBUG] file_op(%d): no thread to close descriptors on (%s); closed at "
                        "once\n",
                        e.what());
                ::close(fd);
                return;
            }
        }
        if (m_stop) {
            lock.unlock();
            ::close(fd);
            return;
        }
        m_queue.push_back(fd);
        ++m_given;
        lock.unlock();
        m_wake.notify_one();
    }

    void drain() {
        std::unique_lock<std::mutex> lock(m_mutex);
        const uint64_t target = m_given;
        m_done_cv.wait(lock, [&] { return m_closed >= target; });
    }

private:
    void loop() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_stop || !m_queue.empty(); });
            while (!m_queue.empty()) {
                const int fd = m_queue.front();
                m_queue.pop_front();
                lock.unlock();
                ::close(fd);
                lock.lock();
                ++m_closed;
            }
            m_done_cv.notify_all();
            if (m_stop) {
                return;
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;    // the helper: a descriptor was queued, or stop
    std::condition_variable m_done_cv; // drain(): descriptors were closed
    std::deque<int> m_queue;           // guarded
    uint64_t m_given = 0;              // guarded: descriptors queued so far
    uint64_t m_closed = 0;             // guarded: descriptors closed so far
    bool m_stop = false;               // guarded
    std::thread m_thread;              // started and joined under the rules above
};

Closer& closer() {
    static Closer instance;
    return instance;
}

} // namespace

void CloseLater(int fd) {
    if (fd < 0) {
        return;
    }
    closer().add(fd);
}

void CloseLaterDrain() {
    closer().drain();
}
