// The version download and share-link jobs against kexhold-lite run as a real process: a stored
// version arrives byte for byte at the chosen path, failed renames and copies never leave a
// partial file there, the temporary file is always gone, an abort ends a stalled reply or a
// stalled TLS handshake at once, tasks refuse misuse, and the share link is built from each
// form of the server's answer.
#include "desk/versions/download_runner.h"
#include "desk/versions/protocol_task.h"
#include "desk/versions/share_link_runner.h"

#include "core/data_folder.h"
#include "core/file_op_syscalls.h"
#include "core/logger.h"
#include "desk/app/ui_server_requests.h"
#include "support/event_wait.h"
#include "support/kexhold_lite.h"
#include "support/temp_dir.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <errno.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using testsupport::KexholdLite;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kDocs = 1;

// A version large enough that a copy of it takes several writes.
std::string bigVersion() {
    std::string bytes;
    for (int i = 0; bytes.size() < 300000; ++i) {
        bytes += "line " + std::to_string(i) + " of the earlier version\n";
    }
    return bytes;
}

// The system-call seam: renames out of the download folder fail with rename_errno; writes into
// the folder of the user's target fail with ENOSPC after a short first one.
std::atomic<int> g_rename_errno{0};
std::atomic<bool> g_fail_target_writes{false};
std::string g_download_folder; // set before a job starts, read by the job's thread
std::string g_target_folder;

std::string fdPath(int fd) {
    char buf[4096] = {0};
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buf, sizeof(buf) - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

int seamRename(const char* from, const char* to) {
    const int err = g_rename_errno.load();
    if (err != 0 && std::string(from).rfind(g_download_folder + "/", 0) == 0) {
        errno = err;
        return -1;
    }
    return fileOpRealSyscalls().rename(from, to);
}

ssize_t seamWrite(int fd, const void* buf, size_t count) {
    if (g_fail_target_writes.load() && fdPath(fd).rfind(g_target_folder + "/", 0) == 0) {
        static thread_local bool wrote_once = false;
        if (!wrote_once && count > 1) {
            wrote_once = true;
            return fileOpRealSyscalls().write(fd, buf, count / 2);
        }
        errno = ENOSPC;
        return -1;
    }
    return fileOpRealSyscalls().write(fd, buf, count);
}

class SeamGuard {
public:
    SeamGuard() {
        g_fileOpSyscalls.rename = &seamRename;
        g_fileOpSyscalls.write = &seamWrite;
    }
    ~SeamGuard() {
        g_fileOpSyscalls = fileOpRealSyscalls();
        g_rename_errno = 0;
        g_fail_target_writes = false;
    }
};

std::vector<std::string> listFolder(const std::string& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder)) {
        return names;
    }
    for (const auto& e : fs::directory_iterator(folder)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class VersionRunnersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("ORVANTA_KEXHOLD_BIN", ORVANTA_KEXHOLD_PROGRAM, 0);
        std::ofstream(m_dir.file("levels")) << "default_component = 7\n";
        ASSERT_EQ(Logger::Initialize(Logger::FILE_LOGGER, m_dir.file("log"), m_dir.file("levels"), 2),
                  0);
        g_download_folder = dataFolderPath().str() + "/tmp";
        g_target_folder = m_dir.file("out");
        fs::create_directories(g_target_folder);
    }
    void TearDown() override { Logger::ResetForTesting(); }

    void start(std::vector<std::string> extra = {}) {
        const std::string root = m_dir.file("srv-" + std::to_string(m_servers++));
        testsupport::WriteShareFile(root, "docs", "sub/readme.txt", "version three");
        testsupport::WriteShareVersion(root, "docs", "sub/readme.txt", 1, m_v1);
        testsupport::WriteShareVersion(root, "docs", "sub/readme.txt", 2, "version 2");
        std::vector<std::string> args = {"--account", "alice:secret-a", "--session",
                                         "S-ALICE-0001:alice", "--share", "1:docs",
                                         "--grant", "1:alice:read-write", "--trace",
                                         root + "/trace.log"};
        args.insert(args.end(), extra.begin(), extra.end());
        m_trace = root + "/trace.log";
        m_server = std::make_unique<KexholdLite>(root, args);
    }
    PathInfo pathInfo(bool use_ssl = false) const {
        PathInfo info;
        ConnectionInfo& c = info.connection_entry.connection_info;
        c.c_mode = CM_IP;
        c.server_name = "127.0.0.1:" + std::to_string(m_server->port());
        c.server_ip = "127.0.0.1";
        c.server_port = m_server->port();
        c.session = "S-ALICE-0001";
        c.protocol_version = 70;
        c.use_ssl = use_ssl;
        c.ssl_allow_untrust = use_ssl; // the stand-in's own certificate
        info.view_id = kDocs;
        info.relative_path = "/sub/readme.txt";
        return info;
    }
    // The stored version whose bytes are these.
    VersionData version(size_t size) const {
        std::list<VersionData> versions;
        EXPECT_EQ(ProKXGetListVersionBySession(versions, pathInfo().connection_entry,
                                               "/sub/readme.txt", kDocs),
                  0);
        for (const VersionData& v : versions) {
            if (v.size == size) {
                return v;
            }
        }
        ADD_FAILURE() << "no version of " << size << " bytes among " << versions.size();
        return VersionData();
    }
    // Runs runner on task to its end; its code.
    static int runToEnd(ProtocolTask& task, ProtocolRunner* runner) {
        int code = 1;
        QObject context;
        QObject::connect(runner, &ProtocolRunner::sigJobDone, &context, [&code](int rc) { code = rc; });
        task.setRunner(runner);
        task.start();
        EXPECT_TRUE(WaitForEvents([&] { return !task.hasRunner(); }));
        return code;
    }
    std::string logText() const { return ReadBytes(m_dir.file("log")); }

    TempDir m_dir;
    std::string m_v1 = bigVersion();
    std::unique_ptr<KexholdLite> m_server;
    std::string m_trace;
    int m_servers = 0;
};

