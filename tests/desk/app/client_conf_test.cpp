// client.conf as the tray application writes it and the daemon's own settings reader reads it.
#include "core/config.h"
#include "daemon/settings.h"
#include "desk/app/client_conf.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives "" instead of an error, so a missing client.conf shows up as
// a failed comparison in the caller.
std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Cuts a line at its first '=', so ui_port="4321" gives ui_port. A line without '=' is kept whole,
// which makes a stray or blank line count as a key and fail the comparison.
std::vector<std::string> keysOf(const std::string& text) {
    std::vector<std::string> keys;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        keys.push_back(line.substr(0, line.find('=')));
    }
    return keys;
}

} // namespace

TEST(ClientConf, TwelveKeysInOrderPrivateAndReadBackByTheDaemon) {
    TempDir dir;
    const std::string home = dir.path() + "/home";
    DaemonInfo info = composeDaemonInfo(home, dir.path() + "/tree/bin");
    // writeClientConf does not make the folder: with a missing one it returns -1, as the test of
    // refused paths below expects.
    fs::create_directories(info.conf_dir_path.str());
    const ustring token = makeIpcToken();
    std::string why;
    ASSERT_EQ(writeClientConf(info, 4321, token, &why), 0) << why;

    // Spelled out by hand rather than taken from info.config_path, so a change in the layout that
    // composeDaemonInfo builds is noticed here.
    const std::string path = home + "/.Orvanta/Orvanta-data/config/client.conf";
    // Comparing whole vectors pins the order and the count too: a key added, doubled or moved
    // fails.
    EXPECT_EQ(keysOf(readAll(path)),
              (std::vector<std::string>{"cert_path", "config_path", "db_path", "filter_db_path",
                                        "fstat_db_path", "ipc_token", "log_file_path",
                                        "log_level_file_path", "log_path", "pid_file_path",
                                        "system_filter_path", "ui_port"}));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask 07777 takes in the set-uid, set-gid and sticky bits besides the nine permission
    // bits. The file holds the IPC token, so only its owner may read it.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Nothing was left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(info.conf_dir_path.str()),
                            fs::directory_iterator()),
              1);

    // The getters below cover nine of the twelve keys. config_path, db_path and log_path are
    // checked by name only here; the quoting test reads db_path back through Config.
    Settings settings;
    ASSERT_EQ(settings.loadConfigSettings(path), 0);
    EXPECT_EQ(settings.getIpcToken(), token);
    EXPECT_EQ(settings.getUIPort(), 4321);
    EXPECT_EQ(settings.getPidFilePath(), info.pid_file_path);
    EXPECT_EQ(settings.getFilterDbPath(), info.filter_db_path);
    EXPECT_EQ(settings.getFStatDbPath(), info.fstat_db_path);
    EXPECT_EQ(settings.getLogFilePath(), info.log_file_path);
    EXPECT_EQ(settings.getLogLevelFilePath(), info.log_level_file_path);
    EXPECT_EQ(settings.getSystemFilterPath(), info.system_filter_path);
    EXPECT_EQ(settings.getCertPath(), info.cert_path);
}

TEST(ClientConf, TokenIs128RandomBitsInHex) {
    const ustring a = makeIpcToken();
    const ustring b = makeIpcToken();
    // 32 hex digits of 4 bits each make the 128 bits.
    EXPECT_EQ(a.length(), 32u);
    EXPECT_EQ(a.str().find_first_not_of("0123456789abcdef"), std::string::npos) << a.str();
    // Two random 128-bit tokens are equal by chance once in 2^128, so a match means the generator
    // repeats itself.
    EXPECT_NE(a, b);
}

