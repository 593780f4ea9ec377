// Channel: the buffered byte transport over one stream socket (TCP, Unix-domain or adopted),
// with read and write rings, big-endian integers, sliced waits, an idle limit, an optional
// absolute deadline and TLS in place.
// Owns its rings and its connection; closing or destroying it closes the socket. The abort flag
// is the caller's and must outlive every call that may look at it.
// Not thread-safe: one thread at a time uses a channel. The abort flag is the only input from
// other threads (set it with setAbortFlag). The class-wide TLS paths are under their own mutex:
// any thread may set them while other channels upgrade.
#pragma once

#include "core/ustring.h"
#include "wire/pobject.h"

#include <openssl/types.h>
#include <sys/time.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

// A socket descriptor; -1 means none.
typedef int CH_SOCK_T;

// The switchable low-level operation set of a channel: the plain set works on a socket, the TLS
// set on a TLS connection object. Everything above the set (rings, time-outs, abort flag) is the
// same in both modes.
struct CHANNEL_OPS {
    // The connection: in plain mode a heap-held socket descriptor (int*), in TLS mode the SSL
    // object; null when closed.
    void* context;
    // One receive of at most len bytes after waiting one slice for readability: count > 0, or
    // ERR_INT (abort flag), ERR_IO, ERR_SYS, ERR_INVAL (len 0) or ERR_TIMEOUT (slice ran out).
    int (*read)(void* context, char* buf, size_t len, timeval slice, int* flag);
    // One send of at most len bytes after waiting one slice for writability; codes as read.
    int (*write)(void* context, const char* buf, size_t len, timeval slice, int* flag);
    // The socket under the context; -1 when there is none.
    CH_SOCK_T (*get_fd)(void* context);
    // Shuts the connection down and releases the context (null: nothing).
    void (*close)(void* context);
    // True when there is no open connection.
    bool (*isInvalid)(void* context);
    // True when the connection can carry nothing more: the peer ended it (an end of stream or a
    // TLS close notification waits) or it failed; seen without waiting, and no byte a read would
    // return is taken. Null: never judged ended.
    bool (*peerEnded)(void* context);
};

// The abort flag is written by one thread and read by the channel's: both sides go through these
// so the accesses are atomic. A null flag is never set.
inline bool abortFlagIsSet(const int* flag) {
    return flag != nullptr && __atomic_load_n(flag, __ATOMIC_ACQUIRE) != 0;
}
inline void setAbortFlag(int* flag, int value) {
    __atomic_store_n(flag, value, __ATOMIC_RELEASE);
}

class Channel {
public:
    // The capacity every program of the system uses for both rings.
    static constexpr size_t kDefaultCapacity = 81920;

    // Both rings of capacity bytes, empty; slice 1 s; idle limit 60 s; no abort flag; plain mode;
    // certificates checked; no expected host name; closed.
    explicit Channel(size_t capacity);
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Closes the channel (flushing pending output as Close does).
    virtual ~Channel();

