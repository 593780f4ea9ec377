// The shell functions against their stand-ins: the extension's socket (shell_ext, listeners
// that never accept, a path too long for a socket address), the autostart folder in a private
// home, and the file manager (a script on PATH that records how it was started); the icon
// updater's folder chains.
#include "desk/app/icon_updater.h"
#include "desk/app/shell_api.h"

#include "loopback/icon_notifier.h"
#include "support/child_process.h"
#include "support/kexhold_lite.h"
#include "support/loopback_peer.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::UniqueFd;

// Points the extension requests at path for one test.
class ScopedSocketPath {
public:
    explicit ScopedSocketPath(const std::string& path) { IconNotifier::SetSocketPath(path); }
    ~ScopedSocketPath() { IconNotifier::SetSocketPath(""); }
};

PObject command(const char* name) {
    PObject msg;
    msg["command"] = name;
    return msg;
}

// A Unix listener at path that never accepts, its queue already full: a blocking connect to it
// would wait for as long as it stays so.
struct FullUnixListener {
    UniqueFd listener;
    std::vector<UniqueFd> queued;
    explicit FullUnixListener(const std::string& path) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, path.c_str(), path.size());
        listener.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
            ::listen(listener.get(), 0) != 0) {
            throw std::runtime_error("unix listener");
        }
        for (int i = 0; i < 64; ++i) {
            UniqueFd c(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
            if (::connect(c.get(), reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
                if (errno == EAGAIN) {
                    return; // full
                }
                throw std::runtime_error("unix connect");
            }
            queued.push_back(std::move(c));
        }
        throw std::runtime_error("the queue never filled");
    }
};

TEST(ShellRequests, TheExtensionStandInGetsExactlyEachRequest) {
    TempDir dir;
    const std::string sock = dir.file("ext.sock");
    testsupport::ChildProcess ext({ORVANTA_SHELL_EXT_PATH, "--socket", sock, "--count", "2"});
    std::string line;
    ASSERT_TRUE(ext.waitForLine("listening on", line, std::chrono::seconds(60)));
    ScopedSocketPath at(sock);

    SHAPIRefreshIconOverlay();
    ASSERT_TRUE(ext.waitForLine("received:", line, std::chrono::seconds(60)));
    EXPECT_EQ(line, "received: " + command("refresh_file_browser").toString().str());

    SHAPIRefreshSingleFolderIconOverlay("/home/u/Orvanta/docs");
    PObject single = command("refresh_path_single");
    single["refresh_path"] = "/home/u/Orvanta/docs";
    single["sync_status"] = "uptodate";
    ASSERT_TRUE(ext.waitForLine("received:", line, std::chrono::seconds(60)));
    EXPECT_EQ(line, "received: " + single.toString().str());
    EXPECT_EQ(ext.wait(), 0);
}

TEST(ShellRequests, AMissingOrStuckExtensionCostsAtMostTheLimit) {
    TempDir dir;
    {
        ScopedSocketPath at(dir.file("nobody-listens.sock"));
        EXPECT_EQ(send_refresh_request(command("refresh_file_browser")), IconNotifier::kNoExtension);
    }
    // A blocking connect would never return here; the request gives up at its limit.
    const std::string sock = dir.file("full.sock");
    FullUnixListener full(sock);
    ScopedSocketPath at(sock);
    EXPECT_EQ(send_refresh_request(command("refresh_file_browser"), std::chrono::milliseconds(300)),
              -1);
}

TEST(ShellRequests, ASocketPathTooLongIsRefusedNotCutShort) {
    TempDir dir;
    // dir/ + padding: exactly 120 bytes; a listener stands at its first 107 bytes, the path a
    // socket address would keep.
    std::string path = dir.file("");
    ASSERT_LT(path.size(), 100u);
    path += std::string(120 - path.size(), 'p');
    ASSERT_EQ(path.size(), 120u);
    testsupport::UnixListener prefix(path.substr(0, 107));
    ScopedSocketPath at(path);
    EXPECT_EQ(send_refresh_request(command("refresh_file_browser")), -1);
    EXPECT_FALSE(prefix.accept(std::chrono::milliseconds(0)).valid());
}

