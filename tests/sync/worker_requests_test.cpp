// The worker's server requests against the storage-server stand-in run as a process (its
// --trace file shows every request with its command and whether it came in clear or over TLS):
// keep-alives, the "connect" replies, TLS first, cuts, stalls with the abort flag, endless
// keep-alives, resumed downloads and refused tokens; a small scripted server for replies the
// stand-in never gives (no "alive", a payload where none belongs); the stream result mapping
// and the clean-up of cached payloads.
#include "sync/worker.h"

#include "core/error_codes.h"
#include "daemon/connection_manager.h"
#include "support/kexhold_lite.h"
#include "support/loopback_peer.h"
#include "support/request_limits.h"
#include "support/stand_in_client.h"
#include "support/temp_dir.h"
#include "support/wire_bytes.h"
#include "wire/channel.h"
#include "wire/packet_header.h"
#include "wire/pstream.h"
#include "wire/requests/request_client.h"
#include "wire/requests/request_envelope.h"
#include "wire/requests/ui_requests.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::KexholdLite;
namespace fs = std::filesystem;

constexpr uint64_t kMaxSyncId = 0x7FFFFFFFFFFFFFFFull;
constexpr uint64_t kViewId = 1;
const std::string kContent = "the server's copy of the notes";

// How the worker's connection reaches the server.
struct Route {
    bool use_ssl = false;
    bool allow_untrust = false;
    std::string server_name = "127.0.0.1";
};

using testsupport::ScopedCaPath;

// A worker holding an event of /notes.txt of session 5 (connection 3, view 1), its context
// filled as the loop would fill it.
std::unique_ptr<Worker> makeWorker(const std::string& local, int port, const ustring& session,
                                   const Route& route) {
    auto w = std::make_unique<Worker>(nullptr, nullptr);
    Worker::EventContext& c = w->context;
    c.root_entry.sess_id = 5;
    c.root_entry.conn_id = 3;
    c.root_entry.view_id = kViewId;
    c.root_entry.local_path = ustring(local);
    c.root_entry.config_path = ustring(local + "-conf");
    c.current_event.m_sess_id = 5;
    c.current_event.m_path = "/notes.txt";
    c.setPaths();
    fs::create_directories(c.working_directory.str());
    ConnectionInfo info;
    info.conn_id = 3;
    info.server_ip = "127.0.0.1";
    info.server_port = port;
    info.server_name = ustring(route.server_name);
    info.session = session;
    info.use_ssl = route.use_ssl;
    info.ssl_allow_untrust = route.allow_untrust;
    c.connection = Connection(info, nullptr, nullptr);
    return w;
}

PObject downloadRequest(const ustring& session) {
    PObject r;
    InitRequest(r, "resume_download");
    r["session"] = session;
    r["view_id"] = kViewId;
    r["path"] = "/notes.txt";
    r["target_sync_id"] = kMaxSyncId;
    r["file"]["offset"] = 0;
    return r;
}

// A file of the given content; its path.
std::string writeFile(const std::string& path, const std::string& content = "x") {
    testsupport::WriteBytes(path, content);
    return path;
}

PObject withPayload(const char* key, const std::string& path) {
    PObject o;
    PObject::binary_type data;
    data.offset = 0;
    data.length = 1;
    data.path = ustring(path);
    o[key]["data"] = data;
    return o;
}

class WorkerRequestsTest : public ::testing::Test {
protected:
    // Starts the stand-in (share "docs" with notes.txt, user alice) with the further options
    // and logs alice in; a running stand-in is replaced.
    void start(const std::vector<std::string>& options = {}) {
        server.reset();
        root = dir.file("server");
        testsupport::WriteShareFile(root, "docs", "notes.txt", kContent);
        server = std::make_unique<KexholdLite>(root,
                                               testsupport::AliceDocsOptions(tracePath(), options));
        PObject reply;
        ASSERT_EQ(
            testsupport::StandInLogIn(server->port(), "alice", "pw-a", kViewId, session, reply), 0);
        ASSERT_FALSE(session.empty()) << reply.toString().c_str();
        // The log-in's own line must be in before later lines are counted.
        ASSERT_TRUE(trace_.waitFor(trace_.mark() + 1)) << trace_.text();
        trace_.setMark(trace_.all().size());
    }

