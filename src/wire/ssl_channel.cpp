/*
 * Runs TLS through OpenSSL on a socket the channel already has open, and supplies the read, write
 * and close operations used afterwards. ConvertToSSLChannel drives the upgrade: it builds the
 * context and connection object, attaches the socket through a custom BIO, steps the handshake
 * between poll waits, and then judges the certificate by chain or pin. Only when everything has
 * passed does the connection object become the channel's operation context; an earlier failure
 * frees the TLS objects and leaves the plain channel as it was. The I/O functions receive that
 * object as their context, and closing frees it and closes the socket.
 */
#include "wire/ssl_channel.h"

#include "core/error_codes.h"
#include "core/logger.h"
#include "wire/channel_plain_ops.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>

namespace {

const ustring kTag("channel_debug");

// The connection objects talk to the socket through this BIO rather than the library's socket
// BIO: it sends with MSG_NOSIGNAL (a peer that went away gives EPIPE, never SIGPIPE, whatever
// the process's disposition) and with MSG_DONTWAIT in both directions, so a TLS call never
// blocks even on an adopted blocking socket.
int bioFd(BIO* b) {
    // Undoes the offset applied in bioCtrl: descriptor 5 is stored as 6 and comes back as 5, while
    // empty data gives -1.
    return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(b))) - 1;
}

int bioWrite(BIO* b, const char* buf, int len) {
    // A retry flag left from an earlier call would make the library take a real failure for a
    // wait.
    BIO_clear_retry_flags(b);
    ssize_t n;
    do {
        n = send(bioFd(b), buf, static_cast<size_t>(len), MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    // The retry flag is what makes SSL_get_error report "want write" instead of a system call
    // error, and so sends the callers into their poll wait. An interrupted call is repeated above
    // and does not reach the library.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        BIO_set_retry_write(b);
    }
    return static_cast<int>(n);
}

// The receiving counterpart of bioWrite. A result of 0 means the peer closed its side; it is
// passed on without a retry flag, so the library sees an end of stream and not a wait.
int bioRead(BIO* b, char* buf, int len) {
    BIO_clear_retry_flags(b);
    ssize_t n;
    do {
        n = recv(bioFd(b), buf, static_cast<size_t>(len), MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        BIO_set_retry_read(b);
    }
    return static_cast<int>(n);
}

int bioPuts(BIO* b, const char* str) {
    return bioWrite(b, str, static_cast<int>(strlen(str)));
}

// Answers the library's control calls. BIO_set_fd in AttachSSLSocket arrives as BIO_C_SET_FD, and
// SSL_get_fd, on which waitSsl and ssl_channel_get_fd depend, arrives as BIO_C_GET_FD.
long bioCtrl(BIO* b, int cmd, long num, void* ptr) {
    switch (cmd) {
    case BIO_C_SET_FD:
        // The descriptor is kept off by one so that 0 (no data) means "none".
        BIO_set_data(b,
                     reinterpret_cast<void*>(static_cast<intptr_t>(*static_cast<int*>(ptr)) + 1));
        BIO_set_shutdown(b, static_cast<int>(num));
        // Until this is set the library refuses to read or write through the BIO, so a descriptor
        // must be given first.
        BIO_set_init(b, 1);
        return 1;
    case BIO_C_GET_FD:
        if (!BIO_get_init(b)) {
            return -1;
        }
        if (ptr != nullptr) {
            *static_cast<int*>(ptr) = bioFd(b);
        }
        return bioFd(b);
    case BIO_CTRL_GET_CLOSE:
        return BIO_get_shutdown(b);
    case BIO_CTRL_SET_CLOSE:
        BIO_set_shutdown(b, static_cast<int>(num));
        return 1;
    // Nothing is buffered here, so a flush has nothing to do but must report success: the
    // handshake flushes its messages and would stall on 0.
    case BIO_CTRL_FLUSH:
    case BIO_CTRL_DUP:
        return 1;
    // 0 tells the library that the command is not supported.
    default:
        return 0;
    }
}

int bioCreate(BIO* b) {
    // A new BIO starts without a descriptor and unusable; BIO_C_SET_FD completes it.
    BIO_set_data(b, nullptr);
    BIO_set_init(b, 0);
    return 1;
}

// The socket belongs to the channel (or the relay channel): the BIO never closes it.
int bioDestroy(BIO* b) {
    BIO_set_data(b, nullptr);
    BIO_set_init(b, 0);
    return 1;
}

// Built once, kept for the life of the process.
BIO_METHOD* socketMethod() {
    // The language runs this initialiser once even when several threads arrive together. A null
    // from a failed build is kept as well, and AttachSSLSocket then returns -1.
    static BIO_METHOD* method = [] {
        // The descriptor type bit matters: SSL_get_fd looks for a BIO of that type, and without it
        // waitSsl would get -1 and report ERR_IO.
        BIO_METHOD* m = BIO_meth_new(
            BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "orvanta socket");
        if (m == nullptr) {
            return m;
        }
        if (BIO_meth_set_write(m, bioWrite) != 1 || BIO_meth_set_read(m, bioRead) != 1 ||
            BIO_meth_set_puts(m, bioPuts) != 1 || BIO_meth_set_ctrl(m, bioCtrl) != 1 ||
            BIO_meth_set_create(m, bioCreate) != 1 || BIO_meth_set_destroy(m, bioDestroy) != 1) {
            BIO_meth_free(m);
            return static_cast<BIO_METHOD*>(nullptr);
        }
        return m;
    }();
    return method;
}

// Accepts a numeric IPv4 or IPv6 address. The buffer has the size of an IPv6 address, which also
// holds the 4 bytes of IPv4. IPv6 text in square brackets does not parse and so counts as a name.
bool isIpAddress(const ustring& host) {
    unsigned char buf[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buf) == 1 ||
           inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// Waits one slice on the connection's socket. As PollWithTimeout, with a closed socket ERR_IO.
int waitSsl(SSL* ssl, short events, short* revents, timeval slice, int* flag) {
    int fd = SSL_get_fd(ssl);
    if (fd < 0) {
        return ERR_IO;
    }
    return PollWithTimeout(fd, events, revents, slice, flag);
}

} // namespace

void Channel::log_ssl() {
    unsigned long e;
    // ERR_get_error removes the entry it returns, so the loop empties this thread's queue, oldest
    // first, and leaves nothing to confuse a later SSL_get_error. ERR_error_string_n cuts longer
    // texts to the buffer and terminates them.
    while ((e = ERR_get_error()) != 0) {
        char text[256];
        ERR_error_string_n(e, text, sizeof(text));
        ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] ssl_channel(%d): ssl-errors: %s\n", text);
    }
}

int Channel::InstallCERT(SSL_CTX* ctx) {
    const std::string cert_path = CERTPath();
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] ssl_channel(%d): cert path = %s\n", cert_path.c_str());
    // The file holds PEM certificates with the server's own first, followed by the intermediates
    // to be sent along with it.
    if (SSL_CTX_use_certificate_chain_file(ctx, cert_path.c_str()) != 1) {
        ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] ssl_channel(%d): Install certificate failed\n");
        log_ssl();
        return -1;
    }
    return 0;
}

