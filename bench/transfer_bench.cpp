// Payload transfer speed: a file sent as a binary value through PStream over a loopback Channel
// and received into a file, against the same bytes copied over a loopback socket with plain
// read/write of the same block size; and the same over TLS (PStream on TLS channels against a
// bare SSL_read/SSL_write copy).
//
//   ORVANTA_BENCH_TRANSFER_BYTES  payload size (default 1 GiB; shrink it for a quick run)
//   ORVANTA_BENCH_DIR             folder for the source and target files (default $TMPDIR or
//                                 /var/tmp); a private folder is made inside it and removed
#include "core/logger.h"
#include "wire/channel.h"
#include "wire/pobject.h"
#include "wire/pstream.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// SIGPIPE ignored as in the daemon and the stand-in, so payloads leave straight from their
// files as they do there.
[[maybe_unused]] const bool kPipeSignalIgnored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;

// Taken from PStream itself, so a change to its block size carries over to the buffers and read
// sizes of both baseline copies.
constexpr size_t kBlock = PStream::kBlockSize; // both sides move the same block size

// Unset, empty, zero or non-numeric text falls through to 1 GiB (1 << 30 = 1073741824 bytes).
// Parsing stops at the first non-digit, so "64M" means 64 bytes, not 64 MiB.
uint64_t payloadBytes() {
    const char* env = std::getenv("ORVANTA_BENCH_TRANSFER_BYTES");
    if (env && *env) {
        const unsigned long long v = std::strtoull(env, nullptr, 10);
        if (v > 0) {
            return v;
        }
    }
    return 1ull << 30;
}

// The working folder, the source file and (for TLS) a self-signed certificate, made once.
struct Fixture {
    std::string dir;
    std::string source;
    std::string target;
    std::string cert;
    std::string key;
    uint64_t size = 0;
    // False blocks only the TLS cases; a non-empty error below blocks all four.
    bool tls_ready = false;
    std::string error;

    // Failures are stored rather than thrown, so each benchmark can report them through
    // checkReady. A failed certificate leaves error empty, and the plain cases still run.
    Fixture() {
        size = payloadBytes();
        const char* base = std::getenv("ORVANTA_BENCH_DIR");
        if (!base || !*base) {
            base = std::getenv("TMPDIR");
        }
        std::string pattern = std::string(base && *base ? base : "/var/tmp") + "/transfer-XXXXXX";
        // mkdtemp overwrites the XXXXXX in place, which is why the pattern is a mutable string.
        if (::mkdtemp(pattern.data()) == nullptr) {
            error = "mkdtemp failed: " + std::string(std::strerror(errno));
            return;
        }
        // Set only once the folder exists, because the destructor takes an empty dir to mean there
        // is nothing to remove.
        dir = pattern;
        source = dir + "/source";
        target = dir + "/target";
        if (!writeSource()) {
            error = "cannot write the source file";
            return;
        }
        cert = dir + "/cert.pem";
        key = dir + "/key.pem";
        // The key is written without a passphrase (-nodes), so loading it later never prompts. The
        // command's output is discarded, and its exit status alone decides tls_ready.
        const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "
                                "/CN=localhost -keyout '" +
                                key + "' -out '" + cert + "' >/dev/null 2>&1";
        tls_ready = std::system(cmd.c_str()) == 0;
    }
    ~Fixture() {
        if (!dir.empty()) {
            // The error_code overload keeps a failed removal from throwing out of the destructor.
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    }

    bool writeSource() const {
        const int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            return false;
        }
        // The block length is a multiple of 8, so the 8-byte copies below fill it exactly. The
        // last write is cut to what remains: a size of 2.5 MiB goes out as 1 MiB, 1 MiB and 0.5
        // MiB.
        std::vector<char> block(1 << 20);
        // The seed must not be zero, since the shift-and-xor steps would then yield zeros for
        // ever. Being fixed, it gives the same bytes on every run; x carries on from block to
        // block, so the file is not one block repeated.
        uint64_t x = 0x9E3779B97F4A7C15ull;
        bool ok = true;
        for (uint64_t done = 0; ok && done < size;) {
            for (size_t i = 0; i < block.size(); i += 8) {
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                std::memcpy(&block[i], &x, 8);
            }
            const size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), size - done));
            // A short write counts as failure and ends the loop through ok.
            ok = ::write(fd, block.data(), n) == static_cast<ssize_t>(n);
            done += n;
        }
        // close comes first in the expression so that the descriptor is released even after a
        // failed write, and an error reported only at close still fails the file.
        return ::close(fd) == 0 && ok;
    }
};

