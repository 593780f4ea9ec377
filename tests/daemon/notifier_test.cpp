// Notifications reach a listener standing where the tray application's UI port is.
#include "daemon/notifier.h"

#include "daemon/ui_report_link.h"
#include "loopback/ipc_sender.h"

#include "core/error_codes.h"
#include "core/logger.h"
#include "object_peer.h"
#include "support/loopback_peer.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <vector>
#include <functional>
#include <sstream>
#include <string>

namespace {

// Goes both into the settings text that configure() loads and into the objects the tests expect.
// UnreachableTrayIsLogged also searches the log for it, so it must stay a string that ordinary log
// text would not contain.
constexpr const char* kToken = "c0ffee00c0ffee00c0ffee00c0ffee00";

// The event a worker reports: session, path, folder or file, type.
Event fileEvent(uint64_t sess_id, const char* path, bool is_dir, int type) {
    Event e;
    e.m_sess_id = sess_id;
    e.m_path = path;
    // The number is cast unchecked and comes back unchanged as "event_type", so a test that passes
    // 3 here expects 3 on the wire.
    e.m_type = static_cast<Event::Type>(type);
    // The folder flag is a bit in the mode, while the tray gets "is_dir" as a plain 1 or 0; the
    // "/docs" case covers the 1.
    e.m_mode = is_dir ? Event::F_DIR : 0u;
    return e;
}

// Each test gets a fresh folder and fresh settings, but UiReportLink::shared() and the Logger
// outlive the fixture. Whatever a test reads from them may carry traces of earlier tests.
class NotifierTest : public ::testing::Test {
protected:
    // Settings that point at the test listener (or a Unix socket path) with the token.
    void configure(const std::string& lines) {
        const std::string path = m_dir.file("client.conf");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the settings are loaded from it. Truncating lets a second call replace
        // the first text.
        std::ofstream(path, std::ios::trunc) << lines;
        // A failed ASSERT returns from this helper only; the calling test is marked as failed but
        // runs on.
        ASSERT_EQ(m_settings.loadConfigSettings(path), 0);
    }