// Must run after InstallCERT: the second call compares the private key with the certificate
// already in the context, and a key that belongs to another certificate fails here and not during
// a handshake.
int Channel::InstallPriKey(SSL_CTX* ctx) {
    if (SSL_CTX_use_PrivateKey_file(ctx, PriKeyPath().c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(ctx) != 1) {
        ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] ssl_channel(%d): Install private key failed\n");
        log_ssl();
        return -1;
    }
    return 0;
}

// Chooses the trusted authorities for a client. Without a configured path the library's default
// locations are used; with one, that file alone is loaded and the defaults are not added.
int Channel::InstallVerifyCA(SSL_CTX* ctx) {
    const ustring ca_path = VerifyCAPath();
    if (ca_path.empty()) {
        if (SSL_CTX_set_default_verify_paths(ctx) != 1) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] ssl_channel(%d): SSL_CTX_set_default_verify_paths failed\n");
            log_ssl();
            return -1;
        }
        return 0;
    }
    if (SSL_CTX_load_verify_locations(ctx, ca_path.c_str(), nullptr) != 1) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] ssl_channel(%d): SSL_CTX_load_verify_locations(%s) failed\n",
                ca_path.c_str());
        log_ssl();
        return -1;
    }
    return 0;
}

// Builds a context and a connection object for one role. On success the caller owns both; on
// failure both are null again and -1 is returned, so a second attempt can start at once.
// allow_untrust here means that no chain check is prepared, which is not quite the user's setting:
// a pinned connection may pass false. In the server role host is not used.
int Channel::InitSSL(SSL*& ssl, SSL_CTX*& ctx, bool server, bool allow_untrust,
                     const ustring& host) {
    ssl = nullptr;
    ctx = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
    if (ctx == nullptr) {
        ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] ssl_channel(%d): m_ssl_ctx created failed\n");
        log_ssl();
        DeinitSSL(ssl, ctx, false);
        return -1;
    }
    // Partial writes fit the ring's send loop; the retry after "want write" may come from a
    // ring position that moved (same bytes).
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // A server has to show a certificate and prove it holds the key, so both paths are required.
    // If both are missing, the log names the certificate path.
    if (server) {
        const bool no_cert = CERTPath().empty();
        if (no_cert || PriKeyPath().empty()) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] ssl_channel(%d): InitSSL(): TLS server mode needs a certificate and "
                    "a private key, but %s is not set\n",
                    no_cert ? "the certificate path" : "the private key path");
            DeinitSSL(ssl, ctx, false);
            return -1;
        }
        if (InstallCERT(ctx) != 0) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] ssl_channel(%d): Open: init ssl certificate failed\n");
            DeinitSSL(ssl, ctx, false);
            return -1;
        }
        if (InstallPriKey(ctx) != 0) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] ssl_channel(%d): Open: init ssl private key failed\n");
            DeinitSSL(ssl, ctx, false);
            return -1;
        }
    } else if (!allow_untrust) {
        // Reached for a client whose chain is to be checked. Otherwise the trust store stays empty
        // and the verification result carries no meaning.
        if (InstallVerifyCA(ctx) != 0) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] ssl_channel(%d): InitSSL(): set Verify store fail\n");
            DeinitSSL(ssl, ctx, false);
            return -1;
        }
    }
    // The connection object takes over the context's settings when it is created, so mode,
    // certificate, key and trust store have to be set before this point.
    ssl = SSL_new(ctx);
    if (ssl == nullptr) {
        ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] ssl_channel(%d): m_ssl created failed\n");
        log_ssl();
        DeinitSSL(ssl, ctx, false);
        return -1;
    }
    if (server) {
        // The server role ends here: the name indication and the host check below concern clients.
        SSL_set_accept_state(ssl);
        return 0;
    }
    // The name indication extension carries DNS names only, so an address is left out of it. The
    // address is still used below for the certificate check.
    bool ip_host = !host.empty() && isIpAddress(host);
    if (!host.empty() && !ip_host && SSL_set_tlsext_host_name(ssl, host.c_str()) != 1) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] ssl_channel(%d): InitSSL(): cannot set SNI %s\n", host.c_str());
        log_ssl();
        DeinitSSL(ssl, ctx, false);
        return -1;
    }
    if (!allow_untrust && !host.empty()) {
        // The chain check then covers the name too (RFC 6125 rules: one-label wildcards only,
        // the common name only when no DNS name is present, IP entries for addresses).
        X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        // The length 0 makes the library measure the host text itself. An address is compared with
        // the certificate's IP entries, not with its DNS names.
        int ok = ip_host ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str())
                         : X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0);
        if (ok != 1) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] ssl_channel(%d): InitSSL(): cannot set the expected host %s\n",
                    host.c_str());
            log_ssl();
            DeinitSSL(ssl, ctx, false);
            return -1;
        }
    }
    // The chain is verified during the handshake but judged afterwards (CheckPeerVerified), so
    // a refused certificate is told apart from a failed handshake.
    SSL_set_verify(ssl, SSL_VERIFY_NONE, nullptr);
    SSL_set_connect_state(ssl);
    return 0;
}

