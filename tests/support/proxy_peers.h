// The real peers of the routed-connection tests, each on a free loopback port: tinyproxy (no
// authentication or Basic), squid with its fake NTLM helper, the relay stand-in, openssl
// s_server, and a plain echo server; plus a test PKI made with the openssl program.
// Each peer is owned by the test that starts it and lives in that test's temporary folder.
// Not thread-safe to start or stop; the echo server answers on its own thread.
#pragma once

#include "support/loopback_peer.h"

#include "support/peer_process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace peer {

// How long a peer may take to start accepting.
constexpr std::chrono::milliseconds kStartTimeout{20000};

inline void WriteTextFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

// Starts a peer that binds a port the test picks: argv_for(port) writes its settings and gives
// its command line. A port that another process took in the meantime makes the peer exit; then
// another port is tried. The port it accepts on; throws when three tries failed.
inline int StartOnFreePort(PeerProcess& process,
                           const std::function<std::vector<std::string>(int)>& argv_for,
                           const std::string& log) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        int port = PickFreePort();
        process.start(argv_for(port), log);
        if (process.waitForPort(port, kStartTimeout)) {
            return port;
        }
        process.stop();
    }
    throw std::runtime_error("peer did not start; see " + log);
}

// A CA and leaf certificates signed by it, in folder dir.
class TestPki {
public:
    explicit TestPki(const std::string& dir) : m_dir(dir) {
        std::filesystem::create_directories(m_dir);
        run({"openssl",
             "req",
             "-x509",
             "-newkey",
             "ec",
             "-pkeyopt",
             "ec_paramgen_curve:prime256v1",
             "-nodes",
             "-days",
             "2",
             "-subj",
             "/CN=Orvanta Test CA",
             "-keyout",
             caKey(),
             "-out",
             caCert(),
             "-addext",
             "basicConstraints=critical,CA:TRUE",
             "-addext",
             "keyUsage=critical,keyCertSign"});
    }

    const std::string& dir() const { return m_dir; }
    std::string caCert() const { return m_dir + "/ca.pem"; }
    std::string caKey() const { return m_dir + "/ca.key"; }
    std::string cert(const std::string& name) const { return m_dir + "/" + name + ".pem"; }
    std::string key(const std::string& name) const { return m_dir + "/" + name + ".key"; }

