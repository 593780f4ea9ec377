// The weekly scheduler on a fake clock, and whole upgrade attempts of the handler against the
// stand-in update server, a real settings database and a stub installer.
#include "desk/versions/auto_upgrade_handler.h"

#include "clientdb/system_db.h"
#include "support/peer_process.h"
#include "support/proxy_peers.h"
#include "support/temp_dir.h"
#include "update_server.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QStringList>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace {

constexpr int kWaitMs = 60000;
namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The settings database of the whole test program, emptied for each test.
void FreshSettingsDatabase() {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        return std::string(tmp && *tmp ? tmp : "/tmp") + "/auto-upgrade-sys.sqlite";
    }();
    ASSERT_EQ(SystemDB::initialize(ustring(path)), 0);
    ASSERT_EQ(SystemDB::clearSystemDB(), 0);
    ASSERT_EQ(SystemDB::setLastUpdateQueryTime(ustring("")), 0);
}

void SetErrOccur(bool value) {
    QSettings store(QStringLiteral("Marvessa"), QStringLiteral("Orvanta"));
    store.setValue(QStringLiteral("AutoUpgradeErrOccur"), value);
    store.sync();
}

TEST(AutoUpgradeSchedule, FirstQuerySoonThenWeekly) {
    FreshSettingsDatabase();
    const QDateTime now = QDateTime(QDate(2026, 12, 14), QTime(10, 0, 0));
    struct Case {
        const char* name;
        std::string stored;       // last_query_time
        bool dueAtCheck;          // the hourly check asks
    };
    const std::vector<Case> cases = {
        {"never asked: counts as 7 days old", "", true},
        {"malformed: counts as 7 days old", "yesterday", true},
        {"6 days 23 hours old", "2026-12-07T11:00:00", false},
        {"exactly 7 days old", "2026-12-07T10:00:00", true},
        {"8 days old", "2026-12-06T10:00:00", true},
        {"asked yesterday", "2026-12-13T10:00:00", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(SystemDB::setLastUpdateQueryTime(ustring(c.stored)), 0);
        AutoUpgradeScheduler scheduler;
        scheduler.setClock([&] { return now; });
        scheduler.setDelays(AutoUpgradeScheduler::CHECK_PERIOD, 10);
        QSignalSpy query(&scheduler, &AutoUpgradeScheduler::sigQueryNow);
        scheduler.initialize();
        // Every start asks once soon, whatever the last query time says.
        ASSERT_TRUE(query.wait(kWaitMs));
        EXPECT_EQ(query.size(), 1);
        scheduler.checkQueryTime();
        EXPECT_EQ(query.size(), c.dueAtCheck ? 2 : 1);
    }
    // setQueryTime stores local time without zone, and the next check finds nothing due.
    AutoUpgradeScheduler scheduler;
    scheduler.setClock([&] { return now; });
    scheduler.setQueryTime();
    ustring stored;
    ASSERT_EQ(SystemDB::getLastUpdateQueryTime(stored), 0);
    EXPECT_EQ(stored.str(), "2026-12-14T10:00:00");
    QSignalSpy query(&scheduler, &AutoUpgradeScheduler::sigQueryNow);
    scheduler.checkQueryTime();
    EXPECT_TRUE(query.isEmpty());
}

class UpgradeAttempt : public ::testing::Test {
protected:
    void SetUp() override {
        FreshSettingsDatabase();
        SetErrOccur(false);
        // One linked server whose package is build 3200.
        ConnectionInfo server;
        server.server_name = "kx.example";
        server.kx_id = "kx-1";
        ASSERT_EQ(SystemDB::setConnectionEntry(server, ProxyInfo(), TunnelInfo()), 0);
        ASSERT_EQ(SystemDB::setLinkByConnection(server.conn_id, 1), 0);
        ASSERT_EQ(SystemDB::setPackageVersion(server.conn_id, VersionInfo{3, 0, 3200}), 0);

        m_pki = std::make_unique<peer::TestPki>(m_dir.file("pki"));
        m_server = std::make_unique<UpdateServer>(m_dir.path(), m_pki.get());
        // The installation: bin/ with a stub installer, conf/update.conf naming the stand-in.
        fs::create_directories(m_dir.file("install/bin"));
        fs::create_directories(m_dir.file("install/conf"));
        m_record = m_dir.file("record");
        std::ofstream(m_dir.file("install/bin/patchpilot"))
            << "#!/bin/sh\necho \"$1\" > " << m_record << ".tmp && mv " << m_record << ".tmp "
            << m_record << "\n";
        fs::permissions(m_dir.file("install/bin/patchpilot"), fs::perms(0755));
        std::ofstream(m_dir.file("install/conf/update.conf"))
            << "[AutoUpgradeInfo]\nUpdateSvrAddr=" << m_server->address().toStdString()
            << "\nGenRSSURL=/rss/query\n";
        m_folder = m_dir.file("dl");
        ASSERT_EQ(mkdir(m_folder.c_str(), 0700), 0);
        makePackage(QJsonArray{});
    }
    void TearDown() override { SetErrOccur(false); }

    // The package with orvanta-3110/autoupgrade and the extra members; served with its feed.
    void makePackage(const QJsonArray& extra, const std::string& unique = "linux32",
                     QJsonObject control = QJsonObject()) {
        QJsonArray members{
            QJsonObject{{"name", "orvanta-3110"}, {"type", "dir"}},
            QJsonObject{{"name", "orvanta-3110/autoupgrade"}, {"data", "#!/bin/sh\nexit 0\n"},
                        {"mode", "0755"}}};
        for (const auto& m : extra) {
            members.append(m);
        }
        const std::string package = m_dir.file("orvanta-3110-l32.tar.gz");
        std::ofstream(package + ".json") << QJsonDocument(members).toJson().toStdString();
        ASSERT_EQ(peer::RunProgram({"python3", ORVANTA_MAKE_PACKAGE, package, package + ".json"}), 0);
        const std::string bytes = ReadFile(package);
        const std::string md5 =
            QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5)
                .toHex()
                .toStdString();
        const std::string feed =
            "<rss><channel><item><buildnum>3110</buildnum><model><munique>" + unique +
            "</munique><mlink>https://" + m_server->address().toStdString() +
            "/pkg/orvanta-3110-l32.tar.gz</mlink><mchecksum>" + md5 +
            "</mchecksum></model></item></channel></rss>";
        std::ofstream(m_dir.file("feed.xml")) << feed;
        control[QStringLiteral("feed")] = QString::fromStdString(m_dir.file("feed.xml"));
        control[QStringLiteral("package")] = QString::fromStdString(package);
        m_server->setControl(control);
    }

    std::unique_ptr<AutoUpgradeHandler> makeHandler() {
        AutoUpgradeHandler::Config config;
        config.appDir = QString::fromStdString(m_dir.file("install/bin"));
        config.downloadFolder = QString::fromStdString(m_folder);
        config.caCertificates = CaOf(*m_pki);
        config.proxySettings = [] { return ProxyInfo(); };
        return std::make_unique<AutoUpgradeHandler>(config);
    }

    // Runs one attempt on the test's thread; its outcome.
    int attempt(AutoUpgradeHandler& handler) {
        QSignalSpy ended(&handler, &AutoUpgradeHandler::sigAttemptEnded);
        handler.startAutoUpgrade();
        if (ended.isEmpty() && !ended.wait(kWaitMs)) {
            ADD_FAILURE() << "the attempt did not end";
            return -1;
        }
        EXPECT_EQ(handler.progress(), AutoUpgradeHandler::AUP_STOP);
        return ended.first().first().toInt();
    }

    int requests(const char* method) const {
        int n = 0;
        for (const QJsonObject& r : m_server->requests()) {
            n += r[QStringLiteral("method")].toString() == QLatin1String(method);
        }
        return n;
    }

    std::string lastQueryTime() const {
        ustring stored;
        EXPECT_EQ(SystemDB::getLastUpdateQueryTime(stored), 0);
        return stored.str();
    }

    TempDir m_dir;
    std::unique_ptr<peer::TestPki> m_pki;
    std::unique_ptr<UpdateServer> m_server;
    std::string m_record;
    std::string m_folder;
};