// Releases both objects and nulls the caller's pointers, so repeated calls do no harm. Either may
// be null, as when InitSSL fails before the connection object exists. The socket stays open, since
// the BIO does not own it.
void Channel::DeinitSSL(SSL*& ssl, SSL_CTX*& ctx, bool quiet) {
    if (ssl != nullptr) {
        if (quiet) {
            SSL_set_quiet_shutdown(ssl, 1);
        } else {
            // One attempt: the close notification goes out if the socket takes it; no waiting.
            if (SSL_shutdown(ssl) < 0) {
                // A failed notification is of no interest here, but its queued error would be
                // taken for a failure of the next TLS call on this thread.
                ERR_clear_error();
            }
        }
        SSL_free(ssl);
        ssl = nullptr;
    }
    if (ctx != nullptr) {
        SSL_CTX_free(ctx);
        ctx = nullptr;
    }
}

// Puts the socket beneath the connection object. It must run before the handshake, which has no
// transport otherwise. On failure ssl remains the caller's to free.
int Channel::AttachSSLSocket(SSL* ssl, CH_SOCK_T fd) {
    BIO_METHOD* method = socketMethod();
    BIO* bio = method != nullptr ? BIO_new(method) : nullptr;
    if (bio == nullptr) {
        ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] ssl_channel(%d): set fd failed\n");
        log_ssl();
        return -1;
    }
    // The macro ends up in bioCtrl, which stores the descriptor; BIO_NOCLOSE records that closing
    // it is someone else's task.
    BIO_set_fd(bio, fd, BIO_NOCLOSE);
    // One reference, used for both directions, now owned by the connection object.
    SSL_set_bio(ssl, bio, bio);
    return 0;
}

