// kexhold-lite: the storage-server stand-in, on loopback, for tests and the demo.
// "kexhold-lite --help" lists every option (kServerUsage in server_config.cpp). Faults: an
// action's own fault wins over its command's. --cut on resume_upload keeps the bytes in the
// token and closes without a reply, as a link broken mid-transfer leaves it, and hits only a
// token's first resume_upload, so the attempt that resumes goes through (printing "cut
// resume_upload after BYTES bytes"). Uploads are answered as handlers.cpp and
// ServerState::judgeLocked state; deltas are applied with --rdiff, and a refused content prints
// "upload PATH refused: REASON". "resume_download" answers as handlers.cpp states: a delta made
// with `rdiff delta`, the same content referred, a request with file.offset above 0 continuing
// its token's transfer; --cut-download prints "cut resume_download after BYTES bytes" and
// --download-fault prints "resume_download: KIND" with blanks for underscores. An object-form
// request larger than --max-request-bytes, or an upload payload larger than
// --max-upload-bytes, ends its connection (a larger declared size is refused with 0x4001).
// --trace lines are described in connection.h.
#include "connection.h"
#include "server_config.h"
#include "server_state.h"
#include "tls_material.h"

#include "core/logger.h"
#include "wire/channel.h"

#include <arpa/inet.h>
#include <pthread.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <system_error>
#include <thread>

namespace {

// --watch: every share is indexed again every `seconds`, for the life of the process; a share
// whose folder cannot be read is said on standard error by reindex and tried again next time.
void WatchShares(ServerState& state, int seconds) {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        for (uint64_t view_id : state.shareIds()) {
            uint64_t before = 0;
            if (state.reindex(view_id, before) != 0) {
                continue;
            }
            const size_t changes = state.changesAfter(view_id, before).size();
            if (changes > 0) {
                Announce("reindexed %llu: %zu changes", static_cast<unsigned long long>(view_id),
                         changes);
            }
        }
    }
}

// Waits for a stop signal (blocked in every thread, so only this one takes it), writes the state
// marked clean, and lets the signal end the process as its default action does.
void StopOnSignal(ServerState& state, sigset_t stops) {
    int sig = 0;
    if (::sigwait(&stops, &sig) != 0) {
        std::fprintf(stderr, "kexhold-lite: cannot wait for a stop signal\n");
        return;
    }
    (void)state.saveForStop(); // a failure is said on standard error
    ::signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kServerUsage, stdout);
        return 0;
    }
    // Before any thread starts, so that every thread inherits the mask.
    sigset_t stops;
    sigemptyset(&stops);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        sigaddset(&stops, sig);
    }
    if (::pthread_sigmask(SIG_BLOCK, &stops, nullptr) != 0) {
        std::fprintf(stderr, "kexhold-lite: cannot block the stop signals\n");
        return 1;
    }
    ServerConfig config;
    std::string why;
    if (!ParseServerConfig(argc, argv, config, why)) {
        std::fprintf(stderr, "kexhold-lite: %s\n", why.c_str());
        std::fprintf(stderr, "usage: kexhold-lite --root DIR [options]; kexhold-lite --help lists "
                             "them\n");
        return 2;
    }
    if (Logger::Initialize(Logger::STDERR_LOGGER, "", config.log_levels, 2) != 0) {
        std::fprintf(stderr, "kexhold-lite: cannot set up logging\n");
        return 1;
    }
    ::signal(SIGPIPE, SIG_IGN);

    if (!config.trace.empty() && !OpenTrace(config.trace, why)) {
        std::fprintf(stderr, "kexhold-lite: %s\n", why.c_str());
        return 1;
    }
    ServerState state;
    if (!state.load(config, why)) {
        std::fprintf(stderr, "kexhold-lite: %s\n", why.c_str());
        return 1;
    }
    if (!state.startSaving()) {
        return 1;
    }
    try {
        std::thread(StopOnSignal, std::ref(state), stops).detach();
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "kexhold-lite: no thread for the stop signals: %s\n", e.what());
        return 1;
    }
    std::string cert = config.cert;
    std::string key = config.key;
    if (cert.empty() && !KeepSelfSignedCertificate(config.root + "/tls", cert, key, why)) {
        std::fprintf(stderr, "kexhold-lite: %s\n", why.c_str());
        return 1;
    }
    Channel::SetCERTPath(cert);
    Channel::SetPriKeyPath(key);
    if (config.cert_after > 0 && (::access(config.cert_after_cert.c_str(), R_OK) != 0 ||
                                  ::access(config.cert_after_key.c_str(), R_OK) != 0)) {
        std::fprintf(stderr, "kexhold-lite: --cert-after: cannot read %s or %s\n",
                     config.cert_after_cert.c_str(), config.cert_after_key.c_str());
        return 1;
    }

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(config.port));
    socklen_t len = sizeof(addr);
    if (listener < 0 || ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) != 0 ||
        ::inet_pton(AF_INET, config.listen_ip.c_str(), &addr.sin_addr) != 1 ||
        ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::listen(listener, 64) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        std::fprintf(stderr, "kexhold-lite: cannot listen on %s:%d: %s\n", config.listen_ip.c_str(),
                     config.port, std::strerror(errno));
        return 1;
    }
    const int port = ntohs(addr.sin_port);
    if (config.watch > 0) {
        try {
            std::thread(WatchShares, std::ref(state), config.watch).detach();
        } catch (const std::system_error& e) {
            std::fprintf(stderr, "kexhold-lite: no thread for --watch: %s\n", e.what());
            return 1;
        }
    }
    Announce("listening %d", port);
    // Connections being served; each thread gives its place back when it ends.
    static std::atomic<int> open_connections{0};
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            std::fprintf(stderr, "kexhold-lite: accept failed: %s\n", std::strerror(errno));
            return 1;
        }
        const int open = open_connections.load();
        if (open >= config.max_connections) {
            ::close(fd);
            Announce("refused connection %d open", open);
            continue;
        }
        open_connections.fetch_add(1);
        try {
            std::thread([fd, &state, &config, port] {
                ServeConnection(fd, state, config, port);
                open_connections.fetch_sub(1);
            }).detach();
        } catch (const std::system_error& e) {
            open_connections.fetch_sub(1);
            ::close(fd);
            std::fprintf(stderr, "kexhold-lite: no thread for a connection: %s\n", e.what());
        }
    }
}
