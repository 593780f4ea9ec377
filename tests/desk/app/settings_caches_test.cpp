// The settings caches on a real settings database, read back with the sqlite3 shell, and the
// system-proxy lookup through the get_system_proxy.sh stand-in.
#include "clientdb/system_db.h"
#include "desk/app/language_settings.h"
#include "desk/app/system_proxy.h"
#include "desk/app/system_settings.h"
#include "outside_programs.h"
#include "support/sqlite_shell.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

using namespace std::chrono_literals;

namespace {

// Checks that the cached settings and the rows in the SQLite file agree after writes, proxy
// lookups and reloads. Tests write through SystemSettings, read the cache back, and look at the
// same file from outside with the sqlite3 shell. SystemDB and SystemSettings are static and
// outlive a test, so the fixture opens a new database, resets the cache and installs a lookup that
// runs the script, then undoes this at the end. The language tests work without the fixture, on
// database files of their own.
class SettingsCachesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Closes whatever an earlier test may have left open before this test's file is opened.
        SystemDB::destroy();
        ASSERT_EQ(SystemDB::initialize(db()), 0);
        SystemSettings::resetForTesting();
        useLimit(20s);
    }
    void TearDown() override {
        SystemSettings::resetForTesting();
        SystemDB::destroy();
    }

    std::string db() const { return m_dir.file("sys.sqlite"); }
    void useLimit(std::chrono::milliseconds limit) {
        // The lambda holds its own copies of the script path and the limit, since it is called
        // long after this function has returned.
        SystemSettings::setSystemProxyLookup([script = m_bin.proxyScript(), limit](ProxyInfo& p) {
            return GetSysProxyInfo(p, SystemProxySource{script, limit});
        });
    }
    // The stored proxy address as "ip:port".
    std::string storedProxy() const {
        // Sorted by key, the address comes before the port, which gives "h:3128"; the shell adds
        // the line end that callers compare with.
        return testsupport::sqliteShell(
            db(), "SELECT group_concat(value, ':') FROM (SELECT value FROM system_table WHERE key "
                  "IN ('user_proxy_ip', 'user_proxy_port') ORDER BY key);");
    }

    TempDir m_dir;
    // Built from m_dir, so it must stay declared after it: members are constructed in the order of
    // declaration.
    OutsideBin m_bin{m_dir};
};

// The user name and password are the same in every call, so a test can see whether a lookup that
// replaces the address leaves them alone.
ProxyInfo Proxy(bool use_proxy, bool use_sys_proxy, const char* ip, uint16_t port) {
    ProxyInfo p;
    p.use_proxy = use_proxy;
    p.use_sys_proxy = use_sys_proxy;
    p.proxy_ip = ip;
    p.proxy_port = port;
    p.user_name = "u";
    p.password = "secret";
    return p;
}

} // namespace

