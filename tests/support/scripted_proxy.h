// ScriptedProxy: a fake HTTP proxy on loopback for the answers real proxies never give. Each
// accepted connection, in turn, is handed to the test's script, which reads request heads and
// writes whatever bytes it likes; every request head read is recorded in order.
// Owned by the test; its thread ends in the destructor. The record is guarded by a mutex; the
// script runs on the proxy's own thread, one connection at a time.
#pragma once

#include "support/loopback_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

class ScriptedProxy {
public:
    // script(connection index from 0, socket, proxy).
    using Script = std::function<void(int index, int fd, ScriptedProxy& proxy)>;

    explicit ScriptedProxy(Script script) : m_script(std::move(script)) {
        m_thread = std::thread([this] { serve(); });
    }
    ~ScriptedProxy() {
        m_stop = true;
        m_thread.join();
    }
    ScriptedProxy(const ScriptedProxy&) = delete;
    ScriptedProxy& operator=(const ScriptedProxy&) = delete;

    int port() const { return m_listen.port(); }

    // Reads one request head through its empty line (recorded); empty when the client closed
    // or stayed silent for ten seconds first. Bytes are read one at a time, so nothing after
    // the head is taken.
    std::string readRequest(int fd) {
        std::string head;
        while (head.size() < 65536 &&
               (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0)) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0) {
                break;
            }
            char c;
            if (recv(fd, &c, 1, 0) != 1) {
                break;
            }
            head += c;
        }
        std::lock_guard<std::mutex> lock(m_lock);
        m_requests.push_back(head);
        return head;
    }

    static void send(int fd, const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                return;
            }
            sent += static_cast<size_t>(n);
        }
    }

    // Every request head read so far, in order (an empty one: the client sent nothing).
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_requests;
    }
    int connections() const { return m_connections; }

private:
    void serve() {
        while (!m_stop) {
            pollfd p{m_listen.fd(), POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) {
                continue;
            }
            int fd = accept4(m_listen.fd(), nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            int index = m_connections++;
            m_script(index, fd, *this);
            close(fd);
        }
    }

    Script m_script;
    testsupport::LoopbackListener m_listen;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::mutex m_lock;
    std::vector<std::string> m_requests; // guarded by m_lock
    std::thread m_thread;
};
