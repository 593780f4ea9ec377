/*
 * Checks what a Settings object holds before and after it loads a configuration file, through
 * defaults, failed loads, single loads and two loads in a row. The fixture sets HOME to a
 * temporary folder before a test body creates its Settings, so the default paths land there. Test
 * text goes through conf() into a file, loadConfigSettings reads it, and the getters are compared
 * with the expected values. HOME belongs to the whole process, so these tests must not run side by
 * side in threads of one process.
 */
#include "daemon/settings.h"

#include "core/data_folder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// Points HOME at a temporary folder for the life of the object.
class HomeGuard {
public:
    explicit HomeGuard(const std::string& home) {
        const char* old = std::getenv("HOME");
        // An unset HOME and an empty one are different states; the flag lets the destructor remove
        // the variable instead of leaving it empty.
        m_had_home = old != nullptr;
        if (m_had_home) {
            // Copied before setenv runs, because the pointer from getenv may no longer be valid
            // once the variable changes.
            m_old = old;
        }
        ::setenv("HOME", home.c_str(), 1);
    }
    ~HomeGuard() {
        if (m_had_home) {
            ::setenv("HOME", m_old.c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
    }

private:
    bool m_had_home = false;
    std::string m_old;
};

class SettingsTest : public ::testing::Test {
protected:
    // Each call overwrites the same client.conf and returns the same path, so only the latest text
    // can be loaded.
    std::string conf(const std::string& text) {
        const std::string path = m_dir.file("client.conf");
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before anyone reads it.
        std::ofstream(path, std::ios::trunc) << text;
        return path;
    }

    // The order of these two members matters: the folder must exist before HomeGuard takes its
    // path, and because destruction runs in reverse, HOME is restored before the folder object
    // goes.
    TempDir m_dir;
    HomeGuard m_home{m_dir.path()};
};

TEST_F(SettingsTest, DefaultsLieInTheDataFolderNeverInTmp) {
    Settings s;
    const std::string data = dataFolderPath().str();
    // An ASSERT, since all path checks below build on this value.
    ASSERT_EQ(data, m_dir.path() + "/.Orvanta/Orvanta-data");
    const std::vector<std::string> paths = {
        s.getPidFilePath().str(),      s.getLogFilePath().str(),  s.getLogLevelFilePath().str(),
        s.getFStatDbPath().str(),      s.getFilterDbPath().str(), s.getHistoryDbPath().str(),
        s.getSystemFilterPath().str(),
    };
    // HOME is a temporary folder here, so "under the data folder" is the whole check.
    for (const std::string& p : paths) {
        SCOPED_TRACE(p);
        // rfind with position 0 can match only at the start, so 0 means that p begins with the
        // data folder. The added slash rules out a sibling folder whose name merely starts the
        // same.
        EXPECT_EQ(p.rfind(data + "/", 0), 0u);
    }
    EXPECT_EQ(s.getPidFilePath().str(), data + "/config/daemon.pid");
    EXPECT_EQ(s.getLogFilePath().str(), data + "/log/daemon.log");
    EXPECT_EQ(s.getWorkerCount(), 3u);
    EXPECT_EQ(s.getUIPort(), 1024);
    EXPECT_FALSE(s.isForeground());
    EXPECT_EQ(s.getCertPath().str(), "");
    EXPECT_EQ(s.getSocketPath().str(), "");
    EXPECT_EQ(s.getIpcToken().str(), "");
    EXPECT_EQ(s.getWorkDirName().str(), ".MarvessaWorkingDirectory");
}

TEST_F(SettingsTest, UnreadableFilesKeepEveryDefault) {
    // The rows are built before the loop runs, so only one of them may call conf() here: a second
    // call would overwrite the first one's file.
    const struct {
        const char* name;
        std::string path;
        const char* why; // a part of the reason handed back
    } cases[] = {
        {"missing file", m_dir.file("missing.conf"), "No such file or directory"},
        {"malformed line", conf("ui_port = 5000\nthis line has no equals sign\n"), "damaged"},
        {"a folder", m_dir.path(), "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settings s;
        const std::string pid_before = s.getPidFilePath().str();
        EXPECT_EQ(s.loadConfigSettings(c.path), -1);
        // For the malformed file this shows that a failed load applies nothing: its first line,
        // ui_port = 5000, is well formed, yet the port stays 1024.
        EXPECT_EQ(s.getUIPort(), 1024);
        EXPECT_EQ(s.getPidFilePath().str(), pid_before);
        // The reason, one line, for the caller to report.
        std::string why;
        // The reason is optional: the call above left it out and got the same -1.
        EXPECT_EQ(s.loadConfigSettings(c.path, &why), -1);
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        EXPECT_EQ(why.find('\n'), std::string::npos) << why;
    }
}

TEST_F(SettingsTest, ValuesTakeEffectAsTheFileGivesThem) {
    using Check = std::function<void(const Settings&)>;
    // Bad values end differently by key: ui_port = abc gives 0, while worker_count = abc gives the
    // default 3. A number is read up to the first other character, so 5x counts as 5, and a worker
    // count of 4294967295 gives kMaxWorkerCount.
    const struct {
        const char* name;
        // Kept as text and written only in the loop, because conf() has just one file for all the
        // rows.
        std::string text;
        Check check;
    } cases[] = {
        // Ports.
        {"ui_port alone changes only the port", "ui_port = 5000\n",
         [](const Settings& s) {
             EXPECT_EQ(s.getUIPort(), 5000);
             EXPECT_NE(s.getPidFilePath().str(), "");
             EXPECT_EQ(s.getWorkerCount(), 3u);
         }},
        {"empty ui_port keeps 1024", "ui_port = \"\"\n",
         [](const Settings& s) { EXPECT_EQ(s.getUIPort(), 1024); }},
        {"ui_port abc gives 0", "ui_port = abc\n",
         [](const Settings& s) { EXPECT_EQ(s.getUIPort(), 0); }},
        // A port must leave room for the control port above it; anything else is "no port".
        {"ui_port 1", "ui_port = 1\n", [](const Settings& s) { EXPECT_EQ(s.getUIPort(), 1); }},
        {"ui_port 65534 is the highest", "ui_port = 65534\n",
         [](const Settings& s) { EXPECT_EQ(s.getUIPort(), 65534); }},
        {"ui_port 65535 is no port", "ui_port = 65535\n",
         [](const Settings& s) { EXPECT_EQ(s.getUIPort(), 0); }},
        {"ui_port far too large is no port", "ui_port = 99999999999\n",
         [](const Settings& s) { EXPECT_EQ(s.getUIPort(), 0); }},
        {"negative ui_port is no port", "ui_port = -80\n",
         [](const Settings& s) { EXPECT_EQ(s.getUIPort(), 0); }},
        // Foreground flag.
        {"is_foreground true", "is_foreground = true\n",
         [](const Settings& s) { EXPECT_TRUE(s.isForeground()); }},
        {"is_foreground yes is false", "is_foreground = yes\n",
         [](const Settings& s) { EXPECT_FALSE(s.isForeground()); }},
        // Worker count: below 1 or not a number takes the default.
        {"worker_count 5", "worker_count = 5\n",
         [](const Settings& s) { EXPECT_EQ(s.getWorkerCount(), 5u); }},
        {"worker_count 5x", "worker_count = 5x\n",
         [](const Settings& s) { EXPECT_EQ(s.getWorkerCount(), 5u); }},
        {"worker_count 1", "worker_count = 1\n",
         [](const Settings& s) { EXPECT_EQ(s.getWorkerCount(), 1u); }},
        {"worker_count 0", "worker_count = 0\n",
         [](const Settings& s) { EXPECT_EQ(s.getWorkerCount(), 3u); }},
        {"worker_count -2", "worker_count = -2\n",
         [](const Settings& s) { EXPECT_EQ(s.getWorkerCount(), 3u); }},
        {"worker_count abc", "worker_count = abc\n",
         [](const Settings& s) { EXPECT_EQ(s.getWorkerCount(), 3u); }},
        {"worker_count far too large", "worker_count = 4294967295\n",
         [](const Settings& s) { EXPECT_EQ(s.getWorkerCount(), Settings::kMaxWorkerCount); }},
        // How long a file written without a close is held back: below 1 ms or not a number
        // takes the default.
        {"modify timing unset", "",
         [](const Settings& s) {
             EXPECT_EQ(s.getModifyQuietMs(), Settings::kDefaultModifyQuietMs);
             EXPECT_EQ(s.getModifyLongestWaitMs(), Settings::kDefaultModifyLongestWaitMs);
         }},
        {"modify timing given", "modify_quiet_ms = 250\nmodify_longest_wait_ms = 1500\n",
         [](const Settings& s) {
             EXPECT_EQ(s.getModifyQuietMs(), 250u);
             EXPECT_EQ(s.getModifyLongestWaitMs(), 1500u);
         }},
        {"modify timing 0 and abc", "modify_quiet_ms = 0\nmodify_longest_wait_ms = abc\n",
         [](const Settings& s) {
             // Each key falls back for its own reason, one for a number below 1 and the other for
             // text that is no number.
             EXPECT_EQ(s.getModifyQuietMs(), Settings::kDefaultModifyQuietMs);
             EXPECT_EQ(s.getModifyLongestWaitMs(), Settings::kDefaultModifyLongestWaitMs);
         }},
        // Paths and the token.
        {"paths taken unchanged",
         "pid_file_path = /x/p.pid\nlog_file_path = /x/l.log\nlog_level_file_path = /x/l.debug\n"
         "cert_path = /x/certs.pem\nfstat_db_path = /x/fs.sqlite\nfilter_db_path = /x/f.sqlite\n"
         "system_filter_path = /x/filter\nsocket_path = /x/s.sock\nui_socket_path = /x/u.sock\n"
         "history_db_path = /x/h.sqlite\nwork_dir_name = .wd\nipc_token = abc123\n",
         [](const Settings& s) {
             EXPECT_EQ(s.getPidFilePath().str(), "/x/p.pid");
             EXPECT_EQ(s.getLogFilePath().str(), "/x/l.log");
             EXPECT_EQ(s.getLogLevelFilePath().str(), "/x/l.debug");
             EXPECT_EQ(s.getCertPath().str(), "/x/certs.pem");
             EXPECT_EQ(s.getFStatDbPath().str(), "/x/fs.sqlite");
             EXPECT_EQ(s.getFilterDbPath().str(), "/x/f.sqlite");
             EXPECT_EQ(s.getSystemFilterPath().str(), "/x/filter");
             EXPECT_EQ(s.getSocketPath().str(), "/x/s.sock");
             EXPECT_EQ(s.getUISocketPath().str(), "/x/u.sock");
             EXPECT_EQ(s.getHistoryDbPath().str(), "/x/h.sqlite");
             EXPECT_EQ(s.getWorkDirName().str(), ".wd");
             EXPECT_EQ(s.getIpcToken().str(), "abc123");
         }},
        {"keys the daemon does not read are ignored",
         "db_path = /x/db\nlog_path = /x/log\nconfig_path = /x/c.conf\n",
         [](const Settings& s) {
             // None of the three unread keys may leak into a path that is read; every value in
             // this row starts with "/x/", so finding that part would show it.
             EXPECT_EQ(s.getPidFilePath().str().find("/x/"), std::string::npos);
             EXPECT_EQ(s.getUIPort(), 1024);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each row, so no value carries over: the empty ui_port row expects 1024
        // only because nothing was loaded before it.
        Settings s;
        // The load returns 0 even for rows such as ui_port = abc: an unusable value is replaced
        // and does not fail the file, unlike a line without an equals sign.
        ASSERT_EQ(s.loadConfigSettings(conf(c.text)), 0);
        c.check(s);
    }
}

TEST_F(SettingsTest, EmptyValuesKeepWhatAnEarlierLoadSet) {
    Settings s;
    ASSERT_EQ(s.loadConfigSettings(conf("is_foreground = true\nipc_token = t1\nui_port = 7\n")), 0);
    // This text replaces the first file, whose values now live only in s. It gives two keys an
    // empty value and leaves ui_port out altogether.
    ASSERT_EQ(s.loadConfigSettings(conf("is_foreground = \"\"\nipc_token = \"\"\n")), 0);
    // The default is false, so true can only come from the first load.
    EXPECT_TRUE(s.isForeground());
    EXPECT_EQ(s.getIpcToken().str(), "t1");
    // A key missing from the second file keeps its earlier value too: 7, not the default 1024.
    EXPECT_EQ(s.getUIPort(), 7);
}

} // namespace