TEST_F(VersionRunnersTest, AVersionArrivesWholeOrTheTargetKeepsItsBytes) {
    struct Case {
        const char* name;
        bool existing;       // a file is at the target before
        int rename_errno;    // renames out of the download folder fail so
        bool copy_fails;     // writes beside the target fail midway
        bool ok;
    };
    const Case cases[] = {
        {"a new file", false, 0, false, true},
        {"over an existing file", true, 0, false, true},
        // Another file system: the rename carries the bytes over itself.
        {"rename across file systems", true, EXDEV, false, true},
        // A rename refused outright: the copy beside the target is renamed into place.
        {"rename refused, copied instead", false, EACCES, false, true},
        {"rename refused, copy fails midway", true, EACCES, true, false},
        {"rename across file systems, copies fail midway", true, EXDEV, true, false},
        {"rename refused, copy fails midway, no file before", false, EACCES, true, false},
    };
    start();
    const VersionData v1 = version(m_v1.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = g_target_folder + "/saved.txt";
        fs::remove(target);
        if (c.existing) {
            WriteBytes(target, "the user's own file");
        }
        SeamGuard seam;
        g_rename_errno = c.rename_errno;
        g_fail_target_writes = c.copy_fails;
        ProtocolTask task;
        const int rc = runToEnd(task, new DownloadRunner(v1, pathInfo(), QString::fromStdString(target)));
        if (c.ok) {
            EXPECT_EQ(rc, 0);
            EXPECT_FALSE(task.isFail());
            const std::string got = ReadBytes(target);
            EXPECT_TRUE(got == m_v1) << got.size() << " bytes of " << m_v1.size();
        } else {
            EXPECT_LT(rc, 0);
            EXPECT_TRUE(task.isFail());
            EXPECT_EQ(fs::exists(target), c.existing);
            if (c.existing) {
                EXPECT_EQ(ReadBytes(target), "the user's own file");
            }
        }
        // Nothing beside the target and nothing left in the download folder.
        EXPECT_EQ(listFolder(g_target_folder),
                  fs::exists(target) ? std::vector<std::string>{"saved.txt"} : std::vector<std::string>{});
        EXPECT_EQ(listFolder(g_download_folder), std::vector<std::string>{});
    }
}