// Performs the handshake without blocking inside the library: one step, then a poll for the
// direction it asks for, then the next step. limit is the longest silence in seconds, with 0 for
// none, while deadline bounds the whole exchange. Returns ERR_OK, ERR_INT on abort, ERR_TIMEOUT,
// or an I/O or system error.
int Channel::SSLHandshake(SSL* ssl, timeval base_slice, uint32_t limit, int* flag,
                          const std::chrono::steady_clock::time_point* deadline) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point last = Clock::now();
    for (;;) {
        if (abortFlagIsSet(flag)) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] ssl_channel(%d): SSLHandshake: aborted by the caller\n");
            return ERR_INT;
        }
        // SSL_get_error also consults the thread's error queue, so an old entry would turn a
        // simple "want read" into a fatal error.
        ERR_clear_error();
        int rc = SSL_do_handshake(ssl);
        if (rc == 1) {
            return ERR_OK;
        }
        int err = SSL_get_error(ssl, rc);
        short events;
        if (err == SSL_ERROR_WANT_READ) {
            events = POLLIN;
        } else if (err == SSL_ERROR_WANT_WRITE) {
            events = POLLOUT;
        } else {
            // Both cases end the handshake and differ only in the log: 0 is an orderly end by the
            // protocol, a negative value a fatal error.
            if (rc == 0) {
                ORV_LOG(Logger::L_WARNING, kTag,
                        "[WARNING] ssl_channel(%d): SSLHandshake: SSL error code: %d\n", err);
            } else {
                ORV_LOG(Logger::L_WARNING, kTag,
                        "[WARNING] ssl_channel(%d): SSLHandshake: SSL fatel error code: %d\n", err);
            }
            log_ssl();
            return ERR_IO;
        }
        timeval slice{};
        // nextSlice sets the wait for this round and returns false when no time is left, which
        // ends the handshake whatever the silence limit says.
        if (!nextSlice(slice, base_slice, deadline, "SSLHandshake")) {
            return ERR_TIMEOUT;
        }
        short rev = 0;
        int w = waitSsl(ssl, events, &rev, slice, flag);
        if (w == ERR_TIMEOUT) {
            // With limit 60 and slices of one second, about sixty quiet slices in a row end the
            // handshake. If the socket becomes ready after 59 seconds the count starts again, so
            // limit does not bound the total time.
            if (limit != 0 && Clock::now() - last >= std::chrono::seconds(limit)) {
                ORV_LOG(Logger::L_WARNING, kTag,
                        "[WARNING] ssl_channel(%d): SSLHandshake: timed out during connect (%d "
                        "seconds), abort anyway\n",
                        static_cast<int>(limit));
                return ERR_TIMEOUT;
            }
            continue;
        }
        if (w < 0) {
            return w;
        }
        // POLLNVAL means the descriptor is not open, so another handshake step would be pointless.
        if (rev & POLLNVAL) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] ssl_channel(%d): SSLHandshake: exception set\n");
            return ERR_IO;
        }
        if (!(rev & (events | POLLERR | POLLHUP))) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] ssl_channel(%d): SSLHandshake: poll returns but fd is not set\n");
            return ERR_SYS;
        }
        // Ready (or failed, which the next step reports): progress resets the silence limit.
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] ssl_channel(%d): SSLHandshake: reset timeout\n");
        last = Clock::now();
    }
}

