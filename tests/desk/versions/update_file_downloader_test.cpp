// The package downloader against the stand-in update server: fresh and resumed downloads, the
// server's range answers, stalls, redirects, refused set-ups and a private folder that is not
// private, and the proxy's account given only when the proxy asks.
#include "desk/versions/update_file_downloader.h"

#include "core/logger.h"
#include "support/child_process.h"
#include "support/proxy_peers.h"
#include "support/scoped_env.h"
#include "support/scripted_proxy.h"
#include "support/temp_dir.h"
#include "update_server.h"

#include <QCryptographicHash>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace {

constexpr int kWaitMs = 30000;
namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class PackageDownload : public ::testing::Test {
protected:
    void SetUp() override {
        std::mt19937 random(7);
        m_package.resize(300 * 1024);
        for (char& c : m_package) {
            c = static_cast<char>(random());
        }
        m_sum = QString::fromLatin1(
            QCryptographicHash::hash(QByteArray::fromStdString(m_package), QCryptographicHash::Md5)
                .toHex());
        WriteFile(m_dir.file("package.tar.gz"), m_package);
        m_folder = m_dir.file("marv-orvt");
        ASSERT_EQ(mkdir(m_folder.c_str(), 0700), 0);
        m_pki = std::make_unique<peer::TestPki>(m_dir.file("pki"));
        m_server = std::make_unique<UpdateServer>(m_dir.path(), m_pki.get());
        m_transport.caCertificates = CaOf(*m_pki);
        m_transport.proxySettings = [] { return ProxyInfo(); };
        serve(QJsonObject());
    }

    void serve(QJsonObject control) {
        control[QStringLiteral("package")] = QString::fromStdString(m_dir.file("package.tar.gz"));
        m_server->setControl(control);
    }

    QUrl link() const {
        return QUrl(QStringLiteral("https://%1/pkg/orvanta-3110-linux32.tar.gz")
                        .arg(m_server->address()));
    }
    QString target() const { return QString::fromStdString(m_folder) + "/orvanta-3110-linux32.tar.gz"; }
    std::string partFile() const { return m_folder + "/" + m_sum.toStdString(); }

    std::unique_ptr<CUpdateFileDownloader> make() {
        auto d = std::make_unique<CUpdateFileDownloader>(m_transport, QString::fromStdString(m_folder));
        d->setPauseMs(100);
        return d;
    }

    // Runs one download to its end; the error sigDownloadReady carried.
    int run(CUpdateFileDownloader& d) {
        QSignalSpy ready(&d, &CUpdateFileDownloader::sigDownloadReady);
        d.doDownload();
        if (ready.isEmpty() && !ready.wait(kWaitMs)) {
            ADD_FAILURE() << "no sigDownloadReady";
            return -1;
        }
        EXPECT_EQ(ready.size(), 1);
        EXPECT_EQ(d.getError(), ready.first().first().toInt());
        return ready.first().first().toInt();
    }

    QStringList ranges() const {
        QStringList out;
        for (const QJsonObject& r : m_server->requests()) {
            out << r[QStringLiteral("range")].toString();
        }
        return out;
    }

    TempDir m_dir;
    std::string m_package;
    QString m_sum;
    std::string m_folder;
    std::unique_ptr<peer::TestPki> m_pki;
    std::unique_ptr<UpdateServer> m_server;
    UpgradeTransport m_transport;
};

TEST_F(PackageDownload, FreshDownloadIsCheckedAndPutAtItsTarget) {
    auto d = make();
    ASSERT_TRUE(d->setDownloadInfo(link(), m_sum, target()));
    ASSERT_EQ(run(*d), 0);
    EXPECT_EQ(ReadFile(target().toStdString()), m_package);
    EXPECT_FALSE(fs::exists(partFile()));
    EXPECT_EQ(ranges(), QStringList{QString()});
}

TEST_F(PackageDownload, ChecksumInCapitalsOrWithBlanksMatches) {
    for (const QString& sum : {m_sum.toUpper(), QStringLiteral("  ") + m_sum + QStringLiteral("\t\n")}) {
        SCOPED_TRACE(sum.toStdString());
        auto d = make();
        ASSERT_TRUE(d->setDownloadInfo(link(), sum, target()));
        ASSERT_EQ(run(*d), 0);
        EXPECT_EQ(ReadFile(target().toStdString()), m_package);
        fs::remove(target().toStdString());
    }
}