    // Issues name.pem / name.key for the subject alternative names san, e.g.
    // "DNS:localhost,IP:127.0.0.1".
    void issue(const std::string& name, const std::string& san) {
        std::string csr = m_dir + "/" + name + ".csr";
        std::string ext = m_dir + "/" + name + ".ext";
        WriteTextFile(ext, "subjectAltName=" + san + "\nbasicConstraints=CA:FALSE\n");
        run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-subj", "/CN=" + name, "-keyout", key(name), "-out", csr});
        run({"openssl", "x509", "-req", "-in", csr, "-CA", caCert(), "-CAkey", caKey(),
             "-CAcreateserial", "-days", "2", "-extfile", ext, "-out", cert(name)});
    }

private:
    void run(const std::vector<std::string>& argv) {
        std::string log = m_dir + "/openssl.log";
        if (int rc = RunProgram(argv, log); rc != 0) {
            std::ifstream in(log);
            throw std::runtime_error(
                "openssl " + argv[1] + " failed (" + std::to_string(rc) + "): " +
                std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
        }
    }

    std::string m_dir;
};

// tinyproxy in the foreground; with a user it demands Basic authentication.
class Tinyproxy {
public:
    Tinyproxy(const std::string& dir, const std::string& user = "", const std::string& pass = "") {
        std::string conf = dir + "/tinyproxy.conf";
        m_port = StartOnFreePort(
            m_process,
            [&](int port) {
                std::string text = "Port " + std::to_string(port) +
                                   "\nListen 127.0.0.1\nTimeout 30\nMaxClients 50\n"
                                   "Allow 127.0.0.1\nLogLevel Info\n";
                if (!user.empty()) {
                    text += "BasicAuth " + user + " " + pass + "\n";
                }
                WriteTextFile(conf, text);
                return std::vector<std::string>{"tinyproxy", "-d", "-c", conf};
            },
            dir + "/tinyproxy.log");
    }
    int port() const { return m_port; }

private:
    PeerProcess m_process;
    int m_port = 0;
};

// squid in the foreground, demanding NTLM through its fake helper (which accepts any well-formed
// NTLM exchange). It runs as nobody, so its folder is handed to that user.
class Squid {
public:
    explicit Squid(const std::string& parent) : m_dir(parent + "/squid") {
        std::filesystem::create_directories(m_dir);
        // The worker drops to nobody: let it reach its folder (parent must be the temporary
        // folder itself, whose own parent anyone may pass) and write its logs and pid file.
        if (geteuid() == 0) {
            struct stat st {};
            if (stat(parent.c_str(), &st) != 0 ||
                chmod(parent.c_str(), (st.st_mode & 07777) | 0111) != 0 ||
                chown(m_dir.c_str(), 65534, 65534) != 0) {
                throw std::runtime_error("cannot prepare " + m_dir + " for squid");
            }
        }
        std::string conf = m_dir + "/squid.conf";
        m_port = StartOnFreePort(
            m_process,
            [&](int port) {
                std::string text;
                text += "http_port 127.0.0.1:" + std::to_string(port) + "\n";
                text += "pid_filename " + m_dir + "/squid.pid\n";
                text += "cache_log " + m_dir + "/cache.log\n";
                text += "access_log stdio:" + m_dir + "/access.log\n";
                text += "coredump_dir " + m_dir + "\n";
                // No cache, no pinger, DNS only on loopback: nothing leaves the machine.
                text += "cache_store_log none\ncache deny all\ncache_mem 8 MB\n";
                text += "netdb_filename none\npinger_enable off\ndns_nameservers 127.0.0.1\n";
                text += "visible_hostname orvanta-test\nmax_filedescriptors 1024\n";
                text += "shutdown_lifetime 0 seconds\ncache_effective_user nobody\n";
                text += "auth_param ntlm program /usr/lib/squid/ntlm_fake_auth\n";
                text += "auth_param ntlm children 4\n";
                text += "acl authed proxy_auth REQUIRED\n";
                text += "http_access allow authed\nhttp_access deny all\n";
                WriteTextFile(conf, text);
                return std::vector<std::string>{"/usr/sbin/squid", "-N", "-f", conf};
            },
            m_dir + "/squid.out");
    }
    int port() const { return m_port; }
    // The access log (one line per request, with the user squid authenticated).
    std::string accessLog() const {
        std::ifstream in(m_dir + "/access.log");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string m_dir;
    PeerProcess m_process;
    int m_port = 0;
};

// The relay stand-in program (built beside the tests; ORVANTA_RELAY_BIN overrides the path).
inline std::string RelayProgram() {
    if (const char* env = std::getenv("ORVANTA_RELAY_BIN"); env != nullptr && *env != '\0') {
        return env;
    }
    char self[PATH_MAX] = {0};
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) {
        throw std::runtime_error("cannot find the test program's path");
    }
    // <build>/tests/<folder>/<program> -> <build>/testbed/relay/orvanta_relay
    std::filesystem::path build =
        std::filesystem::path(self).parent_path().parent_path().parent_path();
    std::filesystem::path relay = build / "testbed" / "relay" / "orvanta_relay";
    if (!std::filesystem::exists(relay)) {
        throw std::runtime_error("relay stand-in not built: " + relay.string());
    }
    return relay.string();
}

// The relay stand-in with certificate name.pem of pki; extra holds further options
// (e.g. {"--answer", "no-status"}).
class Relay {
public:
    Relay(const TestPki& pki, const std::string& name, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> argv = {
            RelayProgram(), "--cert", pki.cert(name), "--key", pki.key(name), "--port", "0"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        m_process.start(argv, pki.dir() + "/relay.log", true);
        std::string line = m_process.readLine(kStartTimeout);
        if (line.rfind("ready ", 0) != 0) {
            throw std::runtime_error("relay did not start; see " + pki.dir() + "/relay.log");
        }
        m_port = std::stoi(line.substr(6));
    }
    int port() const { return m_port; }

private:
    PeerProcess m_process;
    int m_port = 0;
};

// openssl s_server answering each line with the line reversed (-rev), certificate name.pem.
class OpensslServer {
public:
    OpensslServer(const TestPki& pki, const std::string& name) {
        m_port = StartOnFreePort(
            m_process,
            [&](int port) {
                return std::vector<std::string>{
                    "openssl", "s_server",     "-accept", "127.0.0.1:" + std::to_string(port),
                    "-cert",   pki.cert(name), "-key",    pki.key(name),
                    "-rev",    "-quiet"};
            },
            pki.dir() + "/s_server.log");
    }
    int port() const { return m_port; }

private:
    PeerProcess m_process;
    int m_port = 0;
};

// A plain TCP echo server on its own thread: every byte received goes back, one client at a
// time, until the client closes.
class EchoServer {
public:
    EchoServer() {
        m_thread = std::thread([this] { serve(); });
    }
    ~EchoServer() {
        m_stop = true;
        shutdown(m_listen.fd(), SHUT_RDWR);
        m_thread.join();
    }
    EchoServer(const EchoServer&) = delete;
    EchoServer& operator=(const EchoServer&) = delete;
    int port() const { return m_listen.port(); }

private:
    void serve() {
        while (!m_stop) {
            pollfd p{m_listen.fd(), POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) {
                continue;
            }
            int fd = accept4(m_listen.fd(), nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            char buf[4096];
            for (;;) {
                pollfd q{fd, POLLIN, 0};
                if (m_stop || poll(&q, 1, 200) < 0) {
                    break;
                }
                if (!(q.revents & (POLLIN | POLLHUP | POLLERR))) {
                    continue;
                }
                ssize_t n = recv(fd, buf, sizeof(buf), 0);
                if (n <= 0 || send(fd, buf, static_cast<size_t>(n), MSG_NOSIGNAL) != n) {
                    break;
                }
            }
            close(fd);
        }
    }

    testsupport::LoopbackListener m_listen;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace peer