int Channel::CheckPeerVerified(SSL* ssl) {
    // This check is needed because SSL_get_verify_result also reports X509_V_OK when the peer sent
    // no certificate. The pointer is borrowed and must not be freed here.
    X509* cert = SSL_get0_peer_certificate(ssl);
    if (cert == nullptr) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] ssl_channel(%d): ConvertToSSLChannel: Verify Fail! the peer sent no "
                "certificate\n");
        return ERR_SSL_VERIFY_FAIL;
    }
    // The result covers the host name as well as the chain, because InitSSL placed the expected
    // name in the verification parameters. A valid certificate for another host is therefore
    // refused here.
    long res = SSL_get_verify_result(ssl);
    if (res != X509_V_OK) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] ssl_channel(%d): ConvertToSSLChannel: Verify Fail! %s (%ld)\n",
                X509_verify_cert_error_string(res), res);
        return ERR_SSL_VERIFY_FAIL;
    }
    return ERR_OK;
}

// Upgrades the open plain channel in place; server selects the role. A repeated call on a TLS
// channel succeeds without effect and keeps the recorded fingerprint. The preconditions are tested
// before any TLS object is built.
int Channel::ConvertToSSLChannel(bool server) {
    if (m_isSSL) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] ssl_channel(%d): ConvertToSSLChannel: Channel is SSL channel, no need "
                "to be converted\n");
        return ERR_OK;
    }
    // Cleared before the checks below, so a refused attempt does not leave an earlier peer's
    // fingerprint behind.
    m_peer_fingerprint = ustring();
    if (IsClosed()) {
        return ERR_IO;
    }
    if (r_size != 0) {
        // Bytes read ahead in plain text would later be handed out as if they had come
        // through TLS; the peer may not send before the upgrade is agreed.
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] ssl_channel(%d): ConvertToSSLChannel: %zu plain bytes arrived before "
                "the upgrade\n",
                r_size);
        return ERR_IO;
    }
    if (!server && !m_is_allowing_untrust && m_ssl_hostname.empty()) {
        // Without a name every certificate of any trusted authority would pass.
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] ssl_channel(%d): ConvertToSSLChannel: no host name to check the "
                "server's certificate against\n");
        return ERR_SSL_VERIFY_FAIL;
    }
    // For a client: without allow_untrust the chain is checked and the pin ignored. With
    // allow_untrust, a pin and a host name, both are prepared. With a pin but no name, the pin
    // alone decides. With allow_untrust and no pin, the certificate is not judged.
    const bool pinned = !server && m_is_allowing_untrust && !m_ssl_pin.empty();
    // A pinned connection still has the chain checked when it knows the name to check: a
    // certificate a trusted authority issued for that name passes as it would without the pin.
    bool check_chain = !server && (!m_is_allowing_untrust || (pinned && !m_ssl_hostname.empty()));
    // Taken while the plain operation set is still active; further down the context is replaced
    // and the number stored in it deleted.
    CH_SOCK_T fd = getFd();
    SSL* ssl = nullptr;
    SSL_CTX* ctx = nullptr;
    const ustring host = server ? ustring() : m_ssl_hostname;
    int init = InitSSL(ssl, ctx, server, !check_chain, host);
    // Only a pinned connection may fall back like this. Where the chain check is mandatory, a
    // trust store that cannot be loaded ends in ERR_IO below.
    if (init != 0 && pinned && check_chain) {
        // No usable CA bundle: the pin alone decides.
        check_chain = false;
        init = InitSSL(ssl, ctx, server, true, host);
    }
    if (init != 0) {
        ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] ssl_channel(%d): Open: init ssl failed\n");
        return ERR_IO;
    }
    int result = ERR_OK;
    if (AttachSSLSocket(ssl, fd) != 0) {
        result = ERR_IO;
    }
    if (result == ERR_OK) {
        // The channel's usual slice, silence limit, abort flag and deadline also govern the
        // handshake, so an upgrade within a larger request shares that request's deadline.
        int rc = SSLHandshake(ssl, m_timeout, channel_timeout, flag, deadline());
        if (rc < 0) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] ssl_channel(%d): Open to SSL connect to server failed\n");
            // An abort is the caller's choice and is reported as such; anything else is a failed
            // handshake.
            result = rc == ERR_INT ? ERR_INT : ERR_IO;
        }
    }
    // Taken before the certificate is judged, because checkPin compares this value. It also
    // remains after a refusal, so the certificate that was turned down can still be identified.
    if (result == ERR_OK && !server) {
        m_peer_fingerprint = CertificateSha256Hex(SSL_get0_peer_certificate(ssl));
    }
    // This check and the pin check exclude each other: pinned requires allow_untrust, and this
    // branch requires it to be off.
    if (result == ERR_OK && !server && !m_is_allowing_untrust) {
        result = CheckPeerVerified(ssl);
    }
    if (result == ERR_OK && pinned) {
        result = checkPin(ssl, check_chain);
    }
    if (result != ERR_OK) {
        // Quiet: no close notification; the socket, the plain set and the rings stay as they
        // were.
        DeinitSSL(ssl, ctx, true);
        return result;
    }
    // The connection object keeps its own reference to the context and now owns the socket.
    SSL_CTX_free(ctx);
    // Frees the heap-allocated number that held the plain descriptor, not the socket. It waits
    // until here because a failed upgrade has to leave the plain channel working.
    delete static_cast<int*>(m_ops.context);
    m_ops.context = ssl;
    // From here reads and writes go through the TLS functions, so the connection object has to be
    // in m_ops.context by now.
    SwitchChannelOp(0);
    m_isSSL = true;
    return ERR_OK;
}