TEST_F(PackageDownload, ALinksUserAndPasswordNeverReachTheLog) {
    const std::string levels = m_dir.file("levels");
    std::ofstream(levels) << "auto_upgrade=7\n";
    ASSERT_EQ(Logger::Initialize(Logger::FILE_LOGGER, m_dir.file("ui.log"), levels, 2), 0);
    serve(QJsonObject());
    // A link the server does not serve: the failure is logged with the link.
    QUrl secret(QStringLiteral("https://%1/missing/orvanta-3110-linux32.tar.gz").arg(m_server->address()));
    secret.setUserInfo(QStringLiteral("alice:s3cret"));
    auto d = make();
    ASSERT_TRUE(d->setDownloadInfo(secret, m_sum, target()));
    EXPECT_NE(run(*d), 0);
    Logger::ResetForTesting();
    std::ifstream in(m_dir.file("ui.log"));
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("Download new version file of [https://***@"), std::string::npos) << log;
    EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
}

TEST_F(PackageDownload, WrongPackageFailsItsChecksumAndLeavesNothing) {
    auto d = make();
    const QString other = QStringLiteral("00112233445566778899aabbccddeeff");
    ASSERT_TRUE(d->setDownloadInfo(link(), other, target()));
    EXPECT_EQ(run(*d), CUpdateFileDownloader::ERR_CHECKSUM);
    EXPECT_FALSE(fs::exists(target().toStdString()));
    EXPECT_FALSE(fs::exists(m_folder + "/" + other.toStdString()));
}

TEST_F(PackageDownload, InterruptedDownloadResumesInANewDownloader) {
    serve(QJsonObject{{QStringLiteral("cut_after"), 100000}});
    {
        auto first = make();
        ASSERT_TRUE(first->setDownloadInfo(link(), m_sum, target()));
        EXPECT_NE(run(*first), 0);
    }
    ASSERT_EQ(fs::file_size(partFile()), 100000u);
    EXPECT_FALSE(fs::exists(target().toStdString()));
    auto second = make();
    ASSERT_TRUE(second->setDownloadInfo(link(), m_sum, target()));
    ASSERT_EQ(run(*second), 0);
    EXPECT_EQ(ReadFile(target().toStdString()), m_package);
    EXPECT_EQ(ranges(), (QStringList{QString(), QStringLiteral("bytes=100000-")}));
}

// The first download runs in a process of its own that is killed mid-transfer, as a log-out or
// a crash would end the tray application: the next process resumes from whatever reached the
// disk, and the package it puts in place is whole.
TEST_F(PackageDownload, DownloadKilledWithItsProcessResumesInANewOne) {
    serve(QJsonObject{{QStringLiteral("stall_after"), 200000}});
    const ScopedEnv folder("ORVANTA_TEST_DL_FOLDER", m_folder);
    const ScopedEnv url("ORVANTA_TEST_DL_LINK", link().toString().toStdString());
    const ScopedEnv sum("ORVANTA_TEST_DL_SUM", m_sum.toStdString());
    const ScopedEnv dest("ORVANTA_TEST_DL_TARGET", target().toStdString());
    const ScopedEnv ca("ORVANTA_TEST_DL_CA", m_pki->caCert());
    testsupport::ChildProcess child(
        {"/proc/self/exe", "--gtest_also_run_disabled_tests",
         "--gtest_filter=PackageDownloadChild.DISABLED_DownloadsUntilKilled"},
        m_dir.file("child.log"));
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    std::error_code ec;
    // Whatever the child's file layer has handed to the kernel by now survives the kill.
    while (!(fs::exists(partFile(), ec) && fs::file_size(partFile(), ec) >= 65536)) {
        ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the child wrote no part file";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(::kill(child.pid(), SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child.pid(), &status, 0), child.pid());
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_FALSE(fs::exists(target().toStdString()));

    const auto kept = fs::file_size(partFile());
    serve(QJsonObject());
    auto second = make();
    ASSERT_TRUE(second->setDownloadInfo(link(), m_sum, target()));
    ASSERT_EQ(run(*second), 0);
    EXPECT_EQ(ReadFile(target().toStdString()), m_package);
    EXPECT_FALSE(fs::exists(partFile()));
    const QStringList seen = ranges();
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[1], QStringLiteral("bytes=%1-").arg(kept));
}

