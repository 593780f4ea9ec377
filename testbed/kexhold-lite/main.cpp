// kexhold-lite: the storage-server stand-in, on loopback, for tests and the demo.
//   kexhold-lite --root DIR [--port N] [--listen IP] [--config FILE]
//                [--cert FILE --key FILE] [--log-levels FILE]
//                [--serial S] [--server-id S] [--protocol-version N] [--alive SECONDS]
//                [--account USER:PASSWORD]... [--session SESSION:USER]...
//                [--share VIEW_ID:NAME]...
//                [--grant VIEW_ID:USER:read-write|read-only|denied]...
//                [--fail CMD:CODE]... [--cut CMD:BYTES]... [--stall CMD:SECONDS]...
//                [--keepalive CMD:COUNT]... [--keepalive-gap-ms MS]
//                [--connect-without-server 0|1] [--status-excess BYTES]
//                [--max-connections N] [--max-request-bytes N] [--max-upload-bytes N]
//                [--rdiff /path/to/rdiff] [--trace FILE]
//                [--download-mode auto|delta|whole] [--cut-download BYTES]
//                [--download-fault damaged_delta|wrong_hash|wrong_size|oversize_delta:COUNT]...
// DIR holds the shares (shares/<name>/...), earlier versions (versions/<name>/<path>/<n>) and,
// when no certificate is given, a generated self-signed one (tls/). A configuration file
// (DIR/kexhold.conf unless --config names another) may hold the same settings; see
// server_config.cpp. Faults (CMD is a command byte or an object-form action such as
// resume_download; an action's own fault wins over its command's): --fail answers CMD with
// error CODE ("error"."code" in object form, the result byte in section form; for the bare TLS
// request the connection is closed); --cut closes the connection after BYTES bytes of the
// reply to CMD, except for resume_upload, where the token keeps BYTES bytes of the upload's
// content (all of it when fewer came) and the connection closes without a reply, as a link
// broken mid-transfer leaves it; that cut hits only a token's first resume_upload, so the
// attempt that resumes goes through (printing "cut resume_upload after BYTES bytes");
// --stall waits SECONDS before answering CMD and first prints "stall CMD"; --keepalive sends
// COUNT {"type": "keep_alive"} objects before the object-form reply to CMD, each followed by a
// pause of --keepalive-gap-ms. --connect-without-server 1 leaves "server" out of "connect"
// replies; --status-excess adds BYTES to the held bytes "resume_get_status" reports; --alive sets
// "alive" of "connect" and of every reply to commands 15, 23 and 27 (0 included). Bounds: at most N
// connections are served at once (default 64; one more is closed at accept, printing "refused
// connection N open"), and an object-form request may take at most N bytes (default 1 MiB; a larger
// one ends its connection), its upload content (file.data of commands 23 and 27, whole or delta) at
// most --max-upload-bytes more (default 8 GiB; a larger payload ends the connection, a larger
// declared size is refused with 0x4001). Uploads are answered as handlers.cpp and
// ServerState::judgeLocked state; deltas are applied with --rdiff (default /usr/bin/rdiff), and a
// refused content prints "upload PATH refused: REASON". "resume_download" answers as
// handlers.cpp states: a file the client holds an earlier version of (its request's sync_id)
// goes as a delta made with `rdiff delta` (--download-mode delta), never (whole) or when the
// delta is smaller than the file (auto, the default); the same content is referred; a request
// with file.offset above 0 continues its token's transfer. --cut-download sends BYTES bytes of
// each token's first download payload and closes the connection ("cut resume_download after
// BYTES bytes"). --download-fault KIND:COUNT gives the next COUNT replies that can carry it a
// delta cut short (damaged_delta), a wrong file.hash (wrong_hash), a file.size one more than a
// whole file's content (wrong_size) or a delta that rebuilds
// 65536 bytes more than file.size (oversize_delta), printing "resume_download: KIND" with
// blanks for underscores. Command 240, action "reindex" {session, view_id}, indexes a share
// again after its folder was changed directly and answers with the change records made.
// --trace FILE appends one line per request
// to FILE (see connection.h). Standard output: "listening PORT" once it accepts, then only fault
// and refusal notices. Logs go to standard error. Stop it with SIGTERM.
#include "connection.h"
#include "server_config.h"
#include "server_state.h"
#include "tls_material.h"

#include "core/logger.h"
#include "wire/channel.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

int main(int argc, char** argv) {
    ServerConfig config;
    std::string why;
    if (!ParseServerConfig(argc, argv, config, why)) {
        std::fprintf(stderr, "kexhold-lite: %s\n", why.c_str());
        std::fprintf(stderr, "usage: kexhold-lite --root DIR [--port N] [options]; see main.cpp\n");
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
    std::string cert = config.cert;
    std::string key = config.key;
    if (cert.empty() && !MakeSelfSignedCertificate(config.root + "/tls", cert, key, why)) {
        std::fprintf(stderr, "kexhold-lite: %s\n", why.c_str());
        return 1;
    }
    Channel::SetCERTPath(cert);
    Channel::SetPriKeyPath(key);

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