// Accepts either a verified chain or the pinned certificate. A server whose new certificate comes
// from a trusted authority passes although the pin differs; a self-signed one fails verification
// and must match the pin. If the chain was not prepared, the library's result is ignored.
int Channel::checkPin(SSL* ssl, bool chain_checked) const {
    if (chain_checked && SSL_get0_peer_certificate(ssl) != nullptr &&
        SSL_get_verify_result(ssl) == X509_V_OK) {
        return ERR_OK;
    }
    if (FingerprintMatchesPin(m_peer_fingerprint, m_ssl_pin)) {
        return ERR_OK;
    }
    ORV_LOG(Logger::L_WARNING, kTag,
            "[WARNING] ssl_channel(%d): ConvertToSSLChannel: Verify Fail! the server showed the "
            "certificate %s, the accepted one is %s\n",
            m_peer_fingerprint.empty() ? "(none)" : m_peer_fingerprint.c_str(), m_ssl_pin.c_str());
    return ERR_SSL_VERIFY_FAIL;
}

// Gives the digest of the encoded certificate as lower-case hexadecimal: 32 bytes become 64
// characters. A null certificate or a failed digest gives an empty text, which
// FingerprintMatchesPin refuses.
ustring CertificateSha256Hex(const X509* cert) {
    if (cert == nullptr) {
        return ustring();
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (X509_digest(cert, EVP_sha256(), md, &len) != 1 || len == 0) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] ssl_channel(%d): cannot take the certificate's SHA-256\n");
        ERR_clear_error();
        return ustring();
    }
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(len * 2);
    for (unsigned int i = 0; i < len; ++i) {
        // The high half comes first: byte 0xa7 gives index 10, "a", and then index 7, "7".
        hex.push_back(kHex[md[i] >> 4]);
        hex.push_back(kHex[md[i] & 0x0f]);
    }
    return ustring(hex);
}