// The killed process of the test above: disabled, so it runs only when that test starts it.
TEST(PackageDownloadChild, DISABLED_DownloadsUntilKilled) {
    const char* folder = std::getenv("ORVANTA_TEST_DL_FOLDER");
    if (folder == nullptr) {
        GTEST_SKIP() << "started only by DownloadKilledWithItsProcessResumesInANewOne";
    }
    UpgradeTransport transport;
    transport.caCertificates =
        QSslCertificate::fromPath(QString::fromLocal8Bit(std::getenv("ORVANTA_TEST_DL_CA")));
    transport.proxySettings = [] { return ProxyInfo(); };
    CUpdateFileDownloader d(transport, QString::fromLocal8Bit(folder));
    ASSERT_TRUE(d.setDownloadInfo(QUrl(QString::fromLocal8Bit(std::getenv("ORVANTA_TEST_DL_LINK"))),
                                  QString::fromLocal8Bit(std::getenv("ORVANTA_TEST_DL_SUM")),
                                  QString::fromLocal8Bit(std::getenv("ORVANTA_TEST_DL_TARGET"))));
    QSignalSpy ready(&d, &CUpdateFileDownloader::sigDownloadReady);
    d.doDownload();
    ready.wait(kWaitMs * 4); // the parent kills this process long before
    ADD_FAILURE() << "the download ended before the parent's kill";
}

