// Real TLS peers for tests: TestPki makes CA and leaf certificates with the openssl program,
// OpensslServer runs `openssl s_server` on a free loopback port, OpensslClient runs s_client.
// Owned by the test (or a test suite's static fixture for TestPki); the processes are ended and
// reaped on destruction. Used from one thread at a time.
#pragma once

#include "child_process.h"

#include <cctype>
#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

// A certificate file and its private key file (PEM).
struct CertFiles {
    std::string cert;
    std::string key;
};

// Certificates made with `openssl req` and `openssl x509` in a folder the caller owns. EC P-256
// keys keep generation fast. Every step throws std::runtime_error with the tool's reason.
class TestPki {
public:
    explicit TestPki(std::string dir) : m_dir(std::move(dir)) {}

    // A self-signed CA certificate (CA:TRUE, keyCertSign).
    CertFiles makeCa(const std::string& name) {
        CertFiles f = newKeyAndRequest(name, "/CN=" + name);
        writeFile(path(name + ".ext"), "basicConstraints=critical,CA:TRUE\n"
                                       "keyUsage=critical,keyCertSign,cRLSign\n"
                                       "subjectKeyIdentifier=hash\n");
        run({"openssl", "x509", "-req", "-in", path(name + ".csr"), "-signkey", f.key, "-days", "3",
             "-set_serial", nextSerial(), "-extfile", path(name + ".ext"), "-out", f.cert});
        return f;
    }

    // A server certificate with subject subject (e.g. "/CN=localhost") signed by ca; san is the
    // subjectAltName value ("DNS:localhost", "IP:127.0.0.1"), empty for none.
    CertFiles makeLeaf(const std::string& name, const CertFiles& ca, const std::string& subject,
                       const std::string& san) {
        CertFiles f = newKeyAndRequest(name, subject);
        writeFile(path(name + ".ext"), leafExtensions(san) + "authorityKeyIdentifier=keyid\n");
        run({"openssl", "x509", "-req", "-in", path(name + ".csr"), "-CA", ca.cert, "-CAkey",
             ca.key, "-days", "3", "-set_serial", nextSerial(), "-extfile", path(name + ".ext"),
             "-out", f.cert});
        return f;
    }

    // A server certificate that signs itself (no CA behind it).
    CertFiles makeSelfSigned(const std::string& name, const std::string& subject,
                             const std::string& san) {
        CertFiles f = newKeyAndRequest(name, subject);
        writeFile(path(name + ".ext"), leafExtensions(san));
        run({"openssl", "x509", "-req", "-in", path(name + ".csr"), "-signkey", f.key, "-days", "3",
             "-set_serial", nextSerial(), "-extfile", path(name + ".ext"), "-out", f.cert});
        return f;
    }

    std::string path(const std::string& file) const { return m_dir + "/" + file; }

    // What `openssl x509 -fingerprint -sha256` says of a certificate file, as 64 lower-case hex
    // digits without separators.
    static std::string sha256Fingerprint(const std::string& cert_file) {
        ChildProcess p({"openssl", "x509", "-in", cert_file, "-noout", "-fingerprint", "-sha256"});
        p.closeInput();
        const std::string out = p.readOutput(4096, std::chrono::minutes(1));
        if (p.wait() != 0 || out.find('=') == std::string::npos) {
            throw std::runtime_error("no fingerprint for " + cert_file + ": " + out);
        }
        std::string hex;
        for (char c : out.substr(out.find('=') + 1)) {
            if (std::isxdigit(static_cast<unsigned char>(c))) {
                hex.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
            }
        }
        return hex;
    }

private:
    static std::string leafExtensions(const std::string& san) {
        std::string ext = "basicConstraints=CA:FALSE\n"
                          "keyUsage=critical,digitalSignature,keyEncipherment\n"
                          "extendedKeyUsage=serverAuth,clientAuth\n"
                          "subjectKeyIdentifier=hash\n";
        if (!san.empty()) {
            ext += "subjectAltName=" + san + "\n";
        }
        return ext;
    }
    CertFiles newKeyAndRequest(const std::string& name, const std::string& subject) {
        CertFiles f{path(name + ".pem"), path(name + ".key")};
        run({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
             "-nodes", "-keyout", f.key, "-out", path(name + ".csr"), "-subj", subject});
        return f;
    }
    std::string nextSerial() { return std::to_string(++m_serial); }
    static void writeFile(const std::string& p, const std::string& text) {
        std::ofstream o(p, std::ios::trunc);
        o << text;
        if (!o) {
            throw std::runtime_error("cannot write " + p);
        }
    }
    void run(const std::vector<std::string>& argv) {
        std::string err = path("openssl.err");
        if (runCommand(argv, err) != 0) {
            std::ifstream in(err);
            std::string why((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::string cmd;
            for (const std::string& a : argv) {
                cmd += a + " ";
            }
            throw std::runtime_error("failed: " + cmd + "\n" + why);
        }
    }

    std::string m_dir;
    int m_serial = 1000;
};

// `openssl s_server` serving one connection on 127.0.0.1 with a port it picked itself; each
// line it receives is answered with the line reversed (-rev). extra holds further options.
class OpensslServer {
public:
    OpensslServer(const CertFiles& leaf, const std::vector<std::string>& extra = {},
                  const std::string& stderr_path = "")
        : m_proc(args(leaf, extra), stderr_path) {
        std::string line;
        // s_server prints "ACCEPT 127.0.0.1:<port>" once it listens.
        if (!m_proc.waitForLine("ACCEPT", line)) {
            throw std::runtime_error("openssl s_server did not start");
        }
        size_t colon = line.rfind(':');
        m_port = colon == std::string::npos ? 0 : std::stoi(line.substr(colon + 1));
        if (m_port <= 0) {
            throw std::runtime_error("openssl s_server: no port in '" + line + "'");
        }
    }

    int port() const { return m_port; }
    ChildProcess& process() { return m_proc; }

private:
    static std::vector<std::string> args(const CertFiles& leaf,
                                         const std::vector<std::string>& extra) {
        std::vector<std::string> a = {"openssl",  "s_server", "-accept", "127.0.0.1:0",
                                      "-naccept", "1",        "-rev",    "-cert",
                                      leaf.cert,  "-key",     leaf.key};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }

    ChildProcess m_proc;
    int m_port = 0;
};

// `openssl s_client` to 127.0.0.1:port that verifies the server against ca_file and the host
// name, and refuses the connection when that fails. Its standard input goes to the server and
// what the server sends comes out on its standard output.
class OpensslClient {
public:
    OpensslClient(int port, const std::string& ca_file, const std::string& host,
                  const std::string& stderr_path = "")
        : m_proc({"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(port), "-CAfile",
                  ca_file, "-verify_return_error", "-verify_hostname", host, "-servername", host,
                  "-quiet"},
                 stderr_path) {}

    ChildProcess& process() { return m_proc; }

private:
    ChildProcess m_proc;
};

} // namespace testsupport