    std::unique_ptr<Worker> worker(const Route& route = {}) {
        return makeWorker(dir.file("local"), server->port(), session, route);
    }

    std::string tracePath() const { return dir.file("trace"); }
    // The lines since the last mark as "<action> <command> <tls|clear>" (waiting for at least
    // `expected` of them), then a new mark.
    std::vector<std::string> newLines(size_t expected) {
        bool complete = false;
        std::vector<std::string> out;
        for (const testsupport::TraceEntry& e : trace_.next(expected, &complete)) {
            out.push_back(e.what() + " " + e.mode);
        }
        EXPECT_TRUE(complete) << trace_.text();
        return out;
    }

    TempDir dir;
    std::string root;
    std::unique_ptr<KexholdLite> server;
    ustring session;
    testsupport::TraceFollower trace_{tracePath()};
};

using Lines = std::vector<std::string>;

// Both keep-alives of each reply are read past; the reply that follows is the answer, with
// the file in the working folder; the channel then serves the next download without a new
// "connect". Logged requests never show the log-in session.
TEST_F(WorkerRequestsTest, KeepAlivesAreReadPastAndTheChannelIsReused) {
    start({"--keepalive", "resume_get_token:2", "--keepalive", "resume_download:2"});
    wirebytes::LogCapture log({"worker_debug"});
    auto w = worker();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        PObject request = downloadRequest(session);
        PObject reply;
        ASSERT_EQ(w->ProtoDownload(true, request, reply), ERR_OK);
        EXPECT_FALSE(reply.hasMember("type")) << reply.toString().c_str();
        EXPECT_FALSE(reply.hasMember("error")) << reply.toString().c_str();
        const std::string file = reply["file"]["data"].asBinary().path.str();
        EXPECT_EQ(file.rfind(w->GetWorkingDirectory().str() + "/", 0), 0u) << file;
        EXPECT_EQ(testsupport::ReadBytes(file), kContent);
    }
    EXPECT_TRUE(w->context.connection.isConnected2());
    EXPECT_EQ(newLines(5), (Lines{"connect 14 clear", "resume_get_token 27 clear",
                                  "resume_download 27 clear", "resume_get_token 27 clear",
                                  "resume_download 27 clear"}));

    const std::string text = log.text();
    size_t keep_alives = 0;
    for (size_t at = text.find("get keepalive message"); at != std::string::npos;
         at = text.find("get keepalive message", at + 1)) {
        ++keep_alives;
    }
    EXPECT_EQ(keep_alives, 8u) << text;
    EXPECT_NE(text.find("RunProtocol <<< "), std::string::npos) << text;
    EXPECT_EQ(text.find(session.str()), std::string::npos) << "session logged in clear";
}