TEST_F(PackageDownload, RangeAnswersOfTheServer) {
    struct Case {
        const char* name;
        std::string part;        // the part file before the download
        const char* range;       // "honour" or "ignore"
        QStringList wantRanges;  // the Range headers the server saw
    };
    const std::string damaged(m_package.size(), 'x');
    const std::vector<Case> cases = {
        {"range ignored: the part file starts again at 0", m_package.substr(0, 5000), "ignore",
         {QStringLiteral("bytes=5000-")}},
        {"a 206 of the whole package: the part file starts again at 0",
         m_package.substr(0, 5000), "from-zero", {QStringLiteral("bytes=5000-")}},
        {"complete part file and 416: done", m_package, "honour",
         {QStringLiteral("bytes=307200-")}},
        {"damaged part file and 416: fetched once more", damaged, "honour",
         {QStringLiteral("bytes=307200-"), QString()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(m_server->journal());
        fs::remove(target().toStdString());
        WriteFile(partFile(), c.part);
        serve(QJsonObject{{QStringLiteral("range"), QString::fromLatin1(c.range)}});
        auto d = make();
        ASSERT_TRUE(d->setDownloadInfo(link(), m_sum, target()));
        ASSERT_EQ(run(*d), 0);
        EXPECT_EQ(ReadFile(target().toStdString()), m_package);
        EXPECT_EQ(ranges(), c.wantRanges);
    }
}

TEST_F(PackageDownload, PartFromTheWrongPlaceIsNotAppended) {
    const std::string part = m_package.substr(0, 5000);
    WriteFile(partFile(), part);
    serve(QJsonObject{{QStringLiteral("range"), QStringLiteral("from-one")}});
    auto d = make();
    ASSERT_TRUE(d->setDownloadInfo(link(), m_sum, target()));
    EXPECT_EQ(run(*d), CUpdateFileDownloader::ERR_CHECKSUM);
    EXPECT_EQ(ReadFile(partFile()), part);
    EXPECT_FALSE(fs::exists(target().toStdString()));
}

TEST_F(PackageDownload, RedirectIsNotFollowed) {
    serve(QJsonObject{{QStringLiteral("redirect"),
                       QStringLiteral("https://%1/pkg/elsewhere").arg(m_server->address())}});
    auto d = make();
    ASSERT_TRUE(d->setDownloadInfo(link(), m_sum, target()));
    EXPECT_EQ(run(*d), CUpdateFileDownloader::ERR_CHECKSUM);
    EXPECT_EQ(m_server->requests().size(), 1);
    EXPECT_FALSE(fs::exists(target().toStdString()));
}

TEST_F(PackageDownload, StalledTransferRestartsOnceFromWhereItStopped) {
    serve(QJsonObject{{QStringLiteral("stall_after"), 65536}});
    auto d = make();
    d->setTimeout(1);
    QSignalSpy paused(d.get(), &CUpdateFileDownloader::sigStallPause);
    ASSERT_TRUE(d->setDownloadInfo(link(), m_sum, target()));
    ASSERT_EQ(run(*d), 0);
    EXPECT_EQ(paused.size(), 1);
    EXPECT_EQ(ReadFile(target().toStdString()), m_package);
    const QStringList seen = ranges();
    ASSERT_EQ(seen.size(), 2);
    EXPECT_TRUE(seen[1].startsWith(QStringLiteral("bytes="))) << seen[1].toStdString();
    EXPECT_NE(seen[1], QStringLiteral("bytes=0-"));
}

TEST_F(PackageDownload, AbortInThePauseEndsAtOnce) {
    serve(QJsonObject{{QStringLiteral("stall_after"), 65536}});
    auto d = make();
    d->setTimeout(1);
    d->setPauseMs(CUpdateFileDownloader::kDefaultPauseMs);
    QSignalSpy paused(d.get(), &CUpdateFileDownloader::sigStallPause);
    QSignalSpy ready(d.get(), &CUpdateFileDownloader::sigDownloadReady);
    ASSERT_TRUE(d->setDownloadInfo(link(), m_sum, target()));
    d->doDownload();
    ASSERT_TRUE(paused.wait(kWaitMs));
    d->abort();
    // Ended by the abort itself, not by the end of the 60 s pause.
    ASSERT_EQ(ready.size(), 1);
    EXPECT_EQ(ready.first().first().toInt(), int(QNetworkReply::OperationCanceledError));
    EXPECT_EQ(m_server->requests().size(), 1);
    EXPECT_TRUE(fs::exists(partFile())); // kept for a later resume
}

TEST_F(PackageDownload, PackageLargerThanTheLimitIsDropped) {
    auto d = make();
    d->setPackageLimit(100000);
    ASSERT_TRUE(d->setDownloadInfo(link(), m_sum, target()));
    EXPECT_EQ(run(*d), CUpdateFileDownloader::ERR_TOOLARGE);
    EXPECT_FALSE(fs::exists(partFile()));
    EXPECT_FALSE(fs::exists(target().toStdString()));
}

TEST_F(PackageDownload, RefusedSetUpFetchesNothingAndTouchesNothingOutside) {
    const std::string victim = m_dir.file("x");
    WriteFile(victim, "victim");
    struct Case {
        const char* name;
        QString sum;
        QString target;
        QUrl link;
    };
    const QString inside = target();
    const std::vector<Case> cases = {
        {"checksum ../x", QStringLiteral("../x"), inside, link()},
        {"checksum ../../x", QStringLiteral("../../x"), inside, link()},
        {"31 digits", m_sum.left(31), inside, link()},
        {"33 digits", m_sum + QStringLiteral("0"), inside, link()},
        {"32 characters, not hex", m_sum.left(31) + QStringLiteral("g"), inside, link()},
        {"target outside the folder", m_sum, QString::fromStdString(victim), link()},
        {"target through ..", m_sum, QString::fromStdString(m_folder) + "/../x", link()},
        {"plain http link", m_sum, inside,
         QUrl(QStringLiteral("http://%1/pkg/p.tar.gz").arg(m_server->address()))},
        {"file link", m_sum, inside, QUrl(QStringLiteral("file:///etc/passwd"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = make();
        EXPECT_FALSE(d->setDownloadInfo(c.link, c.sum, c.target));
        EXPECT_EQ(run(*d), CUpdateFileDownloader::ERR_REFUSED);
        EXPECT_EQ(ReadFile(victim), "victim");
        EXPECT_TRUE(fs::is_empty(m_folder));
    }
    EXPECT_TRUE(m_server->requests().isEmpty());
}

TEST_F(PackageDownload, NewChecksumRemovesTheOldPartFileOnlyInsideTheFolder) {
    const std::string victim = m_dir.file("victim");
    WriteFile(victim, "victim");
    const QString oldSum = QStringLiteral("00112233445566778899aabbccddeeff");
    auto d = make();
    ASSERT_TRUE(d->setDownloadInfo(link(), oldSum, target()));
    // The old part file is a link out of the folder: removing it removes the link only.
    fs::create_symlink(victim, m_folder + "/" + oldSum.toStdString());
    ASSERT_TRUE(d->setDownloadInfo(link(), m_sum, target()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_folder + "/" + oldSum.toStdString())));
    EXPECT_EQ(ReadFile(victim), "victim");
    EXPECT_EQ(run(*d), 0);
}

TEST_F(PackageDownload, PartFileThatIsALinkIsNeverWrittenThrough) {
    const std::string victim = m_dir.file("victim");
    WriteFile(victim, "victim");
    fs::create_symlink(victim, partFile());
    auto d = make();
    ASSERT_TRUE(d->setDownloadInfo(link(), m_sum, target()));
    EXPECT_EQ(run(*d), CUpdateFileDownloader::ERR_SAVEFILE);
    EXPECT_EQ(ReadFile(victim), "victim");
    EXPECT_TRUE(m_server->requests().isEmpty());
}

TEST_F(PackageDownload, FolderThatIsNotPrivateFetchesNothing) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> spoil;
    };
    const std::string elsewhere = m_dir.file("elsewhere");
    const std::vector<Case> cases = {
        {"mode 0777", [](const std::string& f) { chmod(f.c_str(), 0777); }},
        {"mode 0750", [](const std::string& f) { chmod(f.c_str(), 0750); }},
        {"a link to a private folder",
         [&](const std::string& f) {
             fs::remove_all(f);
             fs::create_directory(elsewhere);
             chmod(elsewhere.c_str(), 0700);
             fs::create_directory_symlink(elsewhere, f);
         }},
        {"missing", [](const std::string& f) { fs::remove_all(f); }},
        {"owned by another user",
         [](const std::string& f) {
             if (geteuid() != 0 || chown(f.c_str(), 65534, 65534) != 0) {
                 GTEST_SKIP() << "changing a folder's owner needs root";
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_folder);
        fs::remove_all(elsewhere);
        ASSERT_EQ(mkdir(m_folder.c_str(), 0700), 0);
        c.spoil(m_folder);
        auto d = make();
        ASSERT_TRUE(d->setDownloadInfo(link(), m_sum, target()));
        EXPECT_EQ(run(*d), CUpdateFileDownloader::ERR_SAVEFILE);
        EXPECT_TRUE(m_server->requests().isEmpty());
        EXPECT_FALSE(fs::exists(elsewhere + "/" + m_sum.toStdString()));
    }
}

TEST_F(PackageDownload, ThroughTinyproxyWithBasic) {
    peer::Tinyproxy proxy(m_dir.path(), "upgrader", "s3cret");
    m_transport.proxySettings = [&] {
        ProxyInfo p;
        p.use_proxy = true;
        p.proxy_ip = "127.0.0.1";
        p.proxy_port = static_cast<uint16_t>(proxy.port());
        p.user_name = "upgrader";
        p.password = "s3cret";
        return p;
    };
    auto d = make();
    ASSERT_TRUE(d->setDownloadInfo(link(), m_sum, target()));
    ASSERT_EQ(run(*d), 0);
    EXPECT_EQ(ReadFile(target().toStdString()), m_package);
}

TEST_F(PackageDownload, ProxyAccountIsSentOnlyAfterTheProxyAsks) {
    // The proxy asks for Basic on the first request and refuses the second, recording both.
    ScriptedProxy proxy([](int, int fd, ScriptedProxy& p) {
        for (int i = 0; i < 2; ++i) {
            if (p.readRequest(fd).empty()) {
                return;
            }
            ScriptedProxy::send(fd, i == 0 ? "HTTP/1.1 407 Proxy Authentication Required\r\n"
                                             "Proxy-Authenticate: Basic realm=\"t\"\r\n"
                                             "Content-Length: 0\r\n\r\n"
                                           : "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n"
                                             "Connection: close\r\n\r\n");
        }
    });
    m_transport.proxySettings = [&] {
        ProxyInfo p;
        p.use_proxy = true;
        p.proxy_ip = "127.0.0.1";
        p.proxy_port = static_cast<uint16_t>(proxy.port());
        p.user_name = "upgrader";
        p.password = "s3cret";
        return p;
    };
    auto d = make();
    ASSERT_TRUE(d->setDownloadInfo(link(), m_sum, target()));
    EXPECT_NE(run(*d), 0);
    const std::vector<std::string> heads = proxy.requests();
    ASSERT_GE(heads.size(), 2u);
    EXPECT_EQ(heads[0].find("Proxy-Authorization"), std::string::npos) << heads[0];
    EXPECT_NE(heads[1].find("Proxy-Authorization: Basic dXBncmFkZXI6czNjcmV0"), std::string::npos)
        << heads[1];
}

} // namespace