TEST_F(VersionRunnersTest, AnotherVersionAndARefusedOneAndAnUnreachableServer) {
    start();
    const VersionData v2 = version(9);
    const std::string target = g_target_folder + "/v2.txt";
    {
        ProtocolTask task;
        EXPECT_EQ(runToEnd(task, new DownloadRunner(v2, pathInfo(), QString::fromStdString(target))), 0);
        EXPECT_EQ(ReadBytes(target), "version 2");
    }
    {
        // The server answers with an error: negative, nothing made.
        VersionData missing = v2;
        missing.sync_id = 987654;
        ProtocolTask task;
        const std::string other = g_target_folder + "/missing.txt";
        EXPECT_LT(runToEnd(task, new DownloadRunner(missing, pathInfo(), QString::fromStdString(other))), 0);
        EXPECT_FALSE(fs::exists(other));
        EXPECT_NE(logText().find("response with error"), std::string::npos);
    }
    {
        // No target: nothing is made, also not in the working folder.
        const auto before = listFolder(fs::current_path().string());
        ProtocolTask task;
        EXPECT_LT(runToEnd(task, new DownloadRunner(v2, pathInfo(), QString())), 0);
        EXPECT_EQ(listFolder(fs::current_path().string()), before);
    }
    {
        // Nobody listens: the request is never sent.
        PathInfo info = pathInfo();
        info.connection_entry.connection_info.server_port = 1;
        ProtocolTask task;
        const std::string other = g_target_folder + "/nobody.txt";
        EXPECT_LT(runToEnd(task, new DownloadRunner(v2, info, QString::fromStdString(other))), 0);
        EXPECT_FALSE(fs::exists(other));
        EXPECT_NE(logText().find("buildConnection failed."), std::string::npos);
    }
    EXPECT_EQ(listFolder(g_download_folder), std::vector<std::string>{});
}