    // Connects to a Unix-domain stream socket. 0; ERR_SYS (no socket, non-blocking mode failed);
    // ERR_IO (connect failed); ERR_INVAL (null or too long path, or already open).
    [[nodiscard]] virtual int Open(const char* path);
    // Adopts a connected socket; with nonblock it first sets a 1 s linger, non-blocking mode and
    // (TCP) no send delay. Every receive and send is non-blocking whatever the socket's mode.
    // 0; ERR_INVAL (already open, fd -1); ERR_SYS (linger or non-blocking mode failed).
    [[nodiscard]] virtual int Open(CH_SOCK_T fd, bool nonblock);
    // Connects over IPv4 TCP to a numeric dotted address (no name lookup). 0; ERR_INVAL (null
    // address, port outside 0..65535, already open); ERR_IO (no socket; connect failed, refused,
    // aborted by the flag or timed out); ERR_SYS (socket set-up failed).
    [[nodiscard]] virtual int Open(const char* ip, int port);
    // Flushes pending output (a failure discards both rings), closes, back to plain mode.
    virtual void Close();
    // Flushes pending output and hands the plain connection's socket to the caller, who closes
    // it: nothing is shut down, so its owner can keep it open after the channel is done. The
    // channel is closed afterwards. The socket, or -1: closed, TLS mode, or the flush failed
    // (the channel then closes as Close does).
    [[nodiscard]] CH_SOCK_T Release();
    // The idle limit in seconds (0: none), counted from the last progress of a transfer.
    virtual void SetTimeout(uint32_t seconds);
    // The caller's abort flag (null: none); looked at before every wait slice.
    virtual void SetFlag(int* f);
    // An absolute end for the waits of reads, writes, connects and TLS handshakes, on top of the
    // idle limit (which restarts with every byte): once it has passed, the transfer in hand
    // ends with ERR_TIMEOUT. Each wait slice is cut to the time left. ClearDeadline: none (the
    // default).
    void SetDeadline(std::chrono::steady_clock::time_point when);
    void ClearDeadline();
    // The deadline in force, or null when none is set.
    const std::chrono::steady_clock::time_point* GetDeadline() const { return deadline(); }
    // TLS upgrade in place (client, or server with the class-wide certificate and key). 0 (also
    // when already TLS); ERR_IO (no connection, TLS set-up failed, handshake failed or silent for
    // the idle limit); ERR_INT (abort flag during the handshake); ERR_SSL_VERIFY_FAIL
    // (certificate refused, see SetSSLPin). On failure the channel stays open in plain mode.
    [[nodiscard]] virtual int ConvertToSSLChannel(bool server);

    // Exact reads of 1, 2, 4 or 8 bytes decoded big-endian; the target is unchanged on failure.
    [[nodiscard]] virtual int ReadByte(uint8_t* v);
    [[nodiscard]] virtual int ReadInt16(uint16_t* v);
    [[nodiscard]] virtual int ReadInt32(uint32_t* v);
    [[nodiscard]] virtual int ReadInt64(uint64_t* v);
    // Big-endian writes into the write ring (see Write).
    [[nodiscard]] virtual int WriteByte(uint8_t v);
    [[nodiscard]] virtual int WriteInt16(uint16_t v);
    [[nodiscard]] virtual int WriteInt32(uint32_t v);
    [[nodiscard]] virtual int WriteInt64(uint64_t v);
    // Reads exactly len bytes (len 0: 0 at once). 0; ERR_IO (closed, peer closed, receive
    // failed); ERR_INT; ERR_TIMEOUT. total receives the bytes placed in buf, also on failure
    // (untouched when the channel is closed); bytes delivered once are never delivered again.
    [[nodiscard]] virtual int Read(char* buf, size_t len);
    [[nodiscard]] virtual int Read(char* buf, size_t len, size_t& total);
    // Buffers len bytes (at most the capacity) for sending, flushing only what is needed to make
    // room; in plain mode a large write (32 KiB or more) into an empty ring is first offered to
    // the socket without waiting, sparing a copy. End each message with FlushWrite(0). 0; ERR_IO
    // (closed); ERR_INVAL (len > capacity); or the code of the flush that made room.
    [[nodiscard]] virtual int Write(const char* buf, size_t len);
    // Discard buffered input / output.
    virtual void ClearRead();
    virtual void ClearWrite();
    // Sends at least want buffered bytes (0: all). 0, or a transfer code.
    [[nodiscard]] virtual int FlushWrite(int want);
    // Sends len bytes of the open file file_fd from offset (its own offset is not moved) after
    // whatever the write ring holds, straight from the file to the socket: no copy through this
    // process. Only where CanSendFile says so. sent counts the file bytes that left, also on
    // failure. 0 (sent < len only when the file ended first); ERR_INVAL when the file or the
    // channel cannot be sent from this way (nothing of the file left: write it instead);
    // ERR_IO; ERR_INT; ERR_TIMEOUT; or the code of the flush before it.
    [[nodiscard]] virtual int SendFile(int file_fd, uint64_t offset, size_t len, size_t& sent);
    // Whether SendFile may be used: an open plain-mode channel over this class's own socket
    // operations, in a process that ignores SIGPIPE (a file send has no flag to keep it off).
    [[nodiscard]] virtual bool CanSendFile() const;
    // Dotted IPv4 address and host-order port of the peer. 0 (closed: empty and 0); ERR_SYS
    // (getpeername failed); ERR_INT (the address cannot be converted).
    [[nodiscard]] virtual int GetPeerInfo(std::string& ip, int& port) const;
    // True when there is no open connection.
    virtual bool IsClosed() const;
    // For a channel at rest between exchanges: true when it is closed or the peer has ended the
    // connection (an end of stream, a reset, a TLS close notification), so that a request sent
    // on it could only fail. Never waits; takes no byte a Read would return, and bytes waiting
    // to be read make it false.
    [[nodiscard]] bool PeerEnded();
    // Receives into the read ring until at least want more bytes arrived (want must fit in the
    // free space). 0 (also for want <= 0), or a transfer code.
    [[nodiscard]] virtual int ReadMore(int want);
    // Unconditional byte-order reversal.
    virtual uint64_t Convert(uint64_t v);
    virtual uint32_t Convert(uint32_t v);
    virtual uint16_t Convert(uint16_t v);
    // A new IPv4 stream socket (close-on-exec), -1 on failure.
    virtual CH_SOCK_T CreateSock();
    // Lingering close of sec seconds. 0 or -1.
    virtual int SetLinger(CH_SOCK_T sock, int sec);
    // Non-blocking mode (0 at once when already on). 0 or -1.
    virtual int SetNonBlock(CH_SOCK_T sock);
    // Connects the non-blocking socket, waiting in slices with the abort flag and the idle limit;
    // a completed connect is checked for a pending socket error. 0; ERR_INVAL (null address, bad
    // socket or unparsable address); ERR_SYS (connect failed at once, wait failed); ERR_IO
    // (refused or failed later); ERR_INT; ERR_TIMEOUT.
    [[nodiscard]] virtual int ConnectWithTimeout(CH_SOCK_T sock, const char* ip, int port);
    // 1: the plain set; anything else: the TLS set. The context is not changed.
    virtual void SwitchChannelOp(int mode);