// What the reply to "connect" makes of the channel: used (with the server's build, or 2402
// when it names none), or closed with the refusal's code; an error code that the worker's
// mapping reads as success (1) is still a refusal.
TEST_F(WorkerRequestsTest, ConnectReplies) {
    const struct {
        const char* name;
        std::vector<std::string> options;
        int result;
        const char* logged;
        bool connected;
        Lines lines;
    } cases[] = {
        {"server named", {}, ERR_OK, "Connect with Orvanta server build 4242", true,
         {"connect 14 clear", "resume_get_token 27 clear", "resume_download 27 clear"}},
        {"no server member", {"--connect-without-server", "1"}, ERR_OK,
         "Connect with Orvanta server build 2402", true,
         {"connect 14 clear", "resume_get_token 27 clear", "resume_download 27 clear"}},
        {"alive 0", {"--alive", "0"}, ERR_IO, "connection refused by server", false,
         {"connect 14 clear"}},
        {"session refused", {"--fail", "connect:0x2001"}, ERR_AUTH, "request channel: ", false,
         {"connect 14 clear"}},
        {"error code 1", {"--fail", "connect:1"}, ERR_SERVER, "request channel: ", false,
         {"connect 14 clear"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.options);
        wirebytes::LogCapture log({"worker_debug"});
        auto w = worker();
        PObject request = downloadRequest(session);
        PObject reply;
        EXPECT_EQ(w->ProtoDownload(true, request, reply), c.result);
        EXPECT_NE(log.text().find(c.logged), std::string::npos) << log.text();
        EXPECT_EQ(w->context.connection.isConnected2(), c.connected);
        EXPECT_EQ(newLines(c.lines.size()), c.lines);
        if (c.result == ERR_OK) {
            EXPECT_EQ(testsupport::ReadBytes(reply["file"]["data"].asBinary().path.str()),
                      kContent);
        }
    }
}

// With use_ssl the channel turns into TLS before "connect": the session never travels in
// clear. A certificate that fails the check ends it with -24 before anything else is sent,
// and so does a refused upgrade (-2).
TEST_F(WorkerRequestsTest, TlsComesFirst) {
    const Lines full = {"encrypt_channel 22 clear", "connect 14 tls", "resume_get_token 27 tls",
                        "resume_download 27 tls"};
    const Lines upgrade_only = {"encrypt_channel 22 clear"};
    const struct {
        const char* name;
        std::vector<std::string> options;
        bool allow_untrust;
        bool trust_server_cert;
        const char* server_name;
        int result;
        Lines lines;
    } cases[] = {
        {"self-signed, untrusted allowed", {}, true, false, "127.0.0.1", ERR_OK, full},
        {"self-signed, checked", {}, false, false, "127.0.0.1", ERR_SSL_VERIFY_FAIL, upgrade_only},
        {"trusted, name with port", {}, false, true, "127.0.0.1:8443", ERR_OK, full},
        {"trusted, another name", {}, false, true, "elsewhere.example", ERR_SSL_VERIFY_FAIL,
         upgrade_only},
        {"upgrade refused", {"--fail", "encrypt_channel:2"}, true, false, "127.0.0.1", ERR_IO,
         upgrade_only},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.options);
        const ScopedCaPath ca(c.trust_server_cert ? root + "/tls/cert.pem" : "");
        Route route;
        route.use_ssl = true;
        route.allow_untrust = c.allow_untrust;
        route.server_name = c.server_name;
        auto w = worker(route);
        PObject request = downloadRequest(session);
        PObject reply;
        EXPECT_EQ(w->ProtoDownload(true, request, reply), c.result);
        EXPECT_EQ(w->context.connection.isConnected2(), c.result == ERR_OK);
        EXPECT_EQ(newLines(c.lines.size()), c.lines);
        if (c.result == ERR_OK) {
            EXPECT_EQ(testsupport::ReadBytes(reply["file"]["data"].asBinary().path.str()),
                      kContent);
        }
    }
}

// A reply cut short is an I/O error that keeps the cached transfer for a resume; the channel
// is closed so that the next request logs in again.
TEST_F(WorkerRequestsTest, CutReplyKeepsTheCachedTransfer) {
    start({"--cut", "resume_download:40"});
    auto w = worker();
    const std::string partial = writeFile(w->GetWorkingDirectory().str() + "/partial");
    PObject request = downloadRequest(session);
    w->cached_request = request;
    w->cached_response = withPayload("file", partial);
    PObject reply;
    EXPECT_EQ(w->ProtoDownload(true, request, reply), ERR_IO);
    EXPECT_FALSE(w->context.connection.isConnected2());
    EXPECT_TRUE(fs::exists(partial));
    EXPECT_FALSE(w->cached_response.isNull());
    ASSERT_TRUE(w->cached_request.hasMember("_resume_token"));
    EXPECT_EQ(w->cached_request["_resume_token"].asString(),
              request["_resume_token"].asString());
    EXPECT_EQ(newLines(3), (Lines{"connect 14 clear", "resume_get_token 27 clear",
                                  "resume_download 27 clear"}));
}

