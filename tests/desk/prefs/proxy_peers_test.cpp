// The proxy page against real proxies: what the page applies reaches a server's auto-connect
// monitor, which wakes and reaches kexhold-lite through tinyproxy (without and with Basic
// credentials), through squid with NTLM for a "DOM\user" account, and through the desktop's
// proxy as the get_system_proxy.sh stand-in reports it. Meanwhile no command line of any
// process and no log line holds the proxy password.
#include "desk/app/linked_server_fixture.h"

#include "core/logger.h"
#include "desk/app/kx_manager.h"
#include "desk/app/monitor.h"
#include "desk/app/system_info_manager.h"
#include "desk/app/system_proxy.h"
#include "desk/app/system_settings.h"
#include "desk/prefs/general_setting.h"
#include "desk/prefs/proxy_setting_page.h"
#include "desk/widgets/dpi_info.h"
#include "desk/widgets/str_table.h"
#include "support/event_wait.h"
#include "support/proxy_peers.h"
#include "support/scoped_env.h"
#include "support/scripted_prompts.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

namespace {

using namespace std::chrono_literals;

constexpr const char* kPassword = "Pr0xy-s3cret-7d41";

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file of /proc, read with plain reads: a process that ends meanwhile makes the read fail
// (ESRCH), which leaves what was read so far instead of throwing.
std::string readProcFile(const std::string& path) {
    std::string out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return out;
    }
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

// Every process's command line that holds needle, as "pid: cmdline". Processes come and go
// while the folder is walked.
std::vector<std::string> commandLinesHolding(const std::string& needle) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::string cmdline = readProcFile(it->path().string() + "/cmdline");
        if (cmdline.find(needle) != std::string::npos) {
            std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
            found.push_back(name + ": " + cmdline);
        }
    }
    return found;
}

// Every file below folder whose bytes hold needle.
std::vector<std::string> filesHolding(const std::string& folder, const std::string& needle) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec) && readAll(it->path().string()).find(needle) != std::string::npos) {
            found.push_back(it->path().string());
        }
    }
    return found;
}

// The auto-connect results the registry passes on, from the monitor's thread.
class Results {
public:
    void attach(KXManager& kx) {
        QObject::connect(
            &kx, &KXManager::sigReportAutoConnResult, &kx,
            [this](quint64, int result) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_results.push_back(result);
            },
            Qt::DirectConnection);
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_results.size();
    }
    int at(size_t i) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return i < m_results.size() ? m_results[i] : -100;
    }

private:
    std::mutex m_mutex;
    std::vector<int> m_results;
};

} // namespace

class ProxyPeersTest : public LinkedServerFixture {
protected:
    void SetUp() override {
        LinkedServerFixture::SetUp();
        StrTable::InitStrTable();
        SystemSettings::resetForTesting();
        SystemInfoManager::getInstance().resetSysStatus();
        m_log = dir().path() + "/desk.log";
        ASSERT_EQ(Logger::Initialize(Logger::FILE_LOGGER, ustring(m_log), ustring(), 3), 0);
    }
    void TearDown() override {
        m_dialog.reset();
        m_kx.reset();
        SystemSettings::setSystemProxyLookup({});
        SystemSettings::resetForTesting();
        Logger::ResetForTesting();
        LinkedServerFixture::TearDown();
    }

    // The registry with real monitors whose user proxy is the settings cache, as in the client;
    // the dialog in running mode wakes its monitors as the client manager wires it.
    void startClient(const ConnectionEntry& entry) {
        MonitorEnv e = env();
        e.user_proxy = [] { return SystemSettings::getProxySetting(); };
        m_kx = std::make_unique<KXManager>(ConnectionDeps{m_time, MakeMonitorFactory(e)});
        m_results.attach(*m_kx);
        m_kx->addConnectionMember(entry); // linked: its auto-connect monitor starts
        m_dpi = std::make_unique<DPIinfo>(1.0, QStringLiteral(ORVANTA_STAGE_DIR "/images/"),
                                          QString::fromStdString(dir().path() + "/scaled/"));
        m_dialog = std::make_unique<GeneralSetting>(*m_dpi);
        m_dialog->setDisplayMode(true);
        KXManager* kx = m_kx.get();
        QObject::connect(m_dialog.get(), &GeneralSetting::sigIssueConnectionSettingChange, kx,
                         [kx] { kx->wakeUpAllAutoConn(); });
        m_dialog->show();
        m_dialog->setCurrentPage(GeneralSetting::SETTING_PROXY);
    }
    ProxySettingPage& page() { return *m_dialog->proxyPage(); }

    // Applies an entry through the page and waits for the monitor's next result, watching the
    // command lines meanwhile.
    int applyAndWait(QRadioButton* mode, const QString& address, const QString& port,
                     const QString& user) {
        const size_t before = m_results.count();
        if (!user.isEmpty() != page().accountBox()->isChecked()) {
            page().manualRadio()->click();
            page().accountBox()->click();
        }
        mode->click();
        page().addressEdit()->setText(address);
        page().portEdit()->setText(port);
        page().userEdit()->setText(user);
        page().passwordEdit()->setText(user.isEmpty() ? QString() : QString::fromLatin1(kPassword));
        ScriptedPrompts prompts;
        ScopedPrompts installed(prompts);
        page().okButtonnClicked();
        EXPECT_TRUE(prompts.shown.empty());
        const bool got = WaitForEvents(
            [&] {
                for (const std::string& line : commandLinesHolding(kPassword)) {
                    ADD_FAILURE() << "the password on a command line: " << line;
                }
                return m_results.count() > before;
            },
            90s, 50ms);
        return got ? m_results.at(before) : -100;
    }