    // Per-channel TLS settings, used by the next upgrade.
    void SetAllowUntrust(bool allow) { m_is_allowing_untrust = allow; }
    bool IsAllowingUntrust() const { return m_is_allowing_untrust; }
    void SetSSLHostname(const ustring& host) { m_ssl_hostname = host; }
    const ustring& SSLHostname() const { return m_ssl_hostname; }
    // The one certificate the user accepted (SHA-256 of its DER, hex, either case). With
    // untrusted certificates allowed and a pin set, a certificate passes only when it verifies
    // against the CA bundle and the host name (when one is set) or its fingerprint is the pin;
    // else ERR_SSL_VERIFY_FAIL. Empty: untrusted certificates pass unchecked.
    void SetSSLPin(const ustring& pin) { m_ssl_pin = pin; }
    const ustring& SSLPin() const { return m_ssl_pin; }
    // The SHA-256 (lower-case hex of the DER) of the leaf certificate the peer showed in the last
    // client upgrade, also a refused one; empty when none was shown.
    const ustring& PeerFingerprint() const { return m_peer_fingerprint; }
    bool isSSL() const { return m_isSSL; }

    // A request sent ahead of its exchange, whose reply is still unread (SendAhead, in
    // wire/requests/request_client.h, sets it; the next exchange takes it). Closing or releasing
    // the channel forgets it, with the connection that would have carried its reply.
    struct RequestAhead {
        uint8_t cmd = 0;
        PObject request;
    };
    void SetRequestAhead(RequestAhead ahead) { m_ahead = std::move(ahead); }
    std::optional<RequestAhead> TakeRequestAhead() { return std::exchange(m_ahead, std::nullopt); }
    bool HasRequestAhead() const { return m_ahead.has_value(); }

    // The socket under the connection, -1 when closed (for readiness checks by owners).
    CH_SOCK_T getFd() const;
    // Bytes waiting in the read ring / the write ring, and the ring size.
    size_t readBuffered() const { return r_size; }
    size_t writePending() const { return w_size; }
    size_t ringCapacity() const { return capacity; }
    // Bytes a Read can take now without waiting: the read ring's and, in plain mode, those
    // queued on the socket (in TLS mode the ring's alone).
    size_t readableNow() const;

    // Class-wide TLS paths, used by every later upgrade; any thread, at any time. The server-mode
    // certificate chain and key have no default; an empty CA path means the system's default
    // trust store.
    static void SetCERTPath(std::string path);
    static void SetPriKeyPath(std::string path);
    static void SetVerifyCAPath(const ustring& path);
    // Copies of the class-wide TLS paths, taken under their mutex.
    static std::string CERTPath();
    static std::string PriKeyPath();
    static ustring VerifyCAPath();

