// The UI port under a burst of daemon notifications: 10,000 objects, each on its own loopback
// connection as the daemon sends them, through the message handler (peer-owner check, token,
// decode, signal), against a bare accept-read-close loop on the same kind of connections. The
// handler should take at least 5,000 a second; its ratio to the bare loop shows what the checks
// cost.
//
//   ORVANTA_BENCH_UI_NOTIFICATIONS  notifications per iteration (default 10000)
#include "desk/app/message_handler.h"
#include "loopback/ipc_listener.h"
#include "loopback/ipc_sender.h"
#include "wire/pobject.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace {

constexpr const char* kToken = "6a0f3e9d2c1b4a5968778695a4b3c2d1";

int64_t notificationCount() {
    const char* env = std::getenv("ORVANTA_BENCH_UI_NOTIFICATIONS");
    const long long v = env && *env ? std::atoll(env) : 0;
    return v > 0 ? v : 10000;
}

PObject notification(int64_t i) {
    PObject msg;
    msg["notify"] = "recent_file";
    msg["session_id"] = static_cast<uint64_t>(1);
    msg["path"] = "/home/u/Orvanta/folder/file-" + std::to_string(i) + ".txt";
    msg["is_dir"] = 0;
    msg["event_type"] = 3;
    msg["ipc_token"] = kToken;
    return msg;
}

// Sends count notifications to port, one connection each, as the daemon's sender does (each
// connection handed to the lingering closer). False when one could not be sent.
bool sendAll(int port, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        IPCSender sender;
        if (sender.connect(port) != 0 || sender.post(notification(i)) != 0) {
            return false;
        }
    }
    return true;
}

// Waits until seen reaches count (the receiving side may trail the last send).
void waitFor(const std::atomic<int64_t>& seen, int64_t count) {
    while (seen.load() < count) {
        ::poll(nullptr, 0, 1);
    }
}

void BM_UiPortNotifications(benchmark::State& state) {
    const int64_t count = notificationCount();
    MessageHandler::Options options;
    options.limits.max_pending = 256;
    MessageHandler handler(20000, options);
    handler.setIpcToken(kToken);
    std::atomic<int64_t> seen{0};
    QObject::connect(&handler, &MessageHandler::sigNotifyDaemonMgr, &handler,
                     [&seen](PObject) { seen.fetch_add(1); }, Qt::DirectConnection);
    if (handler.start() != 0) {
        state.SkipWithError("the UI port did not start");
        return;
    }
    int64_t total = 0;
    for (auto _ : state) {
        const int64_t before = seen.load();
        if (!sendAll(handler.getControlPort(), count)) {
            state.SkipWithError("a notification could not be sent");
            break;
        }
        waitFor(seen, before + count);
        total += count;
    }
    handler.stop();
    state.SetItemsProcessed(total);
}

// A bare loop: accept, read to the end, close; no owner check, token or decoding. Its queue
// is as long as the UI port's, so that only what is done per connection differs.
void BM_UiPortNotifications_Baseline(benchmark::State& state) {
    const int64_t count = notificationCount();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
        ::listen(fd, IPCListener::kBacklog) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        state.SkipWithError("no listener");
        return;
    }
    const int port = ntohs(a.sin_port);
    std::atomic<int64_t> seen{0};
    std::atomic<bool> stop{false};
    std::thread loop([&] {
        char buf[4096];
        while (!stop.load()) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) {
                continue;
            }
            const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) {
                continue;
            }
            while (::recv(c, buf, sizeof(buf), 0) > 0) {
            }
            ::close(c);
            seen.fetch_add(1);
        }
    });
    int64_t total = 0;
    for (auto _ : state) {
        const int64_t before = seen.load();
        if (!sendAll(port, count)) {
            state.SkipWithError("a notification could not be sent");
            break;
        }
        waitFor(seen, before + count);
        total += count;
    }
    stop.store(true);
    loop.join();
    ::close(fd);
    state.SetItemsProcessed(total);
}

BENCHMARK(BM_UiPortNotifications)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UiPortNotifications_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