bool FingerprintMatchesPin(const ustring& fingerprint, const ustring& pin) {
    const std::string& a = fingerprint.str();
    const std::string& b = pin.str();
    // The emptiness test keeps a missing fingerprint from matching an empty pin. The length must
    // agree exactly, so a pin written with colons (95 characters) does not match the 64 produced
    // here.
    if (a.empty() || a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        // Letter case is ignored, so "AB" matches "ab". The casts are needed because tolower is
        // undefined for negative char values.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Reads decrypted bytes: a positive count, which may be less than len, or a negative error. It
// waits at most once per call, so the caller's loop regains control to check its own limits.
int SSLReadFd(void* context, char* buf, size_t len, timeval slice, int* flag) {
    if (len == 0) {
        ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] ssl_channel(%d): ReadFd: request 0\n");
        return ERR_INVAL;
    }
    SSL* ssl = static_cast<SSL*>(context);
    if (ssl == nullptr) {
        return ERR_IO;
    }
    // SSL_read takes an int, so a larger request is cut down and simply returns fewer bytes.
    int want = len > INT_MAX ? INT_MAX : static_cast<int>(len);
    // The read is tried first (decrypted or queued bytes need no wait); the slice is waited
    // only when the library asks for more from the socket.
    bool waited = false;
    for (;;) {
        if (abortFlagIsSet(flag)) {
            return ERR_INT;
        }
        ERR_clear_error();
        int n = SSL_read(ssl, buf, want);
        if (n > 0) {
            return n;
        }
        int err = SSL_get_error(ssl, n);
        // The peer sent a proper close notification. A socket that ends without one is caught by
        // the next check; both give ERR_IO.
        if (err == SSL_ERROR_ZERO_RETURN) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] ssl_channel(%d): Diagnose: SSL_read failed: the peer closed the "
                    "connection\n");
            return ERR_IO;
        }
        if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] ssl_channel(%d): Diagnose: SSL_read failed (ssl error %d, errno "
                    "%d)\n",
                    err, errno);
            Channel::log_ssl();
            return ERR_IO;
        }
        // In sequence: the first read wants data, the poll reports the socket ready, the second
        // read still lacks a whole record, and ERR_TIMEOUT is returned even if the slice was not
        // used up.
        if (waited) {
            // A record not yet complete, or a handshake message with no data: try again.
            ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] ssl_channel(%d): SSL want read\n");
            return ERR_TIMEOUT;
        }
        // A read may have to send first, for instance to answer a key update, so the wait follows
        // the library's request and not the function's direction.
        short events = err == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN;
        short rev = 0;
        int w = waitSsl(ssl, events, &rev, slice, flag);
        if (w < 0) {
            return w;
        }
        if (rev & POLLNVAL) {
            ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] ssl_channel(%d): ReadFd: exception set\n");
            return ERR_IO;
        }
        // Hang-up and error count as ready, because received data may still be waiting and the
        // next SSL_read reports the real state.
        if (!(rev & (events | POLLHUP | POLLERR))) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] ssl_channel(%d): ReadFd: poll but fd [%d] not ready\n",
                    SSL_get_fd(ssl));
            return ERR_SYS;
        }
        waited = true;
    }
}

// Sends through TLS with the same single wait as SSLReadFd. The count may be smaller than len
// because partial writes are enabled, and the caller sends the rest. After ERR_TIMEOUT the next
// call must offer the same bytes again with no shorter length, as the library may already have
// encrypted a part.
int SSLWriteFd(void* context, const char* buf, size_t len, timeval slice, int* flag) {
    if (len == 0) {
        ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] ssl_channel(%d): WriteFd: request 0\n");
        return ERR_INVAL;
    }
    SSL* ssl = static_cast<SSL*>(context);
    if (ssl == nullptr) {
        return ERR_IO;
    }
    int want = len > INT_MAX ? INT_MAX : static_cast<int>(len);
    bool waited = false;
    for (;;) {
        if (abortFlagIsSet(flag)) {
            return ERR_INT;
        }
        ERR_clear_error();
        // Zeroed so that the value saved below belongs to this write; it is saved at once because
        // later library and log calls may change errno.
        errno = 0;
        int n = SSL_write(ssl, buf, want);
        int saved_errno = errno;
        if (n > 0) {
            return n;
        }
        int err = SSL_get_error(ssl, n);
        // The socket itself failed. It is handled apart from protocol errors because errno then
        // tells a lost peer from a local fault.
        if (err == SSL_ERROR_SYSCALL) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] ssl_channel(%d): syscall error: n = %d, ssl_ret = %d, errno = %d, "
                    "err = %s\n",
                    n, err, saved_errno, strerror(saved_errno));
            Channel::log_ssl();
            // A peer that went away is an I/O failure like a plain send's, not a local one.
            return saved_errno == EPIPE || saved_errno == ECONNRESET ? ERR_IO : ERR_SYS;
        }
        if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] ssl_channel(%d): misc error: n = %d, ssl_ret = %d, errno = %d\n", n,
                    err, saved_errno);
            Channel::log_ssl();
            return ERR_IO;
        }
        if (waited) {
            ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] ssl_channel(%d): SSL want write\n");
            return ERR_TIMEOUT;
        }
        // The reverse of the read case: a write can be held up by data the library has to receive
        // first.
        short events = err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
        short rev = 0;
        int w = waitSsl(ssl, events, &rev, slice, flag);
        if (w < 0) {
            return w;
        }
        // While waiting to send, an error or hang-up is final. While waiting to read it is not,
        // since data already received may still let the next SSL_write step proceed or report the
        // cause.
        if (rev & POLLNVAL || (events == POLLOUT && (rev & (POLLERR | POLLHUP)))) {
            ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] ssl_channel(%d): WriteFd: exception set\n");
            return ERR_IO;
        }
        if (!(rev & (events | POLLHUP | POLLERR))) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] ssl_channel(%d): WriteFd: poll but fd [%d] not ready\n",
                    SSL_get_fd(ssl));
            return ERR_SYS;
        }
        waited = true;
    }
}