    // TLS building blocks, also used by the relay channels for their short TLS connection.
    // Makes a context and a connection object ready for a handshake. A verifying client checks
    // the chain against the CA path and, when host is not empty, the host name (or IP address)
    // with the standard rules and sends it as SNI. 0, or -1 with both released and null.
    [[nodiscard]] static int InitSSL(SSL*& ssl, SSL_CTX*& ctx, bool server, bool allow_untrust,
                                     const ustring& host = ustring());
    // Shuts the TLS connection down (quiet: no close notification) and frees both objects;
    // never closes the socket.
    static void DeinitSSL(SSL*& ssl, SSL_CTX*& ctx, bool quiet);
    // Attaches a socket to a connection object (the socket is never closed by it; sends never
    // raise SIGPIPE and no call blocks, whatever the socket's mode). 0, or -1.
    [[nodiscard]] static int AttachSSLSocket(SSL* ssl, CH_SOCK_T fd);
    // Runs the handshake on the object's socket in slices; the abort flag is
    // looked at before every slice, limit bounds the silence between two steps (0: none), and a
    // deadline (null: none) ends it outright. 0; ERR_IO; ERR_SYS; ERR_INT; ERR_TIMEOUT.
    [[nodiscard]] static int
    SSLHandshake(SSL* ssl, timeval slice, uint32_t limit, int* flag,
                 const std::chrono::steady_clock::time_point* deadline = nullptr);
    // After a client handshake: 0 when the chain (and host, if one was set) verified and the
    // peer sent a certificate, else ERR_SSL_VERIFY_FAIL with the reason in the log.
    [[nodiscard]] static int CheckPeerVerified(SSL* ssl);
    // Load the server certificate chain, the server key, and the CA file (or default paths).
    [[nodiscard]] static int InstallCERT(SSL_CTX* ctx);
    [[nodiscard]] static int InstallPriKey(SSL_CTX* ctx);
    [[nodiscard]] static int InstallVerifyCA(SSL_CTX* ctx);
    // Empties the TLS library's error queue into the log.
    static void log_ssl();

protected:
    // After a pinned client handshake: 0 when the chain verified (chain_checked) or the peer's
    // fingerprint is the pin, else ERR_SSL_VERIFY_FAIL with both fingerprints in the log.
    [[nodiscard]] int checkPin(SSL* ssl, bool chain_checked) const;
    // Empties both rings.
    void resetRings();
    // Moves up to n bytes out of the read ring into dst; returns the count.
    size_t takeFromReadRing(char* dst, size_t n);
    // Receives straight into dst until len bytes arrived (large reads skip the ring); got counts
    // them, also on failure.
    int receiveDirect(char* dst, size_t len, size_t& got);
    // The next wait slice: base, cut to the time left before deadline (null: none). False
    // (slice untouched, the caller's name logged) once the deadline has passed.
    static bool nextSlice(timeval& slice, timeval base,
                          const std::chrono::steady_clock::time_point* deadline,
                          const char* caller);
    // The deadline, or null when none is set.
    const std::chrono::steady_clock::time_point* deadline() const {
        return m_has_deadline ? &m_deadline : nullptr;
    }

    CHANNEL_OPS m_ops;
    std::unique_ptr<char[]> w_buf;
    size_t w_head = 0;
    size_t w_size = 0;
    std::unique_ptr<char[]> r_buf;
    size_t r_head = 0;
    size_t r_size = 0;
    size_t capacity;
    timeval m_timeout;
    uint32_t channel_timeout;
    int* flag;
    bool m_isSSL;
    bool m_is_allowing_untrust;
    ustring m_ssl_hostname;
    ustring m_ssl_pin;
    ustring m_peer_fingerprint;
    bool m_has_deadline = false;
    std::chrono::steady_clock::time_point m_deadline;
    std::optional<RequestAhead> m_ahead;

    // The class-wide TLS paths, guarded by m_paths_lock; read them through the copying getters.
    static std::mutex m_paths_lock;
    static std::string m_cert_path;
    static std::string m_key_path;
    static ustring m_ca_path;
};
