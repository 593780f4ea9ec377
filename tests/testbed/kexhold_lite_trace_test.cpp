// The storage-server stand-in's request trace (--trace FILE): one line per request with its
// action, command byte, channel mode and bytes each way, so a test can prove what went in clear.
#include "core/error_codes.h"
#include "daemon/object_peer.h"
#include "support/kexhold_lite.h"
#include "support/temp_dir.h"
#include "wire/channel.h"
#include "wire/packet_header.h"
#include "wire/requests/request_client.h"
#include "wire/requests/request_envelope.h"
#include "wire/requests/ui_requests.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using testsupport::KexholdLite;

struct TraceLine {
    std::string action;
    int cmd = 0;
    std::string mode;
    uint64_t in = 0;
    uint64_t out = 0;
    // Monotonic milliseconds: header in, request read whole, reply sent (-1 when missing).
    double t0 = -1;
    double tread = -1;
    double t1 = -1;
    double cpu = -1;
};

std::vector<std::string> lines(const std::string& path) {
    std::istringstream text(testsupport::ReadBytes(path));
    std::vector<std::string> out;
    for (std::string line; std::getline(text, line);) {
        out.push_back(line);
    }
    return out;
}

// "<action> <cmd> <mode> in=<n> out=<n>"; a field left empty when the line does not parse.
TraceLine parse(const std::string& line) {
    TraceLine t;
    std::istringstream in(line);
    std::string bytes_in;
    std::string bytes_out;
    in >> t.action >> t.cmd >> t.mode >> bytes_in >> bytes_out;
    if (bytes_in.rfind("in=", 0) == 0 && bytes_out.rfind("out=", 0) == 0) {
        t.in = std::stoull(bytes_in.substr(3));
        t.out = std::stoull(bytes_out.substr(4));
    }
    for (std::string word; in >> word;) {
        const size_t eq = word.find('=');
        const std::string key = word.substr(0, eq);
        double* field = key == "t0"      ? &t.t0
                        : key == "tread" ? &t.tread
                        : key == "t1"    ? &t.t1
                        : key == "cpu"   ? &t.cpu
                                         : nullptr;
        if (field != nullptr && eq != std::string::npos) {
            *field = std::stod(word.substr(eq + 1));
        }
    }
    return t;
}

TEST(KexholdLiteTraceTest, OneLinePerRequestWithItsModeAndBytes) {
    TempDir dir;
    const std::string trace = dir.file("trace.txt");
    const std::string root = dir.file("server");
    testsupport::WriteShareFile(root, "docs", "notes.txt", "some text");
    KexholdLite server(root, {"--account", "alice:pw-a", "--share", "1:docs", "--grant",
                              "1:alice:read-write", "--trace", trace, "--cut", "resume_download:10",
                              "--stall", "encrypt_channel:1"});
    Channel ch(Channel::kDefaultCapacity);
    ASSERT_EQ(ProtoConnect(ch, "127.0.0.1", server.port()), 0);
    ustring session;
    PObject reply;
    ASSERT_EQ(ProtoAuth2(ch, "alice", "pw-a", "laptop", 1, session, reply), 0);
    SSLServiceReq upgrade;
    ASSERT_EQ(ProtoWriteSSLServiceRequest2(ch, upgrade), 0);
    ch.SetAllowUntrust(true); // the stand-in's own self-signed certificate
    ASSERT_EQ(ch.ConvertToSSLChannel(false), ERR_OK);

    PObject token;
    InitRequest(token, "resume_get_token");
    token["session"] = session;
    token["view_id"] = 1;
    ASSERT_EQ(RunProtocol(ch, SCMD_RESUME_TRANSFER, token, reply), ERR_OK);
    PObject token_reply;
    ASSERT_EQ(RunProtocol(ch, SCMD_RESUME_TRANSFER, token, token_reply), ERR_OK);
    // An action named by a client is outside text: it must not break the line.
    PObject hostile;
    InitRequest(hostile, "two\nlines");
    ASSERT_EQ(RunProtocol(ch, SCMD_RESUME_TRANSFER, hostile, reply), ERR_OK);
    EXPECT_EQ(reply["error"]["code"].asUInt64(), uint64_t{SPROTO_ERR_ERR});
    PObject download;
    InitRequest(download, "resume_download");
    download["session"] = session;
    download["view_id"] = 1;
    download["path"] = "/notes.txt";
    download["target_sync_id"] = uint64_t{0x7FFFFFFFFFFFFFFF};
    download["_resume_token"] = token_reply["resume_token"].asString();
    EXPECT_EQ(RunProtocol(ch, SCMD_RESUME_TRANSFER, download, reply), ERR_IO);

    // The cut request is traced once its connection ends.
    ASSERT_TRUE(waitFor([&] { return lines(trace).size() >= 6; }, 20000)) << lines(trace).size();
    const std::vector<std::string> got = lines(trace);
    ASSERT_EQ(got.size(), 6u) << testsupport::ReadBytes(trace);
    const struct {
        const char* action;
        int cmd;
        const char* mode;
    } expected[] = {{"auth", SCMD_AUTH_2, "clear"},
                    {"encrypt_channel", SCMD_REQUEST_SSL_2, "clear"},
                    {"resume_get_token", SCMD_RESUME_TRANSFER, "tls"},
                    {"resume_get_token", SCMD_RESUME_TRANSFER, "tls"},
                    {"two\\nlines", SCMD_RESUME_TRANSFER, "tls"},
                    {"resume_download", SCMD_RESUME_TRANSFER, "tls"}};
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(got[i]);
        const TraceLine t = parse(got[i]);
        EXPECT_EQ(t.action, expected[i].action);
        EXPECT_EQ(t.cmd, expected[i].cmd);
        EXPECT_EQ(t.mode, expected[i].mode);
        EXPECT_GT(t.in, 5u) << "a header and a request object";
        EXPECT_GT(t.out, 0u);
        // Each request's times follow its course, and requests on one connection follow one
        // another.
        EXPECT_GT(t.t0, 0);
        EXPECT_LE(t.t0, t.tread);
        EXPECT_LE(t.tread, t.t1);
        EXPECT_GE(t.cpu, 0);
        if (i > 0) {
            EXPECT_GE(t.t0, parse(got[i - 1]).t1);
        }
    }
    // Bytes are the request's and the reply's own: equal requests count equal, and a reply cut
    // after 10 bytes counts 10.
    EXPECT_EQ(parse(got[2]).in, parse(got[3]).in);
    EXPECT_EQ(parse(got[2]).out, parse(got[3]).out);
    EXPECT_EQ(parse(got[5]).out, 10u);
    // The stall comes after the request is read: it shows as the stand-in's own time.
    const TraceLine stalled = parse(got[1]);
    EXPECT_GE(stalled.t1 - stalled.tread, 1000.0);
    EXPECT_LT(stalled.tread - stalled.t0, 1000.0);
    EXPECT_LT(stalled.cpu, 1000.0) << "a stall waits, it does not work";
}

TEST(KexholdLiteTraceTest, AnUnwritableTraceStopsTheStart) {
    TempDir dir;
    EXPECT_THROW(KexholdLite(dir.file("state"), {"--trace", dir.file("no/such/folder/trace")}),
                 std::runtime_error);
    EXPECT_THROW(KexholdLite(dir.file("state2"), {"--trace", ""}), std::runtime_error);
}

} // namespace