TEST_F(UpgradeAttempt, PackageIsFetchedUnpackedAndHandedToTheInstaller) {
    auto handler = makeHandler();
    ASSERT_EQ(attempt(*handler), AutoUpgradeHandler::ERR_UPDATEFILE_NOERR);
    for (int i = 0; i < 600 && !fs::exists(m_record); ++i) {
        QTest::qWait(50);
    }
    const std::string program = ReadFile(m_record);
    ASSERT_FALSE(program.empty()) << "the installer was not started";
    EXPECT_EQ(program.rfind(m_folder + "/unpack-", 0), 0u) << program;
    EXPECT_NE(program.find("/orvanta-3110/autoupgrade\n"), std::string::npos) << program;
    EXPECT_FALSE(lastQueryTime().empty());
    const QList<QJsonObject> seen = m_server->requests();
    ASSERT_EQ(seen.size(), 2);
    EXPECT_TRUE(seen[0][QStringLiteral("body")].toString().contains(QStringLiteral("server=3200&client=3109")));
}

TEST_F(UpgradeAttempt, OnceTheInstallerStartedLaterTriggersOfTheRunDoNothing) {
    auto handler = makeHandler();
    ASSERT_EQ(attempt(*handler), AutoUpgradeHandler::ERR_UPDATEFILE_NOERR);
    for (int i = 0; i < 600 && !fs::exists(m_record); ++i) {
        QTest::qWait(50);
    }
    ASSERT_TRUE(fs::exists(m_record));
    const std::string unpacked = ReadFile(m_record);
    ASSERT_EQ(requests("POST") + requests("GET"), 2);
    EXPECT_TRUE(handler->upgraderStarted());

    // The feed's second trigger (a package version report, the first-query timer): nothing is
    // asked, and the running installer's files stay as they are.
    fs::remove(m_record);
    handler->startAutoUpgrade();
    emit handler->scheduler()->sigQueryNow();
    EXPECT_EQ(handler->progress(), AutoUpgradeHandler::AUP_STOP);
    QTest::qWait(300);
    EXPECT_EQ(requests("POST") + requests("GET"), 2);
    EXPECT_FALSE(fs::exists(m_record)) << "a second installer was started";
    EXPECT_TRUE(fs::exists(unpacked.substr(0, unpacked.size() - 1))) << unpacked;

    // The next run of the tray may ask again.
    auto next = makeHandler();
    EXPECT_FALSE(next->upgraderStarted());
    EXPECT_EQ(attempt(*next), AutoUpgradeHandler::ERR_UPDATEFILE_NOERR);
}