TEST(ShellRequests, SocketPathIsTheUsersHomeFromThePasswordDatabase) {
    ScopedEnv home("HOME", "/nonexistent-home");
    ustring path;
    ASSERT_EQ(getDomainSockPath(path), 0);
    EXPECT_EQ(path.str().find("/nonexistent-home"), std::string::npos);
    EXPECT_EQ(path.str().substr(path.size() - std::strlen("/.orvanta-ipc-socket")),
              "/.orvanta-ipc-socket");
}

// The autostart link in a private home, for each starting state.
TEST(ShellAutostart, LinkAndUnlinkFromEachStartingState) {
    enum class Start { NO_ENTRY, NO_AUTOSTART_FOLDER, FOLDER_ONLY, LINKED, OTHER_FILE };
    struct Row {
        const char* name;
        Start start;
        bool linked_after; // the link names the entry afterwards
    };
    const Row rows[] = {
        {"no entry file: nothing is linked", Start::NO_ENTRY, false},
        {"no autostart folder: it is made", Start::NO_AUTOSTART_FOLDER, true},
        {"autostart folder present", Start::FOLDER_ONLY, true},
        {"linked already: one link stays", Start::LINKED, true},
        {"the user's own file there: left alone", Start::OTHER_FILE, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir home;
        ScopedEnv env("HOME", home.path());
        ScopedEnv config("XDG_CONFIG_HOME", ""); // unset for the desktop: ~/.config
        const std::string entry = home.file(".Orvanta/orvanta-autostart.desktop");
        const std::string folder = home.file(".config/autostart");
        const std::string link = folder + "/orvanta-autostart.desktop";
        if (row.start != Start::NO_ENTRY) {
            fs::create_directories(home.file(".Orvanta"));
            std::ofstream(entry) << "[Desktop Entry]\n";
        }
        if (row.start == Start::FOLDER_ONLY || row.start == Start::LINKED ||
            row.start == Start::OTHER_FILE) {
            fs::create_directories(folder);
        }
        if (row.start == Start::LINKED) {
            fs::create_symlink(entry, link);
        }
        if (row.start == Start::OTHER_FILE) {
            std::ofstream(link) << "user's own\n";
        }

        SHAPILinkStartUp();
        std::error_code ec;
        EXPECT_EQ(fs::is_symlink(link, ec) && fs::read_symlink(link, ec) == entry,
                  row.linked_after);
        if (row.start == Start::NO_ENTRY) {
            EXPECT_FALSE(fs::exists(folder));
        }
        if (row.start == Start::OTHER_FILE) {
            EXPECT_FALSE(fs::is_symlink(link));
        }

        SHAPIUnlinkStartUp();
        EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
        if (row.start != Start::NO_ENTRY) {
            EXPECT_TRUE(fs::exists(entry)); // only the link goes
        }
        SHAPIUnlinkStartUp(); // nothing left to remove: no error
    }
}

// The desktop reads autostart entries from $XDG_CONFIG_HOME/autostart; a relative value is no
// value (the XDG rule) and ~/.config stands.
TEST(ShellAutostart, TheLinkGoesWhereTheDesktopLooks) {
    TempDir home;
    ScopedEnv env("HOME", home.path());
    fs::create_directories(home.file(".Orvanta"));
    testsupport::WriteBytes(home.file(".Orvanta/orvanta-autostart.desktop"), "[Desktop Entry]\n");
    struct Row {
        const char* name;
        std::string config;
        std::string folder;
    };
    const Row rows[] = {
        {"absolute", home.file("cfg"), home.file("cfg/autostart")},
        {"relative: ignored", "cfg-relative", home.file(".config/autostart")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScopedEnv config("XDG_CONFIG_HOME", row.config);
        EXPECT_EQ(autostartFolder().toStdString(), row.folder);
        SHAPILinkStartUp();
        const std::string link = row.folder + "/orvanta-autostart.desktop";
        EXPECT_TRUE(fs::is_symlink(link));
        SHAPIUnlinkStartUp();
        EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    }
}

// The entry the program writes at start when the installation placed none: valid for the
// desktop's own checker whatever characters the install path holds, and the Exec line names the
// program so that the desktop's reading of it gives the path back.
TEST(ShellAutostart, TheEntryIsWrittenOnceValidAndNamesTheProgram) {
    if (testsupport::runCommand({"sh", "-c", "command -v desktop-file-validate >/dev/null"}) != 0) {
        GTEST_SKIP() << "desktop-file-validate (desktop-file-utils) is not installed";
    }
    struct Row {
        const char* name;
        const char* program;
        const char* exec; // the Exec line as written
    };
    const Row rows[] = {
        {"plain path", "/opt/orvanta/bin/orvanta-desk", "Exec=/opt/orvanta/bin/orvanta-desk"},
        {"a blank", "/opt/my apps/bin/orvanta-desk", "Exec=\"/opt/my apps/bin/orvanta-desk\""},
        {"quote, dollar, percent, backslash", "/opt/a\"b$c%d\\e/orvanta-desk",
         "Exec=\"/opt/a\\\\\"b\\\\$c%%d\\\\\\\\e/orvanta-desk\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir home;
        ScopedEnv env("HOME", home.path());
        fs::create_directories(home.file(".Orvanta"));
        const std::string entry = home.file(".Orvanta/orvanta-autostart.desktop");
        ASSERT_EQ(SHAPIWriteStartUpEntry(row.program, "/opt/orvanta/images/ico_72_orvanta.png"), 0);
        const std::string text = testsupport::ReadBytes(entry);
        EXPECT_NE(text.find(std::string("\n") + row.exec + "\n"), std::string::npos) << text;
        struct stat st {};
        ASSERT_EQ(::lstat(entry.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(testsupport::runCommand({"desktop-file-validate", entry}), 0) << text;

        // An entry already there (the installation's, or edited by the user) is never replaced.
        testsupport::WriteBytes(entry, "[Desktop Entry]\nType=Application\nName=Mine\nExec=mine\n");
        ASSERT_EQ(SHAPIWriteStartUpEntry(row.program, "/x.png"), 0);
        EXPECT_EQ(testsupport::ReadBytes(entry),
                  "[Desktop Entry]\nType=Application\nName=Mine\nExec=mine\n");
    }
    // No folder to hold it: refused, nothing made.
    TempDir bare;
    ScopedEnv env("HOME", bare.path());
    EXPECT_EQ(SHAPIWriteStartUpEntry("/opt/orvanta/bin/orvanta-desk", "/x.png"), -1);
}

TEST(ShellPaths, RealPathResolvesOrLeavesThePathAlone) {
    TempDir dir;
    fs::create_directories(dir.file("real/sub"));
    fs::create_directory_symlink(dir.file("real"), dir.file("link"));
    ustring path(dir.file("link/sub/../sub"));
    ASSERT_EQ(SHAPIGetRealPath(path), 0);
    EXPECT_EQ(path.str(), fs::canonical(dir.file("real/sub")).string());

    ustring missing(dir.file("missing/../x"));
    const ustring before = missing;
    EXPECT_EQ(SHAPIGetRealPath(missing), -1);
    EXPECT_EQ(missing, before);
}

// A PATH of stand-ins only: env (linked), and whichever openers the row installs (the recording
// script under the opener's name).
TEST(ShellOpenFolder, NautilusElseXdgOpenStartsThroughEnvWithAnEmptyLibraryPath) {
    struct Row {
        const char* name;
        std::vector<std::string> installed;
        std::string used; // empty: nothing can open the folder
    };
    const Row rows[] = {
        {"both: the file manager", {"nautilus", "xdg-open"}, "nautilus"},
        {"no nautilus: the desktop's choice", {"xdg-open"}, "xdg-open"},
        {"neither", {}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        fs::create_directories(dir.file("bin"));
        fs::create_symlink("/usr/bin/env", dir.file("bin/env"));
        for (const std::string& name : row.installed) {
            fs::copy_file(ORVANTA_FAKE_FILE_MANAGER, dir.file("bin/" + name));
        }
        const std::string record = dir.file("record.json");
        ScopedEnv path("PATH", dir.file("bin"));
        ScopedEnv library("LD_LIBRARY_PATH", dir.file("lib"));
        ScopedEnv where("ORVANTA_FAKE_FILE_MANAGER_RECORD", record);

        const QString folder = QString::fromStdString(dir.file("My Folder"));
        const QString opener = folderOpener();
        if (row.used.empty()) {
            EXPECT_TRUE(opener.isEmpty()) << opener.toStdString();
            EXPECT_FALSE(SHAPIOpenFolder(folder));
            continue;
        }
        // Found by its absolute path, handed to env as it stands.
        EXPECT_EQ(opener.toStdString(), dir.file("bin/" + row.used));
        EXPECT_EQ(openFolderArguments(opener, folder),
                  QStringList({"LD_LIBRARY_PATH=", opener, folder}));
        // Not absolute: nothing starts (an argument starting with "-" would be an option).
        for (const char* bad : {"", "docs", "-docs", "./docs"}) {
            SCOPED_TRACE(bad);
            EXPECT_FALSE(SHAPIOpenFolder(bad));
        }
        EXPECT_FALSE(fs::exists(record));

        ASSERT_TRUE(SHAPIOpenFolder(folder));
        ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(record); }, 60000));
        QFile file(QString::fromStdString(record));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QJsonObject got = QJsonDocument::fromJson(file.readAll()).object();
        const QJsonArray argv = got["argv"].toArray();
        ASSERT_EQ(argv.size(), 2);
        EXPECT_EQ(argv[0].toString().toStdString(), dir.file("bin/" + row.used));
        EXPECT_EQ(argv[1].toString(), folder);
        ASSERT_TRUE(got["LD_LIBRARY_PATH"].isString()); // set, and empty
        EXPECT_EQ(got["LD_LIBRARY_PATH"].toString(), "");
    }
}

TEST(IconUpdater, FolderChainsFromTheFileUpToItsSyncFolder) {
    struct Row {
        const char* name;
        CIconUpdater::PathItem item;
        QStringList expected;
    };
    const Row rows[] = {
        {"file in the sync folder", {"/s/a.txt", "/s"}, {"/s"}},
        {"file two folders down", {"/s/d1/d2/f", "/s"}, {"/s/d1/d2", "/s/d1", "/s"}},
        {"sync folder stored with a slash", {"/s/d/f", "/s/"}, {"/s/d", "/s"}},
        {"the sync folder itself", {"/s/Docs", "/s/Docs"}, {}},
        {"the sync folder in another case", {"/S/DOCS", "/s/docs"}, {}},
        {"no file", {"", "/s"}, {}},
        {"no sync folder", {"/s/a", ""}, {}},
        {"sync folder is the root", {"/a/b", "/"}, {"/a", "/"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CIconUpdater::genPropagatePath(row.item), row.expected);
    }
}

TEST(IconUpdater, TenChangesInOneFolderRefreshEachFolderOnce) {
    CIconUpdater updater;
    for (int i = 0; i < 10; ++i) {
        updater.pushPath(QString("/s/d1/d2/f%1").arg(i), "/s");
    }
    updater.pushPath("", "/s");   // ignored
    updater.pushPath("/s/x", ""); // ignored
    updater.pushPath("/s/d1/g", "/s");
    EXPECT_EQ(updater.refreshCycle(), QStringList({"/s/d1/d2", "/s/d1", "/s"}));
    EXPECT_TRUE(updater.refreshCycle().isEmpty()); // the cycle emptied the list
}

TEST(IconUpdater, CyclesRunOnTheUpdatersThreadAndStopEndsThem) {
    CIconUpdater updater;
    updater.startThread();
    updater.pushPath("/s/d/f", "/s");
    ASSERT_TRUE(QMetaObject::invokeMethod(&updater, &CIconUpdater::updateAllPath,
                                          Qt::BlockingQueuedConnection));
    EXPECT_TRUE(updater.refreshCycle().isEmpty()); // taken by the queued cycle
    updater.stopThread();
    // Stopped: a cycle ends at once; starting again clears the mark.
    updater.pushPath("/s/d/f", "/s");
    EXPECT_TRUE(updater.refreshCycle().isEmpty());
    updater.startThread();
    updater.pushPath("/s/d/f", "/s");
    EXPECT_EQ(updater.refreshCycle(), QStringList({"/s/d", "/s"}));
}

} // namespace
