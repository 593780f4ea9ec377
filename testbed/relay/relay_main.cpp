// orvanta_relay: a stand-in for the relay service on loopback.
//   orvanta_relay --cert FILE --key FILE [--port N] [--answer MODE] [--token-keys MUL:ADD:IV]
// It listens on 127.0.0.1 (port 0: any free port) and prints "ready PORT" on standard output
// once it accepts. MODE is normal (default), no-status, silent, close or status=N (always
// answer N, never connect). --token-keys replaces the token constants (hex numbers, IV as 16
// hex digits), to show that a client with other keys is refused. Stop it with SIGTERM.
#include "relay_session.h"

#include "wire/proxy/tunnel_token.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

int usage() {
    fprintf(stderr,
            "usage: orvanta_relay --cert FILE --key FILE [--port N] "
            "[--answer normal|no-status|silent|close|status=N] [--token-keys MUL:ADD:IV]\n");
    return 2;
}

bool parseKeys(const std::string& text, RelayTokenKeys& keys) {
    unsigned long mul = 0;
    unsigned long add = 0;
    char iv[17] = {0};
    if (sscanf(text.c_str(), "%lx:%lx:%16s", &mul, &add, iv) != 3 || strlen(iv) != 16) {
        return false;
    }
    keys.multiplier = static_cast<uint32_t>(mul);
    keys.addend = static_cast<uint32_t>(add);
    for (int i = 0; i < 8; ++i) {
        unsigned v = 0;
        if (sscanf(iv + 2 * i, "%2x", &v) != 1) {
            return false;
        }
        keys.iv[static_cast<size_t>(i)] = static_cast<uint8_t>(v);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string cert;
    std::string key;
    int port = 0;
    RelayOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i + 1 >= argc) {
            return usage();
        }
        std::string value = argv[++i];
        if (arg == "--cert") {
            cert = value;
        } else if (arg == "--key") {
            key = value;
        } else if (arg == "--port") {
            port = atoi(value.c_str());
        } else if (arg == "--answer") {
            if (value == "normal") {
                options.answer = RelayAnswer::Normal;
            } else if (value == "no-status") {
                options.answer = RelayAnswer::NoStatus;
            } else if (value == "silent") {
                options.answer = RelayAnswer::Silent;
            } else if (value == "close") {
                options.answer = RelayAnswer::Close;
            } else if (value.rfind("status=", 0) == 0) {
                options.answer = RelayAnswer::Fixed;
                options.fixed_status = atoi(value.c_str() + 7);
            } else {
                return usage();
            }
        } else if (arg == "--token-keys") {
            RelayTokenKeys keys{};
            if (!parseKeys(value, keys)) {
                return usage();
            }
            SetRelayTokenKeys(keys);
        } else {
            return usage();
        }
    }
    if (cert.empty() || key.empty()) {
        return usage();
    }
    signal(SIGPIPE, SIG_IGN);

    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (ctx == nullptr || SSL_CTX_use_certificate_chain_file(ctx, cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) != 1) {
        fprintf(stderr, "relay: cannot load the certificate or key\n");
        ERR_print_errors_fp(stderr);
        return 1;
    }
    // No session tickets: nothing but the answer travels from the relay over TLS.
    SSL_CTX_set_num_tickets(ctx, 0);

    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t len = sizeof(addr);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        listen(listener, 64) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        fprintf(stderr, "relay: cannot listen on port %d: %s\n", port, strerror(errno));
        return 1;
    }
    printf("ready %d\n", ntohs(addr.sin_port));
    fflush(stdout);
    for (;;) {
        int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            fprintf(stderr, "relay: accept failed: %s\n", strerror(errno));
            return 1;
        }
        std::thread(RunRelaySession, ctx, fd, options).detach();
    }
}