    void expectPasswordNowhere() {
        Logger::ResetForTesting(); // flushes and closes the file
        const std::string log = readAll(m_log);
        EXPECT_FALSE(log.empty());
        EXPECT_EQ(log.find(kPassword), std::string::npos) << log;
        EXPECT_TRUE(filesHolding(dir().path() + "/log", kPassword).empty());
        EXPECT_TRUE(filesHolding(m_bin.bin(), kPassword).empty());
        ASSERT_EQ(Logger::Initialize(Logger::FILE_LOGGER, ustring(m_log), ustring(), 3), 0);
    }

    std::string m_log;
    Results m_results;
    std::unique_ptr<KXManager> m_kx;
    std::unique_ptr<DPIinfo> m_dpi;
    std::unique_ptr<GeneralSetting> m_dialog;
};

TEST_F(ProxyPeersTest, AppliedProxiesCarryTheMonitorsConnection) {
    auto server = startServer("srv");
    ConnectionEntry entry = storedEntry(server->port());
    std::filesystem::create_directories(dir().path() + "/open");
    std::filesystem::create_directories(dir().path() + "/basic");
    peer::Tinyproxy open_proxy(dir().path() + "/open");
    peer::Tinyproxy basic_proxy(dir().path() + "/basic", "bob", kPassword);
    // squid's worker runs as nobody, who cannot pass the test program's private folders.
    std::unique_ptr<TempDir> squid_dir;
    {
        ScopedEnv shared_tmp("TMPDIR", "/tmp");
        squid_dir = std::make_unique<TempDir>();
    }
    peer::Squid squid(squid_dir->path());
    const std::string target = "127.0.0.1:" + std::to_string(server->port());
    auto connects = [&](const std::string& log) {
        size_t n = 0;
        for (size_t at = log.find("CONNECT " + target); at != std::string::npos;
             at = log.find("CONNECT " + target, at + 1)) {
            ++n;
        }
        return n;
    };

    startClient(entry);
    ASSERT_TRUE(WaitForEvents([&] { return m_results.count() >= 1; }, 90s, 50ms))
        << "the first direct check never reported";
    EXPECT_EQ(m_results.at(0), AC_NOCHANGE);

    // tinyproxy, no account: the monitor wakes and takes the new route through it.
    EXPECT_EQ(applyAndWait(page().manualRadio(), "127.0.0.1", QString::number(open_proxy.port()), ""),
              AC_CONNECTION_CHANGE);
    EXPECT_GE(connects(readAll(dir().path() + "/open/tinyproxy.log")), 1u);
    ConnectionEntry stored;
    ASSERT_EQ(SystemDB::getConnectionEntryByConnID(entry.connection_info.conn_id, stored), 0);
    EXPECT_EQ(stored.proxy_info.proxy_port, open_proxy.port());

    // tinyproxy asking for Basic credentials.
    EXPECT_EQ(applyAndWait(page().manualRadio(), "127.0.0.1", QString::number(basic_proxy.port()),
                           "bob"),
              AC_CONNECTION_CHANGE);
    EXPECT_GE(connects(readAll(dir().path() + "/basic/tinyproxy.log")), 1u);

    // squid with NTLM, the account given as domain, backslash, user.
    EXPECT_EQ(applyAndWait(page().manualRadio(), "127.0.0.1", QString::number(squid.port()),
                           QStringLiteral("DOM\\user")),
              AC_CONNECTION_CHANGE);
    const std::string access = squid.accessLog();
    EXPECT_NE(access.find("CONNECT " + target), std::string::npos) << access;
    EXPECT_NE(access.find("user"), std::string::npos) << access;
    EXPECT_EQ(SystemSettings::getProxySetting().domain, "DOM");

    // The desktop's proxy, as the stand-in script reports it: the open tinyproxy again.
    m_bin.proxyScenario("LINE='127.0.0.1:" + std::to_string(open_proxy.port()) + "'\n");
    const std::string script = m_bin.proxyScript();
    SystemSettings::setSystemProxyLookup([script](ProxyInfo& info) {
        return GetSysProxyInfo(info, SystemProxySource{script, std::chrono::milliseconds(30000)});
    });
    const size_t open_before = connects(readAll(dir().path() + "/open/tinyproxy.log"));
    EXPECT_EQ(applyAndWait(page().systemProxyRadio(), "", "", ""), AC_CONNECTION_CHANGE);
    EXPECT_GT(connects(readAll(dir().path() + "/open/tinyproxy.log")), open_before);
    EXPECT_FALSE(m_bin.proxyRuns().empty());

    expectPasswordNowhere();
    m_kx->terminateAutoConn(entry.connection_info.conn_id);
}