CH_SOCK_T ssl_channel_get_fd(void* context) {
    // The descriptor is not stored separately; SSL_get_fd fetches it from the BIO and gives -1 if
    // none is attached.
    return context == nullptr ? -1 : SSL_get_fd(static_cast<SSL*>(context));
}

// Ends the TLS connection and the socket beneath it. The order matters: the close notification
// needs the open socket, and the descriptor has to be read before SSL_free destroys the BIO that
// holds it.
void ssl_channel_close(void* context) {
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] ssl_channel(%d): destroy ssl obj %p\n", context);
    if (context == nullptr) {
        return;
    }
    SSL* ssl = static_cast<SSL*>(context);
    int fd = SSL_get_fd(ssl);
    if (SSL_shutdown(ssl) < 0) {
        ERR_clear_error();
    }
    // Frees the context too: the connection object holds the last reference.
    SSL_free(ssl);
    // The BIO was attached with BIO_NOCLOSE, so the socket is closed here or not at all. shutdown
    // comes first and ends the connection even if another descriptor refers to the same socket;
    // its failure is only logged and close still runs.
    if (fd >= 0) {
        if (shutdown(fd, SHUT_RDWR) != 0) {
            ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] ssl_channel(%d): Channel: shutdown: %s\n",
                    strerror(errno));
        }
        if (close(fd) != 0) {
            ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] ssl_channel(%d): Channel: close: %s\n",
                    strerror(errno));
        }
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] ssl_channel(%d): Channel: socket %d closed\n", fd);
    }
}

bool ssl_channel_is_invalid(void* context) {
    // Tests only whether a connection object exists; whether the peer is still there is the
    // question ssl_channel_peer_ended answers.
    return context == nullptr;
}

// Finds out without waiting whether the connection can still be used; the BIO's non-blocking
// receive keeps the peek from stalling. A missing object counts as ended.
bool ssl_channel_peer_ended(void* context) {
    SSL* ssl = static_cast<SSL*>(context);
    if (ssl == nullptr) {
        return true;
    }
    // Decrypted bytes not yet fetched mean there is still something to read, even if the peer has
    // closed since.
    if (SSL_pending(ssl) > 0) {
        return false;
    }
    ERR_clear_error();
    char byte = 0;
    // A peek leaves the byte in place, so the next SSL_read still returns it.
    const int n = SSL_peek(ssl, &byte, 1);
    if (n > 0) {
        return false;
    }
    // A record not yet whole, or only handshake messages (session tickets): still usable.
    const int err = SSL_get_error(ssl, n);
    // Cleared after SSL_get_error has used the queue, so this probe leaves no error behind for the
    // next TLS call.
    ERR_clear_error();
    return err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE;
}

// The entries are matched by position and have to follow the member order of CHANNEL_OPS. The
// context is null because the table belongs to no connection; ConvertToSSLChannel supplies the
// connection object itself.
CHANNEL_OPS SSLChannelOps() {
    return CHANNEL_OPS{nullptr,           SSLReadFd,
                       SSLWriteFd,        ssl_channel_get_fd,
                       ssl_channel_close, ssl_channel_is_invalid,
                       ssl_channel_peer_ended};
}