TEST_F(UpgradeAttempt, EveryAttemptRemovesItsPackageAndTheNextRunTheRest) {
    // A failed attempt (a package refused after its checksum matched) and a good one: neither
    // leaves its package; the refused tree is removed at once.
    makePackage(QJsonArray{QJsonObject{{"name", "orvanta-3110/out"}, {"type", "symlink"},
                                       {"link", QString::fromStdString(m_dir.path())}}});
    auto failing = makeHandler();
    EXPECT_EQ(attempt(*failing), AutoUpgradeHandler::ERR_UPDATEFILE_UPGRADE_PROC);
    EXPECT_TRUE(fs::is_empty(m_folder));

    makePackage(QJsonArray{});
    auto first = makeHandler();
    ASSERT_EQ(attempt(*first), AutoUpgradeHandler::ERR_UPDATEFILE_NOERR);
    for (int i = 0; i < 600 && !fs::exists(m_record); ++i) {
        QTest::qWait(50);
    }
    EXPECT_FALSE(fs::exists(m_folder + "/orvanta-3110-l32.tar.gz"));
    const std::string unpacked = ReadFile(m_record);
    const std::string first_tree = unpacked.substr(0, unpacked.find("/orvanta-3110/"));
    EXPECT_TRUE(fs::exists(first_tree)) << "the running installer's tree stays in its run";

    // The next run's attempt starts from an empty folder: the first tree is gone.
    fs::remove(m_record);
    auto second = makeHandler();
    ASSERT_EQ(attempt(*second), AutoUpgradeHandler::ERR_UPDATEFILE_NOERR);
    EXPECT_FALSE(fs::exists(first_tree));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u) << testing::PrintToString(names);
    EXPECT_EQ(names[0], "autoupgrade");
    EXPECT_EQ(names[1].rfind("unpack-", 0), 0u);
}

TEST_F(UpgradeAttempt, NothingIsAskedAfterAFailedUpgradeOrWithoutALinkedServer) {
    {
        SCOPED_TRACE("AutoUpgradeErrOccur true");
        SetErrOccur(true);
        auto handler = makeHandler();
        handler->startAutoUpgrade();
        EXPECT_EQ(handler->progress(), AutoUpgradeHandler::AUP_STOP);
        SetErrOccur(false);
    }
    {
        SCOPED_TRACE("no linked server");
        ASSERT_EQ(SystemDB::clearSystemDB(), 0);
        auto handler = makeHandler();
        handler->startAutoUpgrade();
        EXPECT_EQ(handler->progress(), AutoUpgradeHandler::AUP_STOP);
    }
    QTest::qWait(200);
    EXPECT_TRUE(m_server->requests().isEmpty());
}

TEST_F(UpgradeAttempt, SecondTriggerDuringAnAttemptIsRefused) {
    makePackage(QJsonArray{}, "linux32", QJsonObject{{"feed_stall", true}});
    auto handler = makeHandler();
    QSignalSpy ended(handler.get(), &AutoUpgradeHandler::sigAttemptEnded);
    handler->startAutoUpgrade();
    for (int i = 0; i < 600 && m_server->requests().isEmpty(); ++i) {
        QTest::qWait(50);
    }
    handler->startAutoUpgrade();
    EXPECT_EQ(handler->progress(), AutoUpgradeHandler::AUP_GET_RSS);
    QTest::qWait(200);
    EXPECT_EQ(requests("POST"), 1);
    handler->abort();
    ASSERT_TRUE(!ended.isEmpty() || ended.wait(kWaitMs));
    EXPECT_EQ(ended.first().first().toInt(), AutoUpgradeHandler::ERR_UPDATEFILE_QUERYRSS);
    EXPECT_TRUE(lastQueryTime().empty()) << "an unanswered query is no query";
}

