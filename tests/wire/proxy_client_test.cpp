// The HTTP proxy client and its authentication against real proxies (tinyproxy without
// authentication and with Basic, squid with NTLM through its fake helper) and against a
// scripted proxy for the answers real ones never give.
#include "wire/proxy/proxy_auth.h"
#include "wire/proxy/proxy_client.h"
#include "wire/proxy/proxy_log.h"

#include "core/base64.h"
#include "support/proxy_peers.h"
#include "support/scripted_proxy.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// Every message of the proxy client, for the checks that secrets never reach the log.
std::mutex g_log_lock;
// Guarded by g_log_lock. captureLog appends to it, SetUp empties it before each test, and tests
// read it through log().
std::string g_log;

// The logger callback that SetUp installs. It formats into a local buffer first and takes the lock
// only for the append.
void captureLog(int /*level*/, char* /*component*/, const char* format, va_list args) {
    char line[4096];
    // The size bound cuts a message at 4095 characters plus the terminating zero, so text beyond
    // that would not be seen by the log checks.
    vsnprintf(line, sizeof(line), format, args);
    std::lock_guard<std::mutex> lock(g_log_lock);
    g_log += line;
}

class ProxyClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        {
            std::lock_guard<std::mutex> lock(g_log_lock);
            // Cleared before the logger is installed, so a test sees only messages from its own
            // run. The inner scope releases the lock before the library is called, since
            // captureLog takes the same non-recursive mutex.
            g_log.clear();
        }
        MARVProxyInitLogger(captureLog);
    }
    // Replaces the callback with null after each test, so captureLog is registered only while a
    // fixture is active.
    void TearDown() override { MARVProxyInitLogger(nullptr); }

    // Returns a copy made under the lock, so callers can search it while further messages are
    // being appended.
    static std::string log() {
        std::lock_guard<std::mutex> lock(g_log_lock);
        return g_log;
    }

    // The proxy peers all run on the loopback address, so only the port varies. The cast narrows
    // an int port to the 16-bit field.
    static PROXY_SERVER_INFO server(int port) {
        PROXY_SERVER_INFO s;
        s.szProxyAddress = "127.0.0.1";
        s.ProxyPort = static_cast<uint16_t>(port);
        return s;
    }
    static PROXY_TARGET_INFO target(const std::string& host, int port) {
        PROXY_TARGET_INFO t;
        t.szTargetAddress = host;
        t.TargetPort = static_cast<uint16_t>(port);
        return t;
    }
    // The domain and workstation are fixed. The squid test relies on this domain, because it
    // searches the access log for it in upper case.
    static PROXY_AUTH_INFO auth(const std::string& user, const std::string& pass,
                                PROXY_AUTH_TYPE type = PROXY_AUTO_AUTH) {
        PROXY_AUTH_INFO a;
        a.szUserName = user;
        a.szUserPasswd = pass;
        a.szUserDomain = "Domain";
        a.szUserHost = "Workstation";
        a.AuthType = type;
        return a;
    }
};

// Reads exactly n bytes from a (non-blocking) socket, waiting up to ten seconds.
std::string readExactly(int fd, size_t n) {
    std::string out;
    // The ten seconds apply to each wait, so they begin again after every chunk. A timeout, error
    // or close ends the loop early and returns the shorter string, which makes the caller's
    // comparison fail and show what did arrive.
    while (out.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) {
            break;
        }
        char buf[256];
        // The request is capped at the bytes still missing, so anything beyond n stays in the
        // socket for a later read.
        ssize_t got = recv(fd, buf, std::min(sizeof(buf), n - out.size()), 0);
        if (got <= 0) {
            break;
        }
        out.append(buf, static_cast<size_t>(got));
    }
    return out;
}

