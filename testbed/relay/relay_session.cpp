// The relay's side of the handshake: read the upgrade request through TLS, check the token
// against the target it names, connect to the target (loopback only: this stand-in never
// reaches past the machine), answer with "X-Target-Status", drop the TLS layer without a close
// notification and pump raw bytes both ways until both sides have finished.
#include "relay_session.h"

#include "wire/proxy/tunnel_handshake.h"
#include "wire/proxy/tunnel_token.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Tested before each read of up to 1024 bytes, so a request can reach 5120 bytes before it is
// refused.
constexpr size_t kMaxRequest = 4096;
// Used for the socket timeouts, the wait in silent mode and the longest idle time in pump.
constexpr int kIoTimeoutMs = 30000;

// format must hold exactly one %s; callers without a text to show pass an empty string for it.
void note(const char* format, const std::string& text) {
    fprintf(stderr, format, text.c_str());
    fflush(stderr);
}

// The search starts after the first line break, so the request line is not taken for a header.
// Names match in any case and need the colon right after them; the first match wins.
// "X-Target-Port: 8080" gives "8080", while a missing and an empty header both give an empty
// string.
std::string headerValue(const std::string& request, const char* name) {
    size_t at = 0;
    size_t name_length = strlen(name);
    while ((at = request.find("\r\n", at)) != std::string::npos) {
        at += 2;
        // The strict comparison ensures there is a character after the name to test for the colon.
        if (request.size() - at > name_length &&
            strncasecmp(request.c_str() + at, name, name_length) == 0 &&
            request[at + name_length] == ':') {
            size_t start = request.find_first_not_of(' ', at + name_length + 1);
            size_t end = request.find("\r\n", at);
            if (start == std::string::npos || end == std::string::npos || start > end) {
                return std::string();
            }
            return request.substr(start, end - start);
        }
    }
    return std::string();
}

// Reads the request up to its empty line through TLS. False on failure.
bool readRequest(SSL* ssl, std::string& request) {
    char buf[1024];
    while (request.find("\r\n\r\n") == std::string::npos) {
        if (request.size() > kMaxRequest) {
            return false;
        }
        // A closed connection, a TLS error and the socket timeout all end up here as a value of 0
        // or less.
        int n = SSL_read(ssl, buf, sizeof(buf));
        if (n <= 0) {
            return false;
        }
        request.append(buf, static_cast<size_t>(n));
    }
    return true;
}

bool tokenProvesTarget(const std::string& token_text, const std::string& host,
                       const std::string& port) {
    // Base64 turns four characters into at most three bytes, so a buffer of the text's length is
    // enough.
    std::vector<unsigned char> token(token_text.size());
    size_t length =
        MARVCryptoBase64Decode(token.data(), token.size(), token_text.data(), token_text.size());
    if (length == 0) {
        return false;
    }
    std::vector<unsigned char> plain(length);
    size_t plain_length = MARVCryptoDecrypt(plain.data(), plain.size(), token.data(), length);
    std::string expected = host + ":" + port;
    // Lengths are compared first, so a token holding only the beginning of the expected text
    // fails.
    return plain_length == expected.size() &&
           memcmp(plain.data(), expected.data(), plain_length) == 0;
}

// Connects to a loopback target. The socket, or -status (402 refused, 403 timed out, 401 not a
// loopback address).
int connectTarget(const std::string& host, int port) {
    // inet_pton takes only numeric addresses and no names are looked up, so localhost is the one
    // name that works.
    std::string address = host == "localhost" ? "127.0.0.1" : host;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1 ||
        (ntohl(addr.sin_addr.s_addr) >> 24) != 127) {
        return -MARVTUNNEL_ERR_BAD_TARGET;
    }
    // Non-blocking, so the poll below can bound the connection attempt at 5 seconds.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -MARVTUNNEL_ERR_CONN_FAILED;
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 &&
        errno != EINPROGRESS) {
        close(fd);
        return -MARVTUNNEL_ERR_CONN_FAILED;
    }
    pollfd p{fd, POLLOUT, 0};
    int rc = poll(&p, 1, 5000);
    if (rc == 0) {
        close(fd);
        return -MARVTUNNEL_ERR_CONN_TIMEOUT;
    }
    // A socket also becomes writable when the connection failed; SO_ERROR tells the two apart.
    int err = 0;
    socklen_t len = sizeof(err);
    if (rc < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
        close(fd);
        return -MARVTUNNEL_ERR_CONN_FAILED;
    }
    // pump expects blocking sockets: on a non-blocking one a full send buffer would look like a
    // failed send and end the tunnel.
    int fl = fcntl(fd, F_GETFL);
    if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
        close(fd);
        return -MARVTUNNEL_ERR_CONN_FAILED;
    }
    return fd;
}