    // A file that can't be opened gives an empty string, which then fails the checks that look for
    // a message in it.
    static std::string readFile(const std::string& path) {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    TempDir m_dir;
    Settings m_settings;
};

TEST_F(NotifierTest, EachReportArrivesWithItsKeysAndTheToken) {
    LoopbackListener ui;
    ASSERT_TRUE(ui.ok());
    configure("ui_port = " + std::to_string(ui.port()) + "\nipc_token = " + kToken + "\n");

    // Builds an expected object from its key and value pairs and adds the token, so the cases
    // below list only what differs between reports.
    const auto object = [](std::initializer_list<std::pair<const char*, PObject>> members) {
        PObject o;
        for (const auto& [key, value] : members) {
            o[key] = value;
        }
        o["ipc_token"] = kToken;
        return o;
    };
    // Built ahead of the table because the "error" member of the locked file report is itself an
    // object, with a text and a code.
    PObject locked_error;
    locked_error["reason"] = "file locked";
    locked_error["code"] = static_cast<int32_t>(ERR_LOCKED_FILE);

    const Settings& s = m_settings;
    // Building the table sends nothing: each call is wrapped in a function that the loop below
    // runs. The casts matter, since they choose the integer type that the expected member is
    // stored with.
    const struct {
        const char* name;
        std::function<int()> send;
        PObject expected;
    } cases[] = {
        {"connection error", [&s] { return UI_IPC::ReportConnectionErrorToUI(7, 12, ERR_AUTH, s); },
         object({{"notify", "error"},
                 {"connection_id", static_cast<uint64_t>(7)},
                 {"error_type", static_cast<int32_t>(ERR_AUTH)},
                 {"sess_id", static_cast<uint64_t>(12)},
                 {"conn_id", static_cast<uint64_t>(7)}})},
        // The detector's report of a vanished session folder: connection id 0.
        {"session error",
         [&s] { return UI_IPC::ReportSessionErrorToUI(0, 12, ERR_SYNCFOLDER_MISS, s); },
         object({{"notify", "error"},
                 {"session_id", static_cast<uint64_t>(12)},
                 {"error_type", static_cast<int32_t>(ERR_SYNCFOLDER_MISS)},
                 {"sess_id", static_cast<uint64_t>(12)},
                 {"conn_id", static_cast<uint64_t>(0)}})},
        // A lost session folder, with what was found: the tray names the daemon's reason.
        {"folder lost",
         [&s] {
             // No error code is passed here, yet ERR_SYNCFOLDER_MISS is expected as "error_type":
             // the report supplies it itself. The 3 arrives as "conn_id", and the 12 as both
             // "session_id" and "sess_id".
             return UI_IPC::ReportFolderLostToUI(
                 3, 12, "medium_missing", "the medium of folder '/home/u/docs' is not mounted", s);
         },
         object({{"notify", "error"},
                 {"session_id", static_cast<uint64_t>(12)},
                 {"error_type", static_cast<int32_t>(ERR_SYNCFOLDER_MISS)},
                 {"sess_id", static_cast<uint64_t>(12)},
                 {"conn_id", static_cast<uint64_t>(3)},
                 {"folder_state", "medium_missing"},
                 {"reason", "the medium of folder '/home/u/docs' is not mounted"}})},
        {"recent file",
         [&s] { return UI_IPC::ReportFileEventToUI(fileEvent(12, "/docs/a.txt", false, 3), s); },
         object({{"notify", "recent_file"},
                 {"session_id", static_cast<uint64_t>(12)},
                 {"path", "/docs/a.txt"},
                 {"is_dir", static_cast<int32_t>(0)},
                 {"event_type", static_cast<int32_t>(3)}})},
        {"recent folder removal",
         [&s] { return UI_IPC::ReportFileEventToUI(fileEvent(12, "/docs", true, 2), s); },
         object({{"notify", "recent_file"},
                 {"session_id", static_cast<uint64_t>(12)},
                 {"path", "/docs"},
                 {"is_dir", static_cast<int32_t>(1)},
                 {"event_type", static_cast<int32_t>(2)}})},
        {"locked file",
         [&s] {
             // The event has type 3, but this report carries no "event_type"; the code passed
             // beside the event arrives inside the nested "error" object instead.
             return UI_IPC::ReportFileLockedEventToUI(fileEvent(12, "/x.doc", false, 3),
                                                      ERR_LOCKED_FILE, s);
         },
         object({{"notify", "locked_file"},
                 {"session_id", static_cast<uint64_t>(12)},
                 {"path", "/x.doc"},
                 {"is_dir", static_cast<int32_t>(0)},
                 {"error", locked_error}})},
        {"read-only file",
         [&s] { return UI_IPC::ReportFileROToUI(fileEvent(12, "/ro", false, 3), s); },
         object({{"notify", "readonly_file"},
                 {"session_id", static_cast<uint64_t>(12)},
                 {"path", "/ro"},
                 {"is_dir", static_cast<int32_t>(0)},
                 {"event_type", static_cast<int32_t>(3)}})},
        {"syncing file",
         [&s] { return UI_IPC::ReportFileSyncingEventToUI(fileEvent(12, "/s", false, 1), s); },
         object({{"notify", "syncing_file"},
                 {"session_id", static_cast<uint64_t>(12)},
                 {"path", "/s"},
                 {"is_dir", static_cast<int32_t>(0)},
                 {"event_type", static_cast<int32_t>(1)}})},
        {"last breath", [&s] { return UI_IPC::LastBreath(s); },
         object({{"action", "connection_terminate"}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Zero says only that the report was taken, not that it arrived; the receive() below
        // proves delivery. Taking one object per send keeps the cases from mixing.
        ASSERT_EQ(c.send(), 0);
        PObject got;
        ASSERT_TRUE(ui.receive(got));
        EXPECT_EQ(got, c.expected) << got.toString().c_str();
    }
    // The error code keeps its sign through the 64-bit integer.
    EXPECT_EQ(cases[0].expected["error_type"].asInt64(), ERR_AUTH);
}

// Reports do not cost a connection each: a run of them shares one, in the order made.
TEST_F(NotifierTest, ReportsShareOneConnectionInTheOrderTheyWereMade) {
    LoopbackListener ui;
    ASSERT_TRUE(ui.ok());
    configure("ui_port = " + std::to_string(ui.port()) + "\nipc_token = " + kToken + "\n");
    // The link is shared by the whole process, so its count may include connections made for
    // earlier tests. Only the difference from this value is checked.
    const uint64_t connections_before = UiReportLink::shared().connectionCount();
    constexpr int kReports = 200;
    for (int i = 0; i < kReports; ++i) {
        const std::string path = "/r" + std::to_string(i);
        ASSERT_EQ(UI_IPC::ReportFileEventToUI(fileEvent(3, path.c_str(), false, 3), m_settings), 0);
    }
    for (int i = 0; i < kReports; ++i) {
        PObject got;
        ASSERT_TRUE(ui.receive(got)) << i;
        // The number in the path shows the order: the eighth object received (i = 7) must carry
        // "/r7", so a lost, repeated or swapped report fails here.
        EXPECT_EQ(got["path"].asString().str(), "/r" + std::to_string(i));
    }
    EXPECT_EQ(UiReportLink::shared().connectionCount() - connections_before, 1u);
    // The listener has seen no end of stream on that connection, so the link did not close it
    // between reports.
    EXPECT_EQ(ui.openConnections(), 1u);
}

TEST_F(NotifierTest, WithoutATokenNoneIsSent) {
    LoopbackListener ui;
    ASSERT_TRUE(ui.ok());
    // The same settings as in the other tests but without the ipc_token line.
    configure("ui_port = " + std::to_string(ui.port()) + "\n");
    ASSERT_EQ(UI_IPC::ReportFileEventToUI(fileEvent(1, "/a", false, 3), m_settings), 0);
    PObject got;
    ASSERT_TRUE(ui.receive(got));
    // The key must be absent altogether; an empty value would fail too.
    EXPECT_FALSE(got.hasMember("ipc_token"));
}

TEST_F(NotifierTest, UISocketPathWinsOverThePort) {
    const std::string path = m_dir.file("ui.sock");
    LoopbackListener ui(path);
    ASSERT_TRUE(ui.ok());
    // The port has no listener, so a report sent there would be refused and receive() would time
    // out.
    configure("ui_port = " + std::to_string(closedLoopbackPort()) + "\nui_socket_path = " + path +
              "\n");
    ASSERT_EQ(UI_IPC::ReportFileEventToUI(fileEvent(4, "/b", false, 3), m_settings), 0);
    PObject got;
    ASSERT_TRUE(ui.receive(got));
    EXPECT_EQ(got["path"].asString().str(), "/b");
}

// A report is queued at once; the link finds no tray and logs what it dropped.
TEST_F(NotifierTest, UnreachableTrayIsLogged) {
    const int port = closedLoopbackPort();
    const std::string missing_socket = m_dir.file("nobody.sock");
    const std::string log_path = m_dir.file("notify.log");
    // Must come before the reports, as the link's messages are what this test reads back.
    ASSERT_EQ(Logger::Initialize(Logger::FILE_LOGGER, log_path, ustring(), 50), 0);

    configure("ui_port = " + std::to_string(port) + "\nipc_token = " + kToken + "\n");
    EXPECT_EQ(UI_IPC::ReportFileEventToUI(fileEvent(9, "/lost.txt", false, 3), m_settings), 0);

    // A second set of settings gives the same link another destination, so both kinds of
    // connection failure end up in one log.
    Settings by_socket;
    {
        const std::string conf = m_dir.file("socket.conf");
        std::ofstream(conf) << "ui_socket_path = " << missing_socket << "\n";
        ASSERT_EQ(by_socket.loadConfigSettings(conf), 0);
    }
    EXPECT_EQ(UI_IPC::ReportSessionErrorToUI(0, 9, ERR_SYNCFOLDER_MISS, by_socket), 0);
    // The link works through its queue after the calls have returned, so without this wait the log
    // could be read before the failures are written.
    ASSERT_TRUE(UiReportLink::shared().flush(std::chrono::seconds(60)));
    Logger::ResetForTesting();

    const std::string log = readFile(log_path);
    EXPECT_NE(log.find("failed to connect to local port " + std::to_string(port)),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("failed to connect to domain socket " + missing_socket), std::string::npos)
        << log;
    // The keys stand in alphabetical order, where "ipc_token" would fall between "event_type" and
    // "is_dir". The settings held a token, so this exact text also shows that it was left out.
    EXPECT_NE(log.find("message ({\"event_type\": 3, \"is_dir\": 0, \"notify\": \"recent_file\", "
                       "\"path\": \"/lost.txt\", \"session_id\": 9}) is not sent"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find(kToken), std::string::npos);
}

} // namespace

namespace {

// A tray application that stops accepting (its backlog full) must not hold the reporting thread
// for the channel's default minute: the connection and its message get a few seconds.
TEST_F(NotifierTest, TrayThatStopsAcceptingCostsAFewSecondsAtMost) {
    // The qualified name picks the testsupport class, not the global LoopbackListener from
    // object_peer.h that the tests above use.
    const testsupport::LoopbackListener listener(0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(listener.port()));
    // Connections nobody accepts fill the backlog; later ones wait for room that never comes.
    std::vector<int> queued;
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, because connect() on a full backlog would otherwise hold up the test
        // itself. Its result is ignored, as a pending connection is expected.
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ASSERT_GE(s, 0);
        (void)::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        // The sockets stay open until the time is taken; closing them earlier would stop them from
        // filling the backlog.
        queued.push_back(s);
    }
    configure("ui_port = " + std::to_string(listener.port()) + "\nipc_token = " + kToken + "\n");
    // Started after the backlog is filled, so only the two report calls are measured.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 2; ++i) {
        (void)UI_IPC::ReportFileEventToUI(fileEvent(9, "/slow.txt", false, 3), m_settings);
    }
    const auto took = std::chrono::steady_clock::now() - start;
    // Two reports, each bounded by the sender's limit (the default would take two minutes).
    EXPECT_LT(took, std::chrono::seconds(2 * IPCSender::kTimeoutSeconds + 5));
    // EXPECT_LT does not leave the test on failure, so the sockets are closed even when the
    // reports took too long.
    for (int s : queued)
        ::close(s);
}

} // namespace