// Built on the first call, which is the one in checkReady, so writing the source and making the
// certificate stay out of the timed loops. The static's destructor removes the folder at normal
// exit.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// A connected loopback TCP pair (blocking descriptors); false with both -1 on failure.
bool tcpPair(int& a, int& b) {
    a = b = -1;
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        return false;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port is left at zero for bind, so the kernel picks a free one; getsockname then writes
    // it into addr, which the connect below uses.
    bool ok = ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
              ::listen(listener, 1) == 0 &&
              ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    if (ok) {
        a = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // This can run before accept4 on the same thread: the kernel completes the connection into
        // the listen queue, which has room for it.
        ok = a >= 0 && ::connect(a, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    if (ok) {
        b = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ok = b >= 0;
    }
    ::close(listener);
    // Whatever was opened is closed here, so a caller that gets false has nothing to release.
    if (!ok) {
        if (a >= 0) {
            ::close(a);
        }
        if (b >= 0) {
            ::close(b);
        }
        a = b = -1;
    }
    return ok;
}

// A write may take only part of the buffer: if 60 of 100 bytes go out, the next round offers the
// remaining 40. EINTR is retried, and a result of 0 counts as failure so the loop cannot spin.
bool writeAllFd(int fd, const char* buf, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, buf, n);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            return false;
        }
        buf += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// On false the state already carries the skip message, and the benchmark must return without
// entering its loop.
bool checkReady(benchmark::State& state, bool need_tls) {
    Fixture& f = fixture();
    if (!f.error.empty()) {
        state.SkipWithError(f.error.c_str());
        return false;
    }
    if (need_tls && !f.tls_ready) {
        state.SkipWithError("openssl could not make a certificate");
        return false;
    }
    return true;
}

// One PStream transfer of the whole source file; the channels are open (and TLS if asked).
bool pstreamTransfer(Channel& tx, Channel& rx) {
    Fixture& f = fixture();
    PObject request;
    PObject::binary_type slice;
    // The value names a path and a length instead of holding bytes, so the payload is not loaded
    // into memory here.
    slice.length = f.size;
    slice.path = f.source;
    request["file"]["data"] = slice;

    int send_rc = -100;
    // Sending needs its own thread: with both ends on one thread, a payload larger than the socket
    // buffers would stall with nobody reading.
    std::thread sender([&] {
        PStream stream;
        send_rc = stream.Send(tx, request);
    });
    PStream stream;
    PObject reply;
    PObject::binary_type target;
    // The path is set before Recv so that the incoming value has a file to go to.
    target.path = f.target;
    reply["file"]["data"] = target;
    const int recv_rc = stream.Recv(rx, reply);
    sender.join();
    // send_rc is a plain int written by the sender thread, so it may be read only after the join.
    // The length check also rejects a transfer that ends without an error but with the wrong size.
    return send_rc == PStream::ERR_OK && recv_rc == PStream::ERR_OK &&
           reply["file"]["data"].asBinary().length == f.size;
}

bool openChannels(Channel& tx, Channel& rx) {
    int a = -1;
    int b = -1;
    if (!tcpPair(a, b)) {
        return false;
    }
    if (tx.Open(a, true) != 0) {
        ::close(a);
        ::close(b);
        return false;
    }
    // Only b is closed here: once its Open has succeeded, a is left to tx.
    if (rx.Open(b, true) != 0) {
        ::close(b);
        return false;
    }
    return true;
}

void BM_PStreamTransfer(benchmark::State& state) {
    if (!checkReady(state, false)) {
        return;
    }
    for (auto _ : state) {
        // New channels for every iteration, so connecting and closing are part of the measured
        // time, as in the baseline.
        Channel tx(Channel::kDefaultCapacity);
        Channel rx(Channel::kDefaultCapacity);
        if (!openChannels(tx, rx) || !pstreamTransfer(tx, rx)) {
            state.SkipWithError("PStream transfer failed");
            return;
        }
    }
    // The total over all iterations, for example 3 GiB for three runs of 1 GiB, from which the
    // library works out the rate.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fixture().size));
}

void BM_PStreamTransfer_Baseline(benchmark::State& state) {
    if (!checkReady(state, false)) {
        return;
    }
    Fixture& f = fixture();
    for (auto _ : state) {
        int a = -1;
        int b = -1;
        if (!tcpPair(a, b)) {
            state.SkipWithError("loopback connection failed");
            return;
        }
        // The sender closes its socket when done, and that end of stream is what stops the
        // receiving loop below.
        std::thread sender([&] {
            std::unique_ptr<char[]> buf(new char[kBlock]);
            const int in = ::open(f.source.c_str(), O_RDONLY | O_CLOEXEC);
            ssize_t n;
            while (in >= 0 && (n = ::read(in, buf.get(), kBlock)) > 0 &&
                   writeAllFd(a, buf.get(), static_cast<size_t>(n))) {
            }
            if (in >= 0) {
                ::close(in);
            }
            ::close(a);
        });
        std::unique_ptr<char[]> buf(new char[kBlock]);
        // All cases share one target path; truncating drops what the previous transfer left.
        const int out = ::open(f.target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        uint64_t got = 0;
        ssize_t n;
        while (out >= 0 && (n = ::read(b, buf.get(), kBlock)) > 0 &&
               writeAllFd(out, buf.get(), static_cast<size_t>(n))) {
            got += static_cast<uint64_t>(n);
        }
        if (out >= 0) {
            ::close(out);
        }
        ::close(b);
        // Joined only after b is closed. If the receiver stopped early, the close makes the
        // sender's blocked write fail, and with SIGPIPE ignored that is an error return, so the
        // join can finish.
        sender.join();
        // The sender keeps no result of its own; a source that failed to open or a broken write
        // shows up here as too few bytes.
        if (got != f.size) {
            state.SkipWithError("plain copy incomplete");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.size));
}

void BM_PStreamTransferTls(benchmark::State& state) {
    if (!checkReady(state, true)) {
        return;
    }
    // These are set on the class, not on one channel, and so come once, before any handshake.
    Channel::SetCERTPath(fixture().cert);
    Channel::SetPriKeyPath(fixture().key);
    for (auto _ : state) {
        Channel tx(Channel::kDefaultCapacity);
        Channel rx(Channel::kDefaultCapacity);
        if (!openChannels(tx, rx)) {
            state.SkipWithError("loopback connection failed");
            return;
        }
        tx.SetAllowUntrust(true); // the certificate is self-signed
        int server_rc = -100;
        // Each side of a handshake waits for the other's messages, so the two upgrades must run at
        // the same time.
        std::thread server([&] { server_rc = rx.ConvertToSSLChannel(true); });
        const int client_rc = tx.ConvertToSSLChannel(false);
        server.join();
        if (client_rc != 0 || server_rc != 0) {
            state.SkipWithError("TLS upgrade failed");
            return;
        }
        if (!pstreamTransfer(tx, rx)) {
            state.SkipWithError("PStream transfer over TLS failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fixture().size));
}

void BM_PStreamTransferTls_Baseline(benchmark::State& state) {
    if (!checkReady(state, true)) {
        return;
    }
    Fixture& f = fixture();
    // The contexts are made once outside the loop; the handshake itself is timed, as it is in the
    // PStream case.
    SSL_CTX* server_ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX* client_ctx = SSL_CTX_new(TLS_client_method());
    if (!server_ctx || !client_ctx ||
        SSL_CTX_use_certificate_chain_file(server_ctx, f.cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(server_ctx, f.key.c_str(), SSL_FILETYPE_PEM) != 1) {
        // SSL_CTX_free accepts null, so this also covers the case where just one context was
        // created.
        SSL_CTX_free(server_ctx);
        SSL_CTX_free(client_ctx);
        state.SkipWithError("TLS context set-up failed");
        return;
    }
    SSL_CTX_set_verify(client_ctx, SSL_VERIFY_NONE, nullptr); // the same untrusted peer
    for (auto _ : state) {
        int a = -1;
        int b = -1;
        if (!tcpPair(a, b)) {
            state.SkipWithError("loopback connection failed");
            // Leaves by break, not return, so that the contexts are freed after the loop.
            break;
        }
        SSL* client = SSL_new(client_ctx);
        SSL* server = SSL_new(server_ctx);
        // SSL_set_fd does not hand over the descriptor: SSL_free leaves it open, and both sockets
        // are closed separately below.
        SSL_set_fd(client, a);
        SSL_set_fd(server, b);
        bool sent_ok = false;
        std::thread sender([&] {
            if (SSL_connect(client) != 1) {
                return;
            }
            std::unique_ptr<char[]> buf(new char[kBlock]);
            const int in = ::open(f.source.c_str(), O_RDONLY | O_CLOEXEC);
            ssize_t n;
            bool ok = in >= 0;
            while (ok && (n = ::read(in, buf.get(), kBlock)) > 0) {
                // On a blocking socket without partial-write mode, a successful SSL_write has
                // taken the whole block, so any other count is a failure.
                ok = SSL_write(client, buf.get(), static_cast<int>(n)) == n;
            }
            if (in >= 0) {
                ::close(in);
            }
            sent_ok = ok;
            SSL_shutdown(client);
        });
        uint64_t got = 0;
        if (SSL_accept(server) == 1) {
            std::unique_ptr<char[]> buf(new char[kBlock]);
            const int out =
                ::open(f.target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            int n;
            // Stops on the byte count, so the receiver need not wait for the sender's closing
            // message.
            while (out >= 0 && got < f.size &&
                   (n = SSL_read(server, buf.get(), static_cast<int>(kBlock))) > 0 &&
                   writeAllFd(out, buf.get(), static_cast<size_t>(n))) {
                got += static_cast<uint64_t>(n);
            }
            if (out >= 0) {
                ::close(out);
            }
        }
        // The sender thread uses client until it ends, so the join must precede SSL_free; it also
        // makes sent_ok readable without an atomic.
        sender.join();
        SSL_free(client);
        SSL_free(server);
        ::close(a);
        ::close(b);
        if (!sent_ok || got != f.size) {
            state.SkipWithError("TLS copy incomplete");
            break;
        }
    }
    SSL_CTX_free(server_ctx);
    SSL_CTX_free(client_ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.size));
}

// Each case runs a few whole transfers; wall time, since both ends are busy threads.
BENCHMARK(BM_PStreamTransfer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PStreamTransfer_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PStreamTransferTls)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PStreamTransferTls_Baseline)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace

// Expands to main, which has to be at global scope, hence its place after the namespace closes.
BENCHMARK_MAIN();