TEST_F(VersionRunnersTest, AbortEndsAStalledTransferOrHandshakeAtOnce) {
    struct Case {
        const char* name;
        const char* stall; // --stall value
        bool use_ssl;
    };
    const Case cases[] = {
        {"stalled reply", "download:60", false},
        {"stalled reply over TLS", "download:60", true},
        // The upgrade request is read, then the server sits on it: the client waits in the
        // TLS handshake.
        {"stalled TLS handshake", "22:60", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start({"--stall", c.stall});
        const VersionData v2 = version(9);
        const std::string target = g_target_folder + "/aborted.txt";
        ProtocolTask task;
        task.setRunner(new DownloadRunner(v2, pathInfo(c.use_ssl), QString::fromStdString(target)));
        task.start();
        ASSERT_TRUE(m_server->waitForLine("stall"));
        const auto aborted_at = std::chrono::steady_clock::now();
        task.abort();
        EXPECT_FALSE(task.isRunning());
        EXPECT_TRUE(task.isAborted());
        EXPECT_TRUE(task.isFail());
        ASSERT_TRUE(WaitForEvents([&] { return !task.hasRunner(); }, 30s));
        // The channel looks at the flag once a second; the stall lasts a minute.
        EXPECT_LT(std::chrono::steady_clock::now() - aborted_at, 5s);
        EXPECT_TRUE(task.isFail());
        EXPECT_FALSE(fs::exists(target));
        EXPECT_EQ(listFolder(g_download_folder), std::vector<std::string>{});
    }
}

TEST_F(VersionRunnersTest, AStartTwiceOrWithoutARunnerOnlyLogs) {
    start({"--stall", "download:2"});
    ProtocolTask task;
    QSignalSpy reports(&task, &ProtocolTask::sigUpdateProgress);
    task.start();
    EXPECT_FALSE(task.isRunning());
    EXPECT_NE(logText().find("use unset object."), std::string::npos);

    const std::string target = g_target_folder + "/once.txt";
    task.setTaskId(7);
    task.setRunner(new DownloadRunner(version(9), pathInfo(), QString::fromStdString(target)));
    task.start();
    task.start();
    EXPECT_NE(logText().find("use already running thread?"), std::string::npos);
    ASSERT_TRUE(WaitForEvents([&] { return !task.hasRunner(); }));
    EXPECT_EQ(ReadBytes(target), "version 2");
    // One download reached the server, and the end was reported under the task's id.
    const std::string trace = ReadBytes(m_trace);
    size_t downloads = 0;
    for (size_t at = trace.find("download"); at != std::string::npos; at = trace.find("download", at + 1)) {
        ++downloads;
    }
    EXPECT_EQ(downloads, 1u) << trace;
    ASSERT_GE(reports.count(), 1);
    EXPECT_EQ(reports.last().at(0).toInt(), 7);

    // The task is free again for the next job.
    const std::string again = g_target_folder + "/again.txt";
    EXPECT_EQ(runToEnd(task, new DownloadRunner(version(9), pathInfo(), QString::fromStdString(again))), 0);
    EXPECT_EQ(ReadBytes(again), "version 2");
}

TEST_F(VersionRunnersTest, TheShareLinkIsBuiltFromEachFormOfTheAnswer) {
    struct Case {
        const char* form;
        const char* want; // a pattern; "%PORT%" is the stand-in's port; null: no link
    };
    const Case cases[] = {
        // The host form with no outside address: the address the client connected to.
        {"host", "http://127.0.0.1:%PORT%/fbsharing/[0-9a-f]{16}"},
        {"host_https", "https://198\\.51\\.100\\.7:5001/fbsharing/[0-9a-f]{16}"},
        {"reachlet", "https://reach\\.example\\.net/kx-host-7/[0-9a-f]{16}"},
        // Both: the relay form alone, no "fbsharing".
        {"both", "https://reach\\.example\\.net/kx-host-7/[0-9a-f]{16}"},
        {"no_link_id", nullptr},
        {"blank_host_id", nullptr},
        {"control_host_id", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        start({"--link-form", c.form});
        ShareLinkRunner* runner = new ShareLinkRunner(pathInfo());
        QSignalSpy shown(runner, &ShareLinkRunner::sigShowLink);
        QSignalSpy failed(runner, &ShareLinkRunner::sigShareLinkFail);
        QStringList links;
        QStringList fails;
        QObject context;
        QObject::connect(runner, &ShareLinkRunner::sigShowLink, &context,
                         [&](const QString& base, const QString& link) { links << base << link; });
        QObject::connect(runner, &ShareLinkRunner::sigShareLinkFail, &context,
                         [&](const QString& base) { fails << base; });
        ProtocolTask task;
        EXPECT_EQ(runToEnd(task, runner), 0);
        ASSERT_TRUE(WaitForEvents([&] { return links.size() + fails.size() > 0; }));
        if (c.want == nullptr) {
            EXPECT_EQ(fails, QStringList{"readme.txt"});
            EXPECT_TRUE(links.isEmpty()) << links.join(' ').toStdString();
            continue;
        }
        ASSERT_EQ(links.size(), 2) << fails.join(' ').toStdString();
        EXPECT_EQ(links.at(0), "readme.txt");
        const QString pattern =
            QString::fromUtf8(c.want).replace("%PORT%", QString::number(m_server->port()));
        EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(pattern))
                        .match(links.at(1))
                        .hasMatch())
            << links.at(1).toStdString();
    }
    // The server refuses: no link.
    start({"--fail", "get_link:12288"});
    ShareLinkRunner* runner = new ShareLinkRunner(pathInfo());
    QStringList fails;
    QObject context;
    QObject::connect(runner, &ShareLinkRunner::sigShareLinkFail, &context,
                     [&](const QString& base) { fails << base; });
    ProtocolTask task;
    EXPECT_LT(runToEnd(task, runner), 0);
    ASSERT_TRUE(WaitForEvents([&] { return !fails.isEmpty(); }));
    EXPECT_EQ(fails, QStringList{"readme.txt"});
}

TEST(ShareLinkCheckTest, OnlyPlainWebAddressesReachTheClipboard) {
    const std::pair<const char*, bool> rows[] = {
        {"http://h:1/fbsharing/ab", true},
        {"https://reach.example.net/id/ab", true},
        {"HTTP://h/ab", false},
        {"ftp://h/ab", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"http://", false},
        {"https://h/a b", false},
        {"https://h/a\tb", false},
        {"https://h/a\nb", false},
        {"https://h/a\x7f", false},
        {" https://h/ab", false},
    };
    for (const auto& [link, ok] : rows) {
        EXPECT_EQ(ShareLinkRunner::IsAcceptableLink(QString::fromUtf8(link)), ok) << link;
    }
    // A no-break space and a line separator are blanks too; a right-to-left mark hides text.
    for (const char16_t c : {u'\u00a0', u'\u2028', u'\u202e', u'\u0085'}) {
        EXPECT_FALSE(ShareLinkRunner::IsAcceptableLink(QStringLiteral("https://h/a") + QChar(c) + "b"))
            << int(c);
    }
}

} // namespace