// Each row stores the proxy "old:8080" with the given switches while the script answers as
// the scenario says, then reads it back through getProxySetting.
TEST_F(SettingsCachesTest, ProxySwitchesAgainstScriptAnswers) {
    struct Row {
        const char* name;
        bool use_proxy;
        bool use_sys_proxy;
        const char* scenario;
        bool script_missing;
        const char* want; // cache and row
        bool script_runs;
    };
    // Only a full "host:port" with a port from 1 to 65535 replaces the old address. Cut down to 16
    // bits, 99999 would become 34463 and look valid, hence its row. The last three rows show that
    // the script runs only when both switches are on.
    const Row rows[] = {
        {"host and port", true, true, "LINE='h:3128'\n", false, "h:3128", true},
        {"without line end", true, true, "LINE='h:3128'\nNEWLINE=0\n", false, "h:3128", true},
        {"no_proxy keeps the address", true, true, "LINE=no_proxy\n", false, "old:8080", true},
        {"empty answer", true, true, "EMPTY=1\n", false, "old:8080", true},
        {"no port", true, true, "LINE='h'\n", false, "old:8080", true},
        {"port 0", true, true, "LINE='h:0'\n", false, "old:8080", true},
        {"port past 65535", true, true, "LINE='h:99999'\n", false, "old:8080", true},
        {"script fails", true, true, "LINE='h:3128'\nEXIT=3\n", false, "old:8080", true},
        {"no script", true, true, "", true, "old:8080", false},
        {"own proxy only", true, false, "LINE='h:3128'\n", false, "old:8080", false},
        {"system proxy switch alone", false, true, "LINE='h:3128'\n", false, "old:8080", false},
        {"no proxy", false, false, "LINE='h:3128'\n", false, "old:8080", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Drops the record of earlier runs, so the check at the end of the loop speaks of this row
        // alone.
        m_bin.forgetRuns();
        m_bin.proxyScenario(row.scenario);
        if (row.script_missing) {
            // The script stays away until the setting has been read back, because a read can start
            // a lookup just as a write can.
            std::filesystem::rename(m_bin.proxyScript(), m_bin.proxyScript() + ".away");
        }
        SystemSettings::setProxySetting(Proxy(row.use_proxy, row.use_sys_proxy, "old", 8080));
        const ProxyInfo got = SystemSettings::getProxySetting();
        if (row.script_missing) {
            std::filesystem::rename(m_bin.proxyScript() + ".away", m_bin.proxyScript());
        }
        EXPECT_EQ(got.proxy_ip + ":" + std::to_string(got.proxy_port), row.want);
        EXPECT_EQ(storedProxy(), std::string(row.want) + "\n");
        EXPECT_EQ(got.password, "secret");
        EXPECT_EQ(got.use_proxy, row.use_proxy);
        // Asks whether the script ran, not how often, since the write and the read may each start
        // it.
        EXPECT_EQ(!m_bin.proxyRuns().empty(), row.script_runs);
    }
}

TEST_F(SettingsCachesTest, FailedLookupKeepsTheLastAddress) {
    m_bin.proxyScenario("LINE='first:3128'\n");
    // Starts with no address at all, so "first" and 3128 can only come from the script.
    SystemSettings::setProxySetting(Proxy(true, true, "", 0));
    EXPECT_EQ(SystemSettings::getProxySetting().proxy_ip, "first");
    m_bin.proxyScenario("LINE=no_proxy\n");
    // This read asks the script again and gets no proxy; the address from the earlier lookup must
    // stand, in the cache and in the row.
    const ProxyInfo got = SystemSettings::getProxySetting();
    EXPECT_EQ(got.proxy_ip, "first");
    EXPECT_EQ(got.proxy_port, 3128);
    EXPECT_EQ(storedProxy(), "first:3128\n");
}

TEST_F(SettingsCachesTest, ScriptPastItsLimitIsKilledAndKeepsTheAddress) {
    useLimit(300ms);
    // The script waits for a file that is never made, so only the 300 ms limit can end it. Had its
    // answer been taken, the address would read "late".
    m_bin.proxyScenario("WAIT_FOR='" + m_dir.file("never") + "'\nLINE='late:1'\n");
    SystemSettings::setProxySetting(Proxy(true, true, "old", 8080));
    EXPECT_EQ(SystemSettings::getProxySetting().proxy_ip, "old");
    EXPECT_EQ(storedProxy(), "old:8080\n");
}

TEST_F(SettingsCachesTest, ScriptRunsWithAnEmptyLibraryPath) {
    m_bin.proxyScenario("LINE='h:3128'\n");
    ProxyInfo p;
    ASSERT_EQ(GetSysProxyInfo(p, SystemProxySource{m_bin.proxyScript(), 20s}), 0);
    // One line means one run, and nothing after the equals sign means the variable was empty for
    // the script.
    EXPECT_EQ(m_bin.proxyRuns(), "LD_LIBRARY_PATH=\n");
    m_bin.proxyScenario("LINE=no_proxy\n");
    // The failed call still changes the struct it was given: "h" and 3128 become an empty address
    // and port 80. Whoever wants to keep an old address must not take it from here after a
    // failure.
    EXPECT_EQ(GetSysProxyInfo(p, SystemProxySource{m_bin.proxyScript(), 20s}), -1);
    EXPECT_EQ(p.proxy_ip, "");
    EXPECT_EQ(p.proxy_port, 80);
}

// A lookup waiting on the script holds no lock that a reader or another writer needs.
TEST_F(SettingsCachesTest, ReadersAreNotHeldByALookup) {
    const std::string release = m_dir.file("release");
    m_bin.proxyScenario("WAIT_FOR='" + release + "'\nLINE='h:3128'\n");
    {
        // Switches stored without a lookup yet: the script only runs on the reader below.
        ProxyInfo p = Proxy(true, true, "old", 8080);
        ASSERT_EQ(SystemDB::setUserProxyInfo(p), 0);
        SystemSettings::initialize();
    }
    // Started on its own thread, because this read blocks until the script answers.
    auto lookup = std::async(std::launch::async, [] { return SystemSettings::getProxySetting(); });
    const auto until = std::chrono::steady_clock::now() + 20s;
    // A recorded run means the script has started and the lookup is under way. Without this wait,
    // the calls below might finish before the lookup had begun and prove nothing.
    while (m_bin.proxyRuns().empty() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_FALSE(m_bin.proxyRuns().empty()) << "the script never started";
    GeneralOptions options = SystemSettings::getGeneralOption();
    options.sync_mode = 1;
    EXPECT_EQ(SystemSettings::setGeneralOption(options), 0);
    EXPECT_EQ(SystemSettings::getGeneralOption().sync_mode, 1);
    // Still pending after the calls above have returned, so they did not wait for it.
    EXPECT_EQ(lookup.wait_for(0s), std::future_status::timeout) << "the lookup did not wait";
    // Making this file lets the script go on and print its answer.
    testsupport::WriteBytes(release, "");
    EXPECT_EQ(lookup.get().proxy_ip, "h");
    EXPECT_EQ(storedProxy(), "h:3128\n");
}

TEST_F(SettingsCachesTest, InitializePicksUpAnotherWritersOptions) {
    GeneralOptions options;
    options.use_bw_icon = true;
    options.open_folder = "/home/x";
    ASSERT_EQ(SystemSettings::setGeneralOption(options), 0);
    // Starts as a failure, so a status that is never set cannot pass for success.
    int status = -1;
    testsupport::sqliteShell(db(), "UPDATE system_table SET value = '1' WHERE key = 'sync_mode';",
                             &status);
    ASSERT_EQ(status, 0);
    // The row has been changed behind the cache, which keeps its 0 until initialize reads the
    // database again.
    EXPECT_EQ(SystemSettings::getGeneralOption().sync_mode, 0);
    SystemSettings::initialize();
    const GeneralOptions got = SystemSettings::getGeneralOption();
    EXPECT_EQ(got.sync_mode, 1);
    EXPECT_TRUE(got.use_bw_icon);
    EXPECT_EQ(got.open_folder, ustring("/home/x"));
}

TEST_F(SettingsCachesTest, WizardModeClearsTheStoredProxy) {
    SystemSettings::setProxySetting(Proxy(true, false, "mine", 1080));
    EXPECT_EQ(storedProxy(), "mine:1080\n");
    SystemSettings::initializeWizardMode();
    EXPECT_FALSE(SystemSettings::getProxySetting().use_proxy);
    // In key order the password comes first and the switch second: an empty line, then 0.
    EXPECT_EQ(testsupport::sqliteShell(db(),
                                       "SELECT value FROM system_table WHERE key = "
                                       "'user_use_proxy' OR key = 'user_proxy_pass' ORDER BY key;"),
              "\n0\n");
}

TEST_F(SettingsCachesTest, FailedOptionsWriteIsReportedAndCached) {
    // With the database closed the write must fail. The caller gets -1, yet the new value still
    // holds in the cache.
    SystemDB::destroy();
    GeneralOptions options;
    options.enable_startup = false;
    EXPECT_EQ(SystemSettings::setGeneralOption(options), -1);
    EXPECT_FALSE(SystemSettings::getGeneralOption().enable_startup);
}

TEST(LanguageSettingsTest, StoredLanguageTable) {
    TempDir dir;
    const std::string db = dir.file("sys.sqlite");
    SystemDB::destroy();
    ASSERT_EQ(SystemDB::initialize(db), 0);
    SystemDB::destroy();
    const std::string garbage = dir.file("garbage.sqlite");
    testsupport::WriteBytes(garbage, std::string(4096, 'x'));
    struct Row {
        const char* name;
        std::string path;
        const char* sql; // run on the database first, or null
        QString want;
    };
    // The order counts: "no row" and "stored code" use the same file, and the inserted code stays
    // in it. A stored NULL gives an empty string, not the default. The last row comes after that
    // one, so its "def" shows that a failed read puts the default back.
    const Row rows[] = {
        {"no file", dir.file("none.sqlite"), nullptr, "def"},
        {"no row", db, nullptr, "def"},
        {"stored code", db, "INSERT OR REPLACE INTO system_table VALUES ('language', 'cht');",
         "cht"},
        // The schema forbids it, but an older or damaged file may hold one.
        {"NULL value", dir.file("loose.sqlite"),
         "CREATE TABLE system_table (key TEXT PRIMARY KEY, value TEXT); "
         "INSERT INTO system_table VALUES ('language', NULL);",
         ""},
        {"not a database", garbage, nullptr, "def"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.sql != nullptr) {
            int status = -1;
            testsupport::sqliteShell(row.path, row.sql, &status);
            ASSERT_EQ(status, 0);
        }
        CLanguageSettings::initialize(QString::fromStdString(row.path));
        EXPECT_EQ(CLanguageSettings::getLanguage(), row.want);
    }
    // Reading the language from a missing file must not create it.
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.sqlite")));
}

TEST(LanguageSettingsTest, SetLanguageStoresTheCode) {
    TempDir dir;
    SystemDB::destroy();
    ASSERT_EQ(SystemDB::initialize(dir.file("sys.sqlite")), 0);
    CLanguageSettings::setLanguage("deu");
    EXPECT_EQ(CLanguageSettings::getLanguage(), "deu");
    SystemDB::destroy();
    // The table test shows that initialize takes its value from the file, so "deu" here was really
    // stored and not just remembered.
    CLanguageSettings::initialize(QString::fromStdString(dir.file("sys.sqlite")));
    EXPECT_EQ(CLanguageSettings::getLanguage(), "deu");
}