// The abort flag ends a wait for a stalled reply within a slice of the channel, for a download
// and for an upload alike: paused, the transfer is kept for a resume (-21); otherwise it is
// interrupted (-1) and the cached payloads go.
TEST_F(WorkerRequestsTest, AbortEndsAStalledWait) {
    const struct {
        const char* name;
        const char* stalled;
        bool paused;
        int result;
        bool cache_kept;
    } cases[] = {
        {"download, paused", "resume_download", true, ERR_CH_CONNECTION_ABORT, true},
        {"download, running", "resume_download", false, ERR_INT, false},
        {"upload, running", "resume_upload", false, ERR_INT, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start({"--stall", std::string(c.stalled) + ":120"});
        auto w = worker();
        w->SetState(c.paused ? Task::PAUSE : Task::RUN);
        const std::string partial = writeFile(w->GetWorkingDirectory().str() + "/partial");
        w->cached_response = withPayload("file", partial);
        const bool upload = std::string(c.stalled) == "resume_upload";

        int rc = 1;
        std::thread runner([&] {
            PObject reply;
            if (upload) {
                // The upload's own exchange on a channel the worker connected.
                Channel ch(Channel::kDefaultCapacity);
                rc = w->RequestChannel(ch);
                if (rc == ERR_OK) {
                    PObject request;
                    InitRequest(request, "resume_upload");
                    request["session"] = session;
                    request["view_id"] = kViewId;
                    rc = w->RunProtocol(ch, SCMD_RESUME_TRANSFER, request, reply);
                }
            } else {
                PObject request = downloadRequest(session);
                rc = w->ProtoDownload(true, request, reply);
            }
        });
        ASSERT_TRUE(server->waitForLine(std::string("stall ") + c.stalled));
        const auto raised = std::chrono::steady_clock::now();
        ASSERT_EQ(w->SetAbort(true), 0);
        runner.join();
        const auto waited = std::chrono::steady_clock::now() - raised;
        EXPECT_EQ(rc, c.result);
        // Far below the stall: the flag ended the wait, not the server.
        EXPECT_LT(waited, std::chrono::seconds(10));
        EXPECT_FALSE(w->isAborted()) << "the flag is consumed by the mapping";
        EXPECT_EQ(fs::exists(partial), c.cache_kept);
        EXPECT_EQ(w->cached_response.isNull(), !c.cache_kept);
        EXPECT_FALSE(w->context.connection.isConnected2());
    }
}

// A server that only ever sends keep-alives holds no request past its overall deadline: the
// token request (whose channel has the deadline) and the download (a bulk transfer, whose
// channel has none) both end with -2 and a closed channel.
TEST_F(WorkerRequestsTest, EndlessKeepAlivesEndAtTheDeadline) {
    RequestLimits limits = GetRequestLimits();
    limits.deadline = std::chrono::seconds(1);
    const testsupport::ScopedRequestLimits scoped(limits);
    for (const char* action : {"resume_get_token", "resume_download"}) {
        SCOPED_TRACE(action);
        start({"--keepalive", std::string(action) + ":4294967295", "--keepalive-gap-ms", "50"});
        auto w = worker();
        PObject request = downloadRequest(session);
        PObject reply;
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(w->ProtoDownload(true, request, reply), ERR_IO);
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30));
        EXPECT_FALSE(w->context.connection.isConnected2());
    }
}

// A request that carries its token already (a resumed job) goes out alone; the token the
// first attempt got is kept in the cached request for such a resume.
TEST_F(WorkerRequestsTest, ResumedDownloadSendsNoTokenRequest) {
    start();
    auto w = worker();
    PObject request = downloadRequest(session);
    PObject reply;
    ASSERT_EQ(w->ProtoDownload(true, request, reply), ERR_OK);
    ASSERT_TRUE(request.hasMember("_resume_token"));
    EXPECT_EQ(w->cached_request["_resume_token"].asString(), request["_resume_token"].asString());
    EXPECT_EQ(newLines(3), (Lines{"connect 14 clear", "resume_get_token 27 clear",
                                  "resume_download 27 clear"}));

    PObject again;
    ASSERT_EQ(w->ProtoDownload(true, request, again), ERR_OK);
    EXPECT_FALSE(again.hasMember("error")) << again.toString().c_str();
    EXPECT_EQ(testsupport::ReadBytes(again["file"]["data"].asBinary().path.str()), kContent);
    EXPECT_EQ(newLines(1), (Lines{"resume_download 27 clear"}));
}