// How a value travels, or why it cannot.
TEST(ClientConf, QuotingAndValuesTheFileCannotCarry) {
    struct Case {
        const char* name;
        std::string home_suffix;
        bool written;
        std::string line_in_file; // the db_path line, when written
    };
    // Double quotes are the normal wrapping, single quotes are used when the value holds a double
    // one, and a value with both kinds has no wrapping left and is refused. Line breaks are
    // refused because the file is read line by line: "/a\nui_port=1" would otherwise put a ui_port
    // line of its own into it.
    const std::vector<Case> cases = {
        {"plain", "/plain", true, "db_path=\"@/plain/.Orvanta/Orvanta-data/db\""},
        {"double quote", "/say \"hi\"", true, "db_path='@/say \"hi\"/.Orvanta/Orvanta-data/db'"},
        {"single quote", "/it's", true, "db_path=\"@/it's/.Orvanta/Orvanta-data/db\""},
        {"both quote kinds", "/it's \"x\"", false, ""},
        {"both kinds, no blank", "/a'b\"c", false, ""},
        {"line end", "/a\nui_port=1", false, ""},
        {"carriage return", "/a\rb", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // This home is never created on disk. Only the text of the paths matters here, and only
        // the folder of client.conf itself has to exist.
        const std::string home = dir.path() + c.home_suffix;
        DaemonInfo info = composeDaemonInfo(home, dir.path() + "/bin");
        // The file itself is put in a plain folder, so only db_path and its fellows vary.
        info.config_path = dir.path() + "/client.conf";
        // An earlier file with known content, so that a refused write can be shown to leave it as
        // it was.
        std::ofstream(info.config_path.str()) << "ui_port=\"7\"\n";
        std::string why;
        const int rc = writeClientConf(info, 9, "00ff", &why);
        if (!c.written) {
            EXPECT_EQ(rc, -1);
            EXPECT_FALSE(why.empty());
            EXPECT_EQ(readAll(info.config_path.str()), "ui_port=\"7\"\n"); // untouched
            continue;
        }
        ASSERT_EQ(rc, 0) << why;
        std::string expected = c.line_in_file;
        // '@' stands for the temporary folder, whose name is known only at run time: with /tmp/x
        // the plain case becomes db_path="/tmp/x/plain/.Orvanta/Orvanta-data/db". A written case
        // needs an '@' in its line, or replace() throws.
        expected.replace(expected.find('@'), 1, dir.path());
        // The added line end makes the match run to the end of the line, so nothing may follow the
        // closing quote.
        EXPECT_NE(readAll(info.config_path.str()).find(expected + "\n"), std::string::npos)
            << readAll(info.config_path.str());
        Config back;
        ASSERT_EQ(back.read(info.config_path), 0);
        // The wrapping quotes must be gone after reading, while a quote inside the path must still
        // be there.
        EXPECT_EQ(back["db_path"], info.db_path);
    }
}

TEST(ClientConf, PathsResolveWhereTheyExistAndStayComposedElsewhere) {
    TempDir dir;
    const std::string home = dir.path() + "/home";
    fs::create_directories(dir.path() + "/real/conf");
    fs::create_directories(dir.path() + "/real/bin");
    // The filter has to exist for its path to resolve; the two files in the config folder are left
    // out on purpose for the opposite case.
    std::ofstream(dir.path() + "/real/conf/filter") << "[Version]\n";
    fs::create_directory_symlink(dir.path() + "/real", dir.path() + "/install");
    fs::create_directories(home + "/.Orvanta/Orvanta-data/config");

    DaemonInfo info = composeDaemonInfo(home, dir.path() + "/install/bin");
    // Composing only joins text: the link "install" and the ".." are both still in the path.
    EXPECT_EQ(info.system_filter_path, dir.path() + "/install/bin/../conf/filter");
    // Resolving follows install to real, then takes bin/.. away, which leaves real/conf/filter.
    // The comparison below starts from dir.path(), so it holds only while the temporary folder's
    // own path has no link in it.
    resolveDaemonInfo(info);
    // The installed filter: link and ".." gone.
    EXPECT_EQ(info.system_filter_path, dir.path() + "/real/conf/filter");
    // Before the first start the pid file and client.conf do not exist yet.
    EXPECT_EQ(info.pid_file_path, home + "/.Orvanta/Orvanta-data/config/daemon.pid");
    EXPECT_EQ(info.config_path, home + "/.Orvanta/Orvanta-data/config/client.conf");
}

TEST(ClientConf, AnEmptyPathOrAnUnwritableFolderIsRefused) {
    TempDir dir;
    DaemonInfo info = composeDaemonInfo(dir.path(), dir.path());
    std::string why;
    info.config_path = "";
    EXPECT_EQ(writeClientConf(info, 1, "aa", &why), -1);
    // A missing folder makes the write fail for root as well, whom permission bits would not stop.
    info.config_path = dir.path() + "/no/such/folder/client.conf";
    EXPECT_EQ(writeClientConf(info, 1, "aa", &why), -1);
    EXPECT_NE(why.find("could not be written"), std::string::npos);
}

TEST(ClientConf, LinksPlantedInTheDataFolderAreNeverFollowed) {
    // The data folder itself may be reached through a link (a home on another disk); below it,
    // a link at any of the daemon's paths is refused and its target left alone.
    struct Case {
        const char* name;
        std::string link; // below the data folder; "" for none
        bool folder;      // the link names a folder (else a file)
    };
    const Case cases[] = {
        {"none", "", false},
        {"the pid file", "config/daemon.pid", false},
        {"client.conf", "config/client.conf", false},
        {"the config folder", "config", true},
        {"the log folder", "log", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string home = dir.path() + "/home";
        const std::string real_data = dir.path() + "/disk/Orvanta-data";
        fs::create_directories(real_data);
        fs::create_directories(home + "/.Orvanta");
        fs::create_directory_symlink(real_data, home + "/.Orvanta/Orvanta-data");
        const std::string victim = dir.path() + "/victim";
        fs::create_directories(victim);
        std::ofstream(victim + "/file") << "root's own\n";
        // A link such as config/daemon.pid needs its parent folder first. "config" and "log" have
        // no '/' and must not be created here, since the link itself takes that name.
        if (!c.link.empty() && c.link.find('/') != std::string::npos) {
            fs::create_directories(real_data + "/" + c.link.substr(0, c.link.find('/')));
        }
        if (!c.link.empty()) {
            fs::create_symlink(c.folder ? victim : victim + "/file", real_data + "/" + c.link);
        }
        // Has to come after the link is made. Where config is already a link to a folder this does
        // nothing; run earlier, it would make a real folder there and create_symlink would throw
        // because the name is taken.
        fs::create_directories(real_data + "/config");

        DaemonInfo info = composeDaemonInfo(home, dir.path() + "/bin");
        resolveDaemonInfo(info);
        // The link at the data folder is resolved, so the path starts at disk/Orvanta-data, but a
        // link below it stays in the path by name. With client.conf itself linked, this is still
        // config/client.conf and not victim/file.
        EXPECT_EQ(info.config_path, real_data + "/config/client.conf");
        EXPECT_EQ(info.pid_file_path, real_data + "/config/daemon.pid") << "never the link's target";
        std::string why;
        const int rc = writeClientConf(info, 1, "aa", &why);
        if (c.link.empty()) {
            EXPECT_EQ(rc, 0) << why;
            EXPECT_NE(readAll(real_data + "/config/client.conf").find("ipc_token"), std::string::npos);
        } else {
            // One link is enough to refuse the write, even where client.conf is not behind it, as
            // with the log folder or the pid file.
            EXPECT_EQ(rc, -1);
            EXPECT_NE(why.find("passes through a symbolic link in the data folder"),
                      std::string::npos)
                << why;
            // is_symlink looks at the link and not at its target, so this fails if the link was
            // removed or replaced by a real file.
            EXPECT_TRUE(fs::is_symlink(real_data + "/" + c.link));
        }
        EXPECT_EQ(readAll(victim + "/file"), "root's own\n");
        // The unchanged text above covers links to the file. For links to the folder the count
        // matters: a client.conf written through "config" would be a second entry here.
        EXPECT_EQ(std::distance(fs::directory_iterator(victim), fs::directory_iterator()), 1);
    }
}