// Sends text through the tunnel and expects the echo server to send it back.
void expectEcho(int sock, const std::string& text) {
    // MSG_NOSIGNAL turns a tunnel closed by the peer into a failed send instead of a SIGPIPE that
    // would end the test process. A failed ASSERT leaves only this helper, and the calling test
    // goes on.
    ASSERT_EQ(send(sock, text.data(), text.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(text.size()));
    EXPECT_EQ(readExactly(sock, text.size()), text);
}

// Builds the expected credentials from readable text, so tests can look for the encoded form in
// requests and in the log.
std::string base64(const std::string& s) {
    return Base64Encode(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// A CHALLENGE message in Base64 (40-byte form, no target information).
std::string challengeText() {
    std::string m(40, '\0');
    // Eight bytes from a seven-letter literal: the terminating zero is part of the signature.
    memcpy(&m[0], "NTLMSSP", 8);
    // The message type, 2 for a challenge. The three bytes after it stay zero from the fill above,
    // which completes the little-endian number.
    m[8] = 2;
    // The flags start at offset 20 in little-endian order, so these two bytes give 0x00008205.
    m[20] = 0x05;
    m[21] = static_cast<char>(0x82);
    // The eight-byte server challenge. It is fixed, so the scripted exchange sends the same
    // challenge each time.
    memcpy(&m[24], "\x01\x23\x45\x67\x89\xab\xcd\xef", 8);
    return base64(m);
}

// Only the status line with its line end. Users append their own headers and the blank line that
// closes the head.
const char* const kProxy407 = "HTTP/1.1 407 Proxy Authentication Required\r\n";

} // namespace

// ---- Scripted proxy: the mended behaviours -------------------------------------------------

TEST_F(ProxyClientTest, ControlCharactersInTargetAreRefusedBeforeSending) {
    // Reads and never answers. Whatever the client sends before closing is recorded by the proxy,
    // which is what the final loop inspects.
    ScriptedProxy proxy([](int, int fd, ScriptedProxy& p) { p.readRequest(fd); });
    // Five kinds of forbidden character: a line break that would start a new header, a lone
    // newline, a space that would split the request line, a tab, and the DEL byte.
    const char* targets[] = {"127.0.0.1\r\nX-Injected: 1", "example.test\n", "a b", "tab\there",
                             "del\x7f"};
    int n = 0;
    for (const char* t : targets) {
        SCOPED_TRACE(t);
        PROXY_SERVER_INFO s = server(proxy.port());
        PROXY_TARGET_INFO tg = target(t, 443);
        PROXY_AUTH_INFO a = auth("", "", PROXY_NO_AUTH);
        // The two levels report the refusal differently: opening the tunnel gives -2, while
        // building the request directly gives -6 and leaves the output string empty.
        EXPECT_EQ(MARVProxyTunnelOpen(&s, &tg, &a), -2);
        std::string request;
        EXPECT_EQ(MARVProxyClientConnectRequest(&tg, "", request), -6);
        EXPECT_TRUE(request.empty());
        ++n;
    }
    // The proxy saw connections but not one byte of a request.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The client can return before the proxy has recorded the connection, so the test waits for
    // all five entries, with a deadline to keep a failure from hanging.
    while (proxy.requests().size() < static_cast<size_t>(n) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_EQ(proxy.requests().size(), static_cast<size_t>(n));
    // An empty entry means a connection that closed without sending anything. The count checked
    // above keeps this loop from passing on an empty list.
    for (const std::string& r : proxy.requests()) {
        EXPECT_EQ(r, "");
    }
}

TEST_F(ProxyClientTest, HeaderNamesAndSchemesMatchInAnyCase) {
    // A 407 written in lower case, with a body announced by a lower-case length.
    ScriptedProxy proxy([](int index, int fd, ScriptedProxy& p) {
        std::string request = p.readRequest(fd);
        // index tells the connections apart. The first gets the 407 and is finished when the
        // handler returns, and the request with credentials is expected on a later connection.
        if (index == 0) {
            p.send(fd, std::string(kProxy407) + "proxy-authenticate: basic realm=\"x\"\r\n"
                                                "content-length: 5\r\n\r\nabcde");
            return;
        }
        if (request.find("Proxy-Authorization: Basic " + base64("user:secret")) !=
            std::string::npos) {
            // The head and the target's first bytes go out in a single send. A client that reads
            // ahead past the blank line would swallow "TARGET" and fail the read below.
            p.send(fd, "HTTP/1.1 200 Connection established\r\n\r\nTARGET");
        } else {
            // Wrong or missing credentials get a 403, so the tunnel fails to open instead of
            // succeeding by accident.
            p.send(fd, "HTTP/1.1 403 Forbidden\r\ncontent-length: 0\r\n\r\n");
        }
    });
    PROXY_SERVER_INFO s = server(proxy.port());
    PROXY_TARGET_INFO t = target("127.0.0.1", 9);
    PROXY_AUTH_INFO a = auth("user", "secret");
    // Starts as automatic, a value that differs from the expected result, so the later check
    // proves the call filled it in.
    PROXY_AUTH_TYPE chosen = PROXY_AUTO_AUTH;
    int sock = MARVProxyTunnelOpen(&s, &t, &a, &chosen);
    ASSERT_GE(sock, 0) << log();
    EXPECT_EQ(chosen, PROXY_BASIC_AUTH);
    // The bytes after the 200 answer are the target's and were left in the socket.
    EXPECT_EQ(readExactly(sock, 6), "TARGET");
    MARVProxyTunnelClose(sock);
}

TEST_F(ProxyClientTest, NtlmExchangeSkipsChallengeBodyByLength) {
    // The challenge answer carries a body; the AUTHENTICATE request must come on the same
    // connection and its answer must be read after the whole body.
    ScriptedProxy proxy([](int index, int fd, ScriptedProxy& p) {
        std::string r = p.readRequest(fd);
        // The first connection only announces NTLM. The authentication itself runs on the next
        // connection, where the code below reads two requests from the same socket.
        if (index == 0) {
            p.send(fd, std::string(kProxy407) +
                           "Proxy-Authenticate: NTLM\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        // The body is 6 + 3000 + 7 = 3013 bytes. If the client left part of it unread, it would
        // take those bytes for the status line of the next answer.
        std::string body = "<html>" + std::string(3000, 'x') + "</html>";
        p.send(fd, std::string(kProxy407) + "Proxy-Authenticate: NTLM " + challengeText() +
                       "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        // Read from the same fd because NTLM authenticates a connection, not a single request. A
        // client that reconnected here would leave this read without its message.
        std::string second = p.readRequest(fd);
        // Only an NTLM message with this beginning gets the 200. Otherwise the handler returns
        // without an answer and the tunnel cannot open.
        if (second.find("Proxy-Authorization: NTLM TlRMTVNTUAADAAAA") != std::string::npos) {
            p.send(fd, "HTTP/1.1 200 OK\r\n\r\nHELLO");
        }
    });
    PROXY_SERVER_INFO s = server(proxy.port());
    PROXY_TARGET_INFO t = target("127.0.0.1", 9);
    PROXY_AUTH_INFO a = auth("User", "Password");
    PROXY_AUTH_TYPE chosen = PROXY_AUTO_AUTH;
    int sock = MARVProxyTunnelOpen(&s, &t, &a, &chosen);
    ASSERT_GE(sock, 0) << log();
    EXPECT_EQ(chosen, PROXY_NTLMv2_AUTH);
    EXPECT_EQ(readExactly(sock, 5), "HELLO");
    MARVProxyTunnelClose(sock);
}

// One answer to a CONNECT without credentials, and what reading it gives.
struct AnswerCase {
    const char* name;
    std::string answer; // written, then the connection closes
    int result;         // of MARVProxyClientHandleHttpResponse with PROXY_NO_AUTH
    const char* after;  // bytes that must still be readable afterwards (200 only)
};

TEST_F(ProxyClientTest, AnswerFramingTable) {
    // The status line is over 1100 characters long. Its code is a valid 200, so the expected -1
    // can only come from the length of the line.
    std::string long_status = "HTTP/1.1 200 " + std::string(1100, 'x') + "\r\n\r\n";
    const AnswerCase cases[] = {
        // Tunnels
        {"HTTP/1.0 200 and bytes after", "HTTP/1.0 200 Connection established\r\n\r\nXYZ", 0,
         "XYZ"},
        {"200 with a length that is ignored", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nABC", 0,
         "ABC"},
        // 407: the body is skipped whole, however it is framed
        {"407 body by length", std::string(kProxy407) + "Content-Length: 4\r\n\r\nbody", -3, ""},
        {"407 body to the close",
         std::string(kProxy407) + "Connection: close\r\n\r\n" + std::string(20000, 'b'), -3, ""},
        {"407 HTTP/1.0 body to the close", "HTTP/1.0 407 Auth\r\n\r\nbody", -3, ""},
        {"407 chunked body",
         std::string(kProxy407) + "Transfer-Encoding: chunked\r\n\r\n4\r\nbody\r\n0\r\n\r\n", -3,
         ""},
        // A failed skip fails the attempt
        {"407 body shorter than its length",
         std::string(kProxy407) + "Content-Length: 100\r\n\r\nshort", -1, ""},
        {"407 malformed length", std::string(kProxy407) + "Content-Length: ten\r\n\r\n", -1, ""},
        {"407 broken chunk", std::string(kProxy407) + "Transfer-Encoding: chunked\r\n\r\nzz\r\n",
         -1, ""},
        // Missing or broken status
        {"closed without answer", "", -1, ""},
        {"not HTTP", "garbage\r\n\r\n", -1, ""},
        {"status without code", "HTTP/1.1\r\n\r\n", -1, ""},
        {"status line too long", long_status, -1, ""},
        {"head cut short", "HTTP/1.1 200 OK\r\nVia: x", -1, ""},
        // Other codes
        {"403", "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n", -5, ""},
    };
    // Each row gets its own proxy and connection, and drives the client one step at a time:
    // connect, build the request, send it, read the answer. This exposes the result of the answer
    // reader itself, which opening a tunnel would reduce to -2 in several of these cases.
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Capturing the row by reference works because the proxy is local to the loop body and is
        // gone before the next row begins.
        ScriptedProxy proxy([&c](int, int fd, ScriptedProxy& p) {
            p.readRequest(fd);
            // The connection closes after this send. For the rows without a length, that close is
            // what marks the end of the body.
            p.send(fd, c.answer);
        });
        int sock = MARVProxyConnect("127.0.0.1", static_cast<uint16_t>(proxy.port()));
        ASSERT_GE(sock, 0);
        PROXY_TARGET_INFO t = target("127.0.0.1", 9);
        std::string request;
        ASSERT_EQ(MARVProxyClientConnectRequest(&t, "", request), 0);
        ASSERT_EQ(
            MARVProxyClientPacketSend(sock, request.data(), request.size(), kProxyTimeoutTotal), 0);
        EXPECT_EQ(MARVProxyClientHandleHttpResponse(sock, PROXY_NO_AUTH, &t, nullptr), c.result);
        // Only a 200 leaves a usable tunnel. There the bytes after the head must be untouched,
        // even when the answer announced a Content-Length of 10, because they belong to the
        // target.
        if (c.result == 0) {
            EXPECT_EQ(readExactly(sock, strlen(c.after)), c.after);
        }
        MARVProxyTunnelClose(sock);
    }
}

TEST_F(ProxyClientTest, ConnectRequestLayout) {
    std::string request;
    PROXY_TARGET_INFO t = target("nas.example", 8443);
    // The extra header is inserted as given, so the caller must supply its own line end. The
    // builder then adds the blank line that closes the head.
    ASSERT_EQ(MARVProxyClientConnectRequest(&t, "Proxy-Authorization: Basic eDp5\r\n", request), 0);
    EXPECT_EQ(request, "CONNECT nas.example:8443 HTTP/1.1\r\nProxy-Connection: Keep-Alive\r\n"
                       "Host: nas.example:8443\r\nContent-Length: 0\r\n"
                       "Proxy-Authorization: Basic eDp5\r\n\r\n");
    PROXY_TARGET_INFO v6 = target("::1", 443);
    ASSERT_EQ(MARVProxyClientConnectRequest(&v6, "", request), 0);
    // rfind with position 0 tests for a prefix. The IPv6 address must be wrapped in brackets, or
    // its colons could not be told from the one before the port.
    EXPECT_EQ(request.rfind("CONNECT [::1]:443 HTTP/1.1\r\n", 0), 0u);
    PROXY_TARGET_INFO huge = target(std::string(9000, 'h'), 443);
    // An overlong host gives -1, a different code from the -6 for a host with forbidden
    // characters.
    EXPECT_EQ(MARVProxyClientConnectRequest(&huge, "", request), -1);
}

TEST_F(ProxyClientTest, CredentialsNeverGoToAProxyThatDidNotAsk) {
    ScriptedProxy proxy([](int, int fd, ScriptedProxy& p) {
        p.readRequest(fd);
        p.send(fd, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
    });
    PROXY_SERVER_INFO s = server(proxy.port());
    PROXY_TARGET_INFO t = target("127.0.0.1", 9);
    PROXY_AUTH_INFO a = auth("user", "secret");
    // Credentials are supplied with the automatic type, but the 403 does not ask for them. The
    // attempt must end there, with a single recorded request that carries no authorization header.
    EXPECT_EQ(MARVProxyTunnelOpen(&s, &t, &a), -2);
    std::vector<std::string> requests = proxy.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].find("Proxy-Authorization"), std::string::npos);
}

TEST_F(ProxyClientTest, EmptyUserNameTriesNoScheme) {
    ScriptedProxy proxy([](int, int fd, ScriptedProxy& p) {
        p.readRequest(fd);
        p.send(fd, std::string(kProxy407) +
                       "Proxy-Authenticate: Basic realm=x\r\nContent-Length: 0\r\n\r\n");
    });
    PROXY_SERVER_INFO s = server(proxy.port());
    PROXY_TARGET_INFO t = target("127.0.0.1", 9);
    PROXY_AUTH_INFO a = auth("", "secret");
    EXPECT_EQ(MARVProxyTunnelOpen(&s, &t, &a), -2);
    // One request means the client stopped after the 407, although Basic was offered and a
    // password was present. An empty user name rules out trying a scheme.
    EXPECT_EQ(proxy.requests().size(), 1u);
}

TEST_F(ProxyClientTest, StrongestOfferedSchemeFirstAndNeverBasicToNtlmProxy) {
    // The proxy offers NTLM and Basic but refuses every NTLM attempt.
    ScriptedProxy proxy([](int, int fd, ScriptedProxy& p) {
        // One read and the same refusal on every connection, so no NTLM attempt gets as far as a
        // challenge.
        p.readRequest(fd);
        p.send(fd, std::string(kProxy407) +
                       "Proxy-Authenticate: NTLM\r\nProxy-Authenticate: Basic realm=\"x\"\r\n"
                       "Content-Length: 0\r\n\r\n");
    });
    PROXY_SERVER_INFO s = server(proxy.port());
    PROXY_TARGET_INFO t = target("127.0.0.1", 9);
    PROXY_AUTH_INFO a = auth("user", "secret");
    EXPECT_EQ(MARVProxyTunnelOpen(&s, &t, &a), -2);
    std::vector<std::string> requests = proxy.requests();
    // Three connections: one without credentials, to learn what the proxy offers, then one for
    // each NTLM version.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].find("Proxy-Authorization"), std::string::npos);
    // NTLMv2 first, then NTLMv1, each on its own connection; Basic never.
    auto negotiateFlags = [](const std::string& request) -> uint32_t {
        std::string tag = "Proxy-Authorization: NTLM ";
        size_t at = request.find(tag);
        if (at == std::string::npos) {
            return 0;
        }
        std::string text =
            request.substr(at + tag.size(), request.find("\r\n", at) - at - tag.size());
        char raw[256];
        unsigned length = sizeof(raw);
        // length goes in as the size of raw and is then used as the decoded size. At least 16
        // bytes are needed, because the flags occupy bytes 12 to 15.
        if (!EncBase64Dec(text.data(), static_cast<unsigned>(text.size()), raw, &length) ||
            length < 16) {
            return 0;
        }
        uint32_t flags = 0;
        // The copy uses the host's byte order, so the comparison with the values below assumes a
        // little-endian machine.
        memcpy(&flags, raw + 12, 4);
        return flags;
    };
    // The two attempts are told apart by their flags. 0x00088205 belongs to the NTLMv2 attempt and
    // 0x00008201 to NTLMv1, so the order of these checks fixes the order of the attempts.
    EXPECT_EQ(negotiateFlags(requests[1]), 0x00088205u);
    EXPECT_EQ(negotiateFlags(requests[2]), 0x00008201u);
    for (const std::string& r : requests) {
        // Basic was on offer but would reveal the password in a reversible encoding, so it must
        // not appear even after both NTLM attempts have failed.
        EXPECT_EQ(r.find("Basic"), std::string::npos);
    }
}

TEST_F(ProxyClientTest, RefusedProxyFailsAtTheFirstWait) {
    int port = peer::PickFreePort(); // nothing listens there
    EXPECT_EQ(MARVProxyConnect("127.0.0.1", static_cast<uint16_t>(port)), -1);
    // The message ties the -1 to the connection step. The two calls below return the same code for
    // an empty host and for a name that does not resolve.
    EXPECT_NE(log().find("Error in connection()"), std::string::npos);
    EXPECT_EQ(MARVProxyConnect("", 80), -1);
    // Names ending in .invalid are reserved and never resolve, so this does not depend on the
    // network the test runs in.
    EXPECT_EQ(MARVProxyConnect("no-such-host.invalid", 80), -1);
}

TEST_F(ProxyClientTest, MissingArgumentsGiveMinusSix) {
    // Port 1 is only a placeholder: the calls below are expected to be refused for their
    // arguments, with -6 rather than the -2 of a failed tunnel.
    PROXY_SERVER_INFO s = server(1);
    PROXY_TARGET_INFO t = target("127.0.0.1", 9);
    PROXY_AUTH_INFO a = auth("", "");
    // Default-constructed, so the pointer is valid but the address is empty. Both a null pointer
    // and an empty structure must give -6.
    PROXY_SERVER_INFO empty_server;
    PROXY_TARGET_INFO empty_target;
    EXPECT_EQ(MARVProxyTunnelOpen(nullptr, &t, &a), -6);
    EXPECT_EQ(MARVProxyTunnelOpen(&s, nullptr, &a), -6);
    EXPECT_EQ(MARVProxyTunnelOpen(&s, &t, nullptr), -6);
    EXPECT_EQ(MARVProxyTunnelOpen(&empty_server, &t, &a), -6);
    EXPECT_EQ(MARVProxyTunnelOpen(&s, &empty_target, &a), -6);
    MARV_PROXY_AUTH_DATA c;
    EXPECT_EQ(auth_parameter_valid_check(&c, &t), -6); // empty user name
    // Only the user name is added before the check passes, so a password is not required for the
    // parameters to count as valid.
    c.szUserName = "u";
    EXPECT_EQ(auth_parameter_valid_check(&c, &t), 0);
    EXPECT_EQ(auth_parameter_valid_check(&c, &empty_target), -6);
}

TEST_F(ProxyClientTest, ReadOneLineStopsAtNewlineAndAtTheBufferEnd) {
    int fds[2];
    // A socket pair stands in for the proxy connection, so the line reader can be tested with
    // exact bytes and no proxy at all.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::string data = "first\nsecond-line-is-long\nrest";
    ASSERT_EQ(write(fds[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
    char buf[64];
    // The result counts the newline: "first" and its newline make 6. The second line must stay in
    // the socket for the next call.
    EXPECT_EQ(MARVProxyClientReadOneLine(fds[0], buf, sizeof(buf), kProxyTimeoutTotal), 6);
    EXPECT_STREQ(buf, "first\n");
    // A buffer of 8 holds seven characters and the terminating zero. The line is longer, so the
    // result is -8 and "second-" is kept.
    EXPECT_EQ(MARVProxyClientReadOneLine(fds[0], buf, 8, kProxyTimeoutTotal), -8);
    EXPECT_STREQ(buf, "second-");
    // Reading resumes exactly where the full buffer stopped. "line-is-long" is 12 characters, 13
    // with the newline, so nothing was lost in between.
    EXPECT_EQ(MARVProxyClientReadOneLine(fds[0], buf, sizeof(buf), kProxyTimeoutTotal), 13);
    EXPECT_STREQ(buf, "line-is-long\n");
    // Closing the writing end lets the next read meet the end of the stream after "rest" instead
    // of waiting for the timeout.
    close(fds[1]);
    // "rest" has no newline and the peer closed: a failure, with the bytes kept in buf.
    EXPECT_EQ(MARVProxyClientReadOneLine(fds[0], buf, sizeof(buf), kProxyTimeoutTotal), -1);
    close(fds[0]);
}

// ---- Real proxies ---------------------------------------------------------------------------

TEST_F(ProxyClientTest, TinyproxyWithoutAuthenticationCarriesBytes) {
    // Declared before the proxy so that it is destroyed after it: the directory handed to the
    // proxy stays in place for as long as the proxy object lives.
    TempDir dir;
    peer::Tinyproxy proxy(dir.path());
    peer::EchoServer echo;
    PROXY_SERVER_INFO s = server(proxy.port());
    PROXY_TARGET_INFO t = target("127.0.0.1", echo.port());
    // An empty user name still connects through a proxy that needs no authentication.
    PROXY_AUTH_INFO a = auth("", "");
    PROXY_AUTH_TYPE chosen = PROXY_AUTO_AUTH;
    int sock = MARVProxyTunnelOpen(&s, &t, &a, &chosen);
    ASSERT_GE(sock, 0) << log();
    // The variable started as automatic, so this shows that the client reports the method that
    // worked, even when that is no authentication.
    EXPECT_EQ(chosen, PROXY_NO_AUTH);
    expectEcho(sock, "hello through tinyproxy");
    MARVProxyTunnelClose(sock);
}

TEST_F(ProxyClientTest, TinyproxyBasicGoodAndBadCredentials) {
    TempDir dir;
    // Passing a user and password makes this proxy demand Basic. The test above leaves them out to
    // get an open proxy.
    peer::Tinyproxy proxy(dir.path(), "alice", "s3cret-pass");
    peer::EchoServer echo;
    PROXY_SERVER_INFO s = server(proxy.port());
    PROXY_TARGET_INFO t = target("127.0.0.1", echo.port());

    PROXY_AUTH_INFO good = auth("alice", "s3cret-pass");
    PROXY_AUTH_TYPE chosen = PROXY_AUTO_AUTH;
    int sock = MARVProxyTunnelOpen(&s, &t, &good, &chosen);
    ASSERT_GE(sock, 0) << log();
    EXPECT_EQ(chosen, PROXY_BASIC_AUTH);
    expectEcho(sock, "basic works");
    MARVProxyTunnelClose(sock);

    // Names Basic outright instead of leaving the choice automatic. The chosen-type argument is
    // left out too, as it is optional.
    PROXY_AUTH_INFO direct = auth("alice", "s3cret-pass", PROXY_BASIC_AUTH);
    sock = MARVProxyTunnelOpen(&s, &t, &direct);
    ASSERT_GE(sock, 0) << log();
    MARVProxyTunnelClose(sock);

    PROXY_AUTH_INFO bad = auth("alice", "wrong-pass");
    EXPECT_EQ(MARVProxyTunnelOpen(&s, &t, &bad), -2);
    PROXY_AUTH_INFO none = auth("", "", PROXY_NO_AUTH);
    // Sending no credentials ends in the same -2 as a wrong password, so the result alone does not
    // tell the two apart.
    EXPECT_EQ(MARVProxyTunnelOpen(&s, &t, &none), -2);

    // Neither the password nor the Basic credentials ever reach the log.
    std::string text = log();
    EXPECT_EQ(text.find("s3cret-pass"), std::string::npos);
    EXPECT_EQ(text.find("wrong-pass"), std::string::npos);
    // The encoded pair is searched as well, because Base64 is easily reversed and would give the
    // password away as surely as plain text.
    EXPECT_EQ(text.find(base64("alice:s3cret-pass")), std::string::npos);
    // Proves that messages were really captured. Without it, the three absence checks above would
    // also pass on an empty log.
    EXPECT_NE(text.find("Response code = 407"), std::string::npos);
}

TEST_F(ProxyClientTest, SquidNtlmV1V2AndAutomaticChoice) {
    TempDir dir;
    peer::Squid proxy(dir.path());
    peer::EchoServer echo;
    PROXY_SERVER_INFO s = server(proxy.port());
    PROXY_TARGET_INFO t = target("127.0.0.1", echo.port());
    struct Case {
        PROXY_AUTH_TYPE type;
        PROXY_AUTH_TYPE expected;
    } cases[] = {
        {PROXY_NTLM_AUTH, PROXY_NTLM_AUTH},
        {PROXY_NTLMv2_AUTH, PROXY_NTLMv2_AUTH},
        {PROXY_AUTO_AUTH, PROXY_NTLMv2_AUTH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        PROXY_AUTH_INFO a = auth("Bob", "ntlm-Pa55word", c.type);
        PROXY_AUTH_TYPE chosen = PROXY_AUTO_AUTH;
        int sock = MARVProxyTunnelOpen(&s, &t, &a, &chosen);
        ASSERT_GE(sock, 0) << log();
        EXPECT_EQ(chosen, c.expected);
        expectEcho(sock, "through squid with NTLM");
        MARVProxyTunnelClose(sock);
    }
    // Basic and no authentication are refused by this proxy.
    PROXY_AUTH_INFO basic = auth("Bob", "ntlm-Pa55word", PROXY_BASIC_AUTH);
    // Naming Basic explicitly does not make it succeed here. This attempt opens no tunnel, so the
    // access log count below must stay at three.
    EXPECT_EQ(MARVProxyTunnelOpen(&s, &t, &basic), -2);
    // squid read the domain and user out of our AUTHENTICATE messages (it logs the user in
    // lower case, each tunnel once it has ended).
    auto tunnels = [&proxy] {
        std::string text = proxy.accessLog();
        size_t count = 0;
        // The literal stands for DOMAIN, two backslashes and bob, since the log writes the
        // backslash doubled. Searching on from at + 1 moves past the last match, so each entry is
        // counted once.
        for (size_t at = text.find("DOMAIN\\\\bob"); at != std::string::npos;
             at = text.find("DOMAIN\\\\bob", at + 1)) {
            ++count;
        }
        return count;
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Closing a tunnel and seeing its log entry are not simultaneous, so the log is read again
    // every 50 ms for up to ten seconds.
    while (tunnels() < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Exactly three entries, one for each row of the table. On failure the whole access log is
    // printed to show what the proxy recorded.
    EXPECT_EQ(tunnels(), 3u) << proxy.accessLog();
    EXPECT_EQ(log().find("ntlm-Pa55word"), std::string::npos);
}