// Copies bytes both ways; a side that ends has its end passed on; done when both have ended.
void pump(int a, int b) {
    bool a_open = true;
    bool b_open = true;
    char buf[16384];
    while (a_open || b_open) {
        // A finished side asks for no events, but poll reports hang-ups and errors regardless, so
        // the loop tests open as well. With no event on either side for 30 seconds the tunnel
        // ends.
        pollfd p[2] = {{a, static_cast<short>(a_open ? POLLIN : 0), 0},
                       {b, static_cast<short>(b_open ? POLLIN : 0), 0}};
        int rc = poll(p, 2, kIoTimeoutMs);
        if (rc <= 0) {
            return;
        }
        for (int i = 0; i < 2; ++i) {
            int from = i == 0 ? a : b;
            int to = i == 0 ? b : a;
            bool& open = i == 0 ? a_open : b_open;
            if (!open || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                continue;
            }
            ssize_t n = recv(from, buf, sizeof(buf), 0);
            // The end of one direction is passed on as a write shutdown only. A client that
            // finishes sending can therefore still receive the rest of the target's reply.
            if (n <= 0) {
                open = false;
                shutdown(to, SHUT_WR);
                continue;
            }
            // send may take only part of the buffer. A failed send ends both directions, and the
            // caller closes the sockets.
            for (ssize_t sent = 0; sent < n;) {
                ssize_t w = send(to, buf + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
                if (w <= 0) {
                    return;
                }
                sent += w;
            }
        }
    }
}

// The reply is 101 even for a refused target; the outcome stands only in X-Target-Status.
void answer(SSL* ssl, int status, bool with_status) {
    std::string text = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: MarvessaTunnel\r\n"
                       "Connection: Upgrade\r\n";
    if (with_status) {
        text += "X-Target-Status: " + std::to_string(status) + "\r\n";
    }
    text += "\r\n";
    if (SSL_write(ssl, text.data(), static_cast<int>(text.size())) !=
        static_cast<int>(text.size())) {
        note("relay: answer not sent%s\n", "");
    }
}

} // namespace

// Owns client_fd and closes it on both ways out. The handshake and the request run through TLS,
// the chosen answer mode decides whether a target is connected, and pump then works on the bare
// socket in the same thread.
void RunRelaySession(SSL_CTX* ctx, int client_fd, const RelayOptions& options) {
    // Bounds each blocking read and write on the client socket, so a stalled client cannot hold
    // the thread in the TLS handshake for good.
    timeval tv{kIoTimeoutMs / 1000, 0};
    setsockopt(client_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    setsockopt(client_fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    SSL* ssl = SSL_new(ctx);
    if (ssl == nullptr || SSL_set_fd(ssl, client_fd) != 1 || SSL_accept(ssl) != 1) {
        note("relay: TLS handshake failed%s\n", "");
        SSL_free(ssl);
        close(client_fd);
        return;
    }
    std::string request;
    bool ok = readRequest(ssl, request);
    int target_fd = -1;
    if (!ok) {
        note("relay: bad request%s\n", "");
    } else if (options.answer == RelayAnswer::Close) {
        note("relay: closing without an answer%s\n", "");
    } else if (options.answer == RelayAnswer::Silent) {
        note("relay: staying silent%s\n", "");
        // Ends early if the client sends something or hangs up.
        pollfd p{client_fd, POLLIN, 0};
        poll(&p, 1, kIoTimeoutMs);
    } else if (options.answer == RelayAnswer::Fixed) {
        // Neither the token nor the target is looked at in this mode.
        answer(ssl, options.fixed_status, true);
    } else {
        std::string host = headerValue(request, "X-Target-Host");
        std::string port = headerValue(request, "X-Target-Port");
        int status = MARVTUNNEL_OK;
        // rfind at position 0 is a starts-with test, so the whole first line has to match exactly.
        if (request.rfind("GET /marv-tunnel HTTP/1.1\r\n", 0) != 0 ||
            !tokenProvesTarget(headerValue(request, "X-AuthToken"), host, port)) {
            note("relay: token does not prove the target %s\n", host + ":" + port);
            status = MARVTUNNEL_ERR_BAD_TARGET;
        } else {
            target_fd = connectTarget(host, atoi(port.c_str()));
            // A negative result carries the status. target_fd goes back to -1 so that the end of
            // the session neither pumps nor closes it.
            if (target_fd < 0) {
                status = -target_fd;
                target_fd = -1;
            }
        }
        answer(ssl, status, options.answer != RelayAnswer::NoStatus);
        // The target was really connected, but without a status the client gets no tunnel, so the
        // connection is dropped here.
        if (options.answer == RelayAnswer::NoStatus && target_fd >= 0) {
            close(target_fd);
            target_fd = -1;
        }
    }
    // Drop the TLS layer without a close notification: the socket now carries raw bytes.
    SSL_set_quiet_shutdown(ssl, 1);
    // SSL_set_fd leaves the descriptor with the caller, so freeing the TLS object keeps client_fd
    // open for pump.
    SSL_free(ssl);
    if (target_fd >= 0) {
        pump(client_fd, target_fd);
        close(target_fd);
    }
    close(client_fd);
}