// A refused token request is the download's answer: nothing is downloaded, the result is 0
// and the caller reads the refusal.
TEST_F(WorkerRequestsTest, RefusedTokenIsTheCallersReply) {
    start({"--fail", "resume_get_token:0xB001"});
    auto w = worker();
    PObject request = downloadRequest(session);
    PObject reply;
    ASSERT_EQ(w->ProtoDownload(true, request, reply), ERR_OK);
    EXPECT_EQ(reply["error"]["code"].asUInt32(), 0xB001u) << reply.toString().c_str();
    EXPECT_FALSE(request.hasMember("_resume_token"));
    EXPECT_TRUE(fs::is_empty(w->GetWorkingDirectory().str()));
    EXPECT_EQ(newLines(2), (Lines{"connect 14 clear", "resume_get_token 27 clear"}));
}

// ---------------------------------------------------------------------------------------------
// A scripted server: answers each request on one connection with the next reply of its script
// (the first is the reply to "connect") and records the command bytes and actions it got.
class ScriptedServer {
public:
    explicit ScriptedServer(std::vector<PObject> replies) : m_replies(std::move(replies)) {
        m_thread = std::thread([this] { serve(); });
    }
    ~ScriptedServer() {
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int port() const { return m_listener.port(); }
    // What it received, as "<action> <command>"; read once the worker is done.
    std::vector<std::string> received() {
        if (m_thread.joinable()) {
            m_thread.join();
        }
        return m_received;
    }

private:
    void serve() {
        testsupport::UniqueFd fd = m_listener.accept();
        Channel ch(Channel::kDefaultCapacity);
        if (!fd.valid() || ch.Open(fd.release(), true) != 0) {
            return;
        }
        PStream stream;
        for (PObject& reply : m_replies) {
            uint16_t len = 0;
            uint8_t cmd = 0;
            uint8_t version = 0;
            PObject request;
            if (ProtoReadHeader(ch, len, cmd, version) != 0 ||
                stream.Recv(ch, request) != PStream::ERR_OK) {
                return;
            }
            m_received.push_back(request["action"].asString().str() + " " +
                                 std::to_string(int{cmd}));
            if (stream.Send(ch, reply) != PStream::ERR_OK) {
                return;
            }
        }
        // Waits for the client to close.
        uint8_t byte = 0;
        (void)ch.ReadByte(&byte);
    }

    testsupport::LoopbackListener m_listener;
    std::vector<PObject> m_replies;
    std::vector<std::string> m_received;
    std::thread m_thread;
};

PObject aliveReply(uint32_t alive) {
    PObject r;
    r["alive"] = alive;
    return r;
}

// The removal's reply decides the channel's life: "alive" keeps it, none closes it. A reply
// that brings a payload where none belongs fails before a byte of it is stored.
TEST(WorkerScriptedServerTest, RemovalReplies) {
    TempDir dir;
    const std::string body = writeFile(dir.file("body"), "planted bytes");
    PObject with_payload = aliveReply(300);
    PObject::binary_type data;
    data.offset = 0;
    data.length = 13;
    data.path = ustring(body);
    with_payload["file"]["data"] = data;
    PObject without_alive;
    without_alive["sync_id"] = 9;

    const struct {
        const char* name;
        PObject reply;
        int result;
        bool connected;
    } cases[] = {
        {"alive 300", aliveReply(300), ERR_OK, true},
        {"no alive", without_alive, ERR_OK, false},
        {"alive 0", aliveReply(0), ERR_OK, false},
        {"payload in a removal reply", with_payload, ERR_SYS, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server({aliveReply(300), c.reply});
        const std::string local = dir.file(std::string("local-") + std::to_string(&c - cases));
        auto w = makeWorker(local, server.port(), "S-1", Route());
        PObject request;
        InitRequest(request, "remove");
        request["path"] = "/notes.txt";
        PObject reply;
        EXPECT_EQ(w->ProtoRemove(request, reply), c.result);
        EXPECT_EQ(w->context.connection.isConnected2(), c.connected);
        EXPECT_TRUE(fs::is_empty(w->GetWorkingDirectory().str()));
        if (c.connected) {
            // Handed back live: closed only when the worker lets go of the pool.
            w->context.connection = Connection();
        }
        EXPECT_EQ(server.received(), (std::vector<std::string>{"connect 14", "remove 15"}));
    }
}

// Uploads without a token go out with command 23, folders and files alike.
TEST(WorkerScriptedServerTest, UploadsUseCommand23) {
    TempDir dir;
    ScriptedServer server({aliveReply(300), aliveReply(300), aliveReply(300)});
    auto w = makeWorker(dir.file("local"), server.port(), "S-1", Route());
    Channel ch(Channel::kDefaultCapacity);
    ASSERT_EQ(w->RequestChannel(ch), ERR_OK);
    for (const int is_dir : {1, 0}) {
        PObject request;
        InitRequest(request, "upload");
        request["is_dir"] = is_dir;
        PObject reply;
        EXPECT_EQ(w->ProtoUploadObject(ch, request, reply), ERR_OK);
    }
    ch.Close();
    EXPECT_EQ(server.received(), (std::vector<std::string>{"connect 14", "upload 23", "upload 23"}));
}

// ---------------------------------------------------------------------------------------------

// Stream results as shared codes: the abort flag first (consumed), then the stream's code;
// failures that cannot resume delete the cached payloads, the others keep them.
TEST(WorkerStreamMappingTest, Table) {
    const struct {
        const char* name;
        int stream;
        bool aborted;
        Task::State state;
        int result;
        bool cache_kept;
    } cases[] = {
        // The abort flag wins over the stream's code.
        {"aborted while paused", PStream::ERR_IO, true, Task::PAUSE, ERR_CH_CONNECTION_ABORT, true},
        {"aborted while running", PStream::ERR_IO, true, Task::RUN, ERR_INT, false},
        {"aborted while stopping", PStream::ERR_STREAM, true, Task::STOP, ERR_INT, false},
        // The stream's own code.
        {"malformed input", PStream::ERR_STREAM, false, Task::RUN, ERR_SYS, false},
        {"local failure", PStream::ERR_SYS, false, Task::RUN, ERR_SYS, false},
        {"input", PStream::ERR_INPUT, false, Task::RUN, ERR_SYS, false},
        {"disk full", PStream::ERR_DISKFULL, false, Task::RUN, ERR_LOCAL_DISKFULL, false},
        {"time-out", PStream::ERR_TIMEOUT, false, Task::RUN, ERR_IO, true},
        {"channel failed", PStream::ERR_IO, false, Task::PAUSE, ERR_IO, true},
        {"no failure", PStream::ERR_OK, false, Task::RUN, ERR_OK, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto w = makeWorker(dir.file("local"), 1, "S-1", Route());
        const std::string partial = writeFile(w->GetWorkingDirectory().str() + "/partial");
        w->cached_response = withPayload("file", partial);
        w->SetState(c.state);
        ASSERT_EQ(w->SetAbort(c.aborted), 0);
        EXPECT_EQ(w->streamErr2DaemonErr(c.stream), c.result);
        EXPECT_FALSE(w->isAborted());
        EXPECT_EQ(fs::exists(partial), c.cache_kept);
        EXPECT_EQ(w->cached_response.isNull(), !c.cache_kept);
    }
}

// Only payloads inside the working folder are ours to delete: a sibling whose name begins
// like it, the user's own file and an attribute payload elsewhere stay.
TEST(WorkerClearPObjectTest, DeletesOnlyInsideTheWorkingFolder) {
    TempDir dir;
    auto w = makeWorker(dir.file("local"), 1, "S-1", Route());
    const std::string work = w->GetWorkingDirectory().str();
    const std::string local = w->GetLocalWatch().str();
    const struct {
        const char* name;
        const char* key;
        std::string path;
        bool deleted;
    } cases[] = {
        {"download in the working folder", "file", work + "/dl-1", true},
        {"attribute in the working folder", "mac_attribute", work + "/attr-1", true},
        {"sibling folder with the same start", "file", work + "X/dl-2", false},
        {"sibling file with the same start", "file", work + "-notes.txt", false},
        {"user's own file", "file", local + "/notes.txt", false},
        {"attribute outside", "mac_attribute", local + "/attr.bin", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(c.path);
        PObject object = withPayload(c.key, c.path);
        object["path"] = "/notes.txt";
        w->ClearPObject(object);
        EXPECT_TRUE(object.isNull());
        EXPECT_EQ(fs::exists(c.path), !c.deleted);
    }
    EXPECT_TRUE(fs::is_directory(work));
}

} // namespace