TEST_F(UpgradeAttempt, FeedOutcomes) {
    {
        SCOPED_TRACE("no model for this platform: the query counts, nothing is fetched");
        makePackage(QJsonArray{}, "linux64");
        auto handler = makeHandler();
        EXPECT_EQ(attempt(*handler), AutoUpgradeHandler::ERR_UPDATEFILE_NOERR);
        EXPECT_EQ(requests("GET"), 0);
        EXPECT_FALSE(lastQueryTime().empty());
    }
    {
        SCOPED_TRACE("a feed cut before </rss>: a parse failure, the query does not count");
        ASSERT_EQ(SystemDB::setLastUpdateQueryTime(ustring("")), 0);
        std::ofstream(m_dir.file("feed.xml")) << "<rss><channel><item><buildnum>3110</buildnum>";
        auto handler = makeHandler();
        EXPECT_EQ(attempt(*handler), AutoUpgradeHandler::ERR_UPDATEFILE_PARSERSS);
        EXPECT_EQ(requests("GET"), 0);
        EXPECT_TRUE(lastQueryTime().empty());
    }
    EXPECT_FALSE(fs::exists(m_record));
}

TEST_F(UpgradeAttempt, HostilePackageWithTheRightChecksumStartsNothing) {
    makePackage(QJsonArray{QJsonObject{{"name", "orvanta-3110/out"}, {"type", "symlink"},
                                       {"link", QString::fromStdString(m_dir.path())}}});
    auto handler = makeHandler();
    EXPECT_EQ(attempt(*handler), AutoUpgradeHandler::ERR_UPDATEFILE_UPGRADE_PROC);
    QTest::qWait(300);
    EXPECT_FALSE(fs::exists(m_record));
    for (const auto& entry : fs::directory_iterator(m_folder)) {
        EXPECT_EQ(entry.path().filename().string().rfind("unpack-", 0), std::string::npos)
            << "a refused tree stays: " << entry.path();
    }
}

TEST_F(UpgradeAttempt, QuitDuringAStallPauseEndsTheThreadAtOnce) {
    makePackage(QJsonArray{}, "linux32", QJsonObject{{"stall_after", 100}});
    auto handler = makeHandler();
    handler->downloader()->setTimeout(1); // the pause stays at its 60 s
    std::atomic<bool> paused{false};
    QObject::connect(handler->downloader(), &CUpdateFileDownloader::sigStallPause,
                     handler->downloader(), [&] { paused = true; }, Qt::DirectConnection);
    handler->startThread();
    QMetaObject::invokeMethod(handler.get(), &AutoUpgradeHandler::startAutoUpgrade,
                              Qt::QueuedConnection);
    for (int i = 0; i < kWaitMs / 50 && !paused; ++i) {
        QTest::qWait(50);
    }
    ASSERT_TRUE(paused);
    QElapsedTimer clock;
    clock.start();
    QMetaObject::invokeMethod(handler.get(), &AutoUpgradeHandler::abort, Qt::QueuedConnection);
    handler->joinThread();
    // Far less than the pause: the abort did not wait for it.
    EXPECT_LT(clock.elapsed(), 30000);
    EXPECT_EQ(requests("GET"), 1);
}

// Warnings of the toolkit while the test's code runs, kept for a look afterwards.
class WarningLog {
public:
    WarningLog() {
        s_lines.clear();
        m_previous = qInstallMessageHandler(&WarningLog::keep);
    }
    ~WarningLog() { qInstallMessageHandler(m_previous); }
    QStringList lines() const {
        std::lock_guard<std::mutex> lock(s_lock);
        return s_lines;
    }

private:
    static void keep(QtMsgType, const QMessageLogContext&, const QString& text) {
        std::lock_guard<std::mutex> lock(s_lock);
        s_lines << text;
    }
    static inline std::mutex s_lock;
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

// The scheduler runs its timers on the handler's thread; a handler aborted and deleted from the
// main thread (as the client manager does) leaves no timer for the main thread to stop.
TEST_F(UpgradeAttempt, AHandlerEndedFromTheMainThreadStopsItsTimersOnItsOwn) {
    WarningLog warnings;
    {
        auto handler = makeHandler();
        handler->startThread();
        QMetaObject::invokeMethod(handler.get(), &AutoUpgradeHandler::initializeScheduler,
                                  Qt::BlockingQueuedConnection);
        handler->abort();
        handler->joinThread();
    }
    for (const QString& line : warnings.lines()) {
        EXPECT_FALSE(line.contains(QLatin1String("Timers cannot be stopped")))
            << line.toStdString();
    }
}

} // namespace
