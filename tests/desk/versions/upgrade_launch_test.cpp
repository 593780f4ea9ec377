// The installer's work copy and launch with a stub installer that records how it was started;
// rmDir and cpDir by a link to a victim leave the victim alone.
#include "desk/versions/upgrade_folders.h"
#include "desk/versions/upgrade_launch.h"

#include "support/temp_dir.h"

#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& text, fs::perms perms = fs::perms(0600)) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    fs::permissions(path, perms);
}

// A victim folder with one file, and a check that both are as they were.
struct Victim {
    explicit Victim(const std::string& dir) : path(dir) {
        fs::create_directory(path);
        WriteFile(path + "/keep", "victim");
    }
    bool intact() const {
        return fs::is_directory(path) && ReadFile(path + "/keep") == "victim" &&
               std::distance(fs::directory_iterator(path), fs::directory_iterator()) == 1;
    }
    std::string path;
};

TEST(UpgradeFolders, RemoveAndCopyNeverFollowALink) {
    TempDir dir;
    Victim victim(dir.file("victim"));
    // rmDir of a link, and of a folder holding a link to a folder: the links go, the victim stays.
    fs::create_directory_symlink(victim.path, dir.file("link"));
    EXPECT_TRUE(rmDir(QString::fromStdString(dir.file("link"))));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.file("link"))));
    fs::create_directories(dir.file("tree/sub"));
    fs::create_directory_symlink(victim.path, dir.file("tree/sub/link"));
    fs::create_symlink(victim.path + "/keep", dir.file("tree/file-link"));
    EXPECT_TRUE(rmDir(QString::fromStdString(dir.file("tree"))));
    EXPECT_FALSE(fs::exists(dir.file("tree")));
    EXPECT_TRUE(victim.intact());
    EXPECT_TRUE(rmDir(QString::fromStdString(dir.file("missing"))));

    // cpDir copies folders and files with their execute bit; links are not copied.
    fs::create_directories(dir.file("src/a"));
    WriteFile(dir.file("src/a/tool"), "tool", fs::perms(0755));
    WriteFile(dir.file("src/data"), "data");
    fs::create_directory_symlink(victim.path, dir.file("src/link"));
    ASSERT_TRUE(cpDir(QString::fromStdString(dir.file("src")), QString::fromStdString(dir.file("dst"))));
    EXPECT_EQ(ReadFile(dir.file("dst/a/tool")), "tool");
    EXPECT_EQ(fs::status(dir.file("dst/a/tool")).permissions() & fs::perms::owner_exec,
              fs::perms::owner_exec);
    EXPECT_EQ(ReadFile(dir.file("dst/data")), "data");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.file("dst/link"))));

    // A copy onto a link replaces the link, never the folder it names.
    fs::create_directory_symlink(victim.path, dir.file("dst2"));
    ASSERT_TRUE(cpDir(QString::fromStdString(dir.file("src")), QString::fromStdString(dir.file("dst2"))));
    EXPECT_FALSE(fs::is_symlink(dir.file("dst2")));
    EXPECT_TRUE(victim.intact());
    // A source that is a link to a folder is not copied.
    EXPECT_FALSE(cpDir(QString::fromStdString(dir.file("link-src")), QString::fromStdString(dir.file("dst3"))));
    fs::create_directory_symlink(victim.path, dir.file("link-src"));
    EXPECT_FALSE(cpDir(QString::fromStdString(dir.file("link-src")), QString::fromStdString(dir.file("dst3"))));
}

class UpgraderLaunchTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }

    // The installation and an empty private download folder, as at the start of a test.
    void reset(const std::string& folder_name = "dl") {
        fs::remove_all(m_dir.file(folder_name));
        fs::remove_all(m_dir.file("dl-real"));
        fs::remove(m_dir.file("record"));
        // The installation: bin/ with the stub installer, lib/ with one library and plug-ins.
        fs::create_directories(m_dir.file("install/bin"));
        fs::create_directories(m_dir.file("install/lib/plugins/platforms"));
        WriteFile(m_dir.file("install/lib/libQt6Core.so.6"), "core");
        WriteFile(m_dir.file("install/lib/plugins/platforms/libq.so"), "plugin");
        m_record = m_dir.file("record");
        WriteFile(m_dir.file("install/bin/patchpilot"),
                  "#!/bin/sh\n{ echo \"argv=$*\"; echo \"cwd=$(pwd)\"; "
                  "echo \"lib=$LD_LIBRARY_PATH\"; echo \"restart=$ORVANTA_RESTART\"; } > " +
                      m_record + ".tmp && mv " + m_record + ".tmp " + m_record + "\n",
                  fs::perms(0755));
        m_folder = m_dir.file(folder_name);
        ASSERT_EQ(mkdir(m_folder.c_str(), 0700), 0);
        m_launch.appDir = QString::fromStdString(m_dir.file("install/bin"));
        m_launch.downloadFolder = QString::fromStdString(m_folder);
        m_launch.program = QString::fromStdString(m_folder + "/unpack-x/orvanta-3110/autoupgrade");
    }

    bool waitForRecord() {
        for (int i = 0; i < 600 && !fs::exists(m_record); ++i) {
            QTest::qWait(50);
        }
        return fs::exists(m_record);
    }

    TempDir m_dir;
    std::string m_record;
    std::string m_folder;
    UpgraderLaunch m_launch;
};

TEST_F(UpgraderLaunchTest, WorkCopyAndEnvCommand) {
    QString reason;
    ASSERT_TRUE(LaunchUpgrader(m_launch, reason)) << reason.toStdString();
    ASSERT_TRUE(waitForRecord());
    const std::string w = m_folder + "/autoupgrade";
    EXPECT_EQ(ReadFile(m_record),
              "argv=" + m_launch.program.toStdString() + "\ncwd=" + w + "/bin\nlib=" + w +
                  "/lib\nrestart=" + m_launch.appDir.toStdString() + "/orvanta-desk\n");
    EXPECT_EQ(ReadFile(w + "/lib/libQt6Core.so.6"), "core");
    EXPECT_EQ(ReadFile(w + "/lib/plugins/platforms/libq.so"), "plugin");
    EXPECT_FALSE(fs::exists(w + "/lib/libQt6Gui.so.6")); // not in the installation: not made up
    for (const std::string& folder : {w, w + "/bin", w + "/lib"}) {
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms(0700)) << folder;
    }
    // The files are as private as their folders: the installer 0700, the rest 0600.
    const std::pair<std::string, fs::perms> files[] = {
        {w + "/bin/patchpilot", fs::perms(0700)},
        {w + "/lib/libQt6Core.so.6", fs::perms(0600)},
        {w + "/lib/plugins/platforms/libq.so", fs::perms(0600)},
    };
    for (const auto& [file, mode] : files) {
        EXPECT_EQ(fs::symlink_status(file).permissions() & fs::perms::all, mode) << file;
    }
}

TEST_F(UpgraderLaunchTest, PathsHoldingAnEqualsSignReachTheInstallerAsTheyAre) {
    // A data folder named with "=" (and ":"): no program between reads the installer's path as
    // an assignment, so the installer runs with its argument and environment.
    reset("dl=a:b");
    const std::string install = m_dir.file("inst=all/bin");
    fs::create_directories(install);
    fs::copy_file(m_dir.file("install/bin/patchpilot"), install + "/patchpilot");
    m_launch.appDir = QString::fromStdString(install);
    QString reason;
    ASSERT_TRUE(LaunchUpgrader(m_launch, reason)) << reason.toStdString();
    ASSERT_TRUE(waitForRecord()) << "the installer did not run";
    const std::string w = m_folder + "/autoupgrade";
    EXPECT_EQ(ReadFile(m_record),
              "argv=" + m_launch.program.toStdString() + "\ncwd=" + w + "/bin\nlib=" + w +
                  "/lib\nrestart=" + install + "/orvanta-desk\n");
}

TEST_F(UpgraderLaunchTest, AnInstallerThatCannotBeExecutedIsAFailure) {
    // Copied, but not runnable (no interpreter): the failure is reported, not "launch done".
    WriteFile(m_dir.file("install/bin/patchpilot"), "#!/nonexistent/interpreter\n", fs::perms(0755));
    QString reason;
    EXPECT_FALSE(LaunchUpgrader(m_launch, reason));
    EXPECT_EQ(reason, QStringLiteral("start process of upgrader failed."));
}

TEST_F(UpgraderLaunchTest, WorkFolderThatIsALinkIsReplacedNotFollowed) {
    Victim victim(m_dir.file("victim"));
    fs::create_directory_symlink(victim.path, m_folder + "/autoupgrade");
    QString reason;
    ASSERT_TRUE(LaunchUpgrader(m_launch, reason)) << reason.toStdString();
    ASSERT_TRUE(waitForRecord());
    EXPECT_FALSE(fs::is_symlink(m_folder + "/autoupgrade"));
    EXPECT_TRUE(victim.intact());
}

TEST_F(UpgraderLaunchTest, FolderNotPrivateOrNoProgramStartsNothing) {
    struct Case {
        const char* name;
        std::function<void()> spoil;
    };
    const std::vector<Case> cases = {
        {"mode 0777", [&] { chmod(m_folder.c_str(), 0777); }},
        {"a link",
         [&] {
             fs::rename(m_folder, m_folder + "-real");
             fs::create_directory_symlink(m_folder + "-real", m_folder);
         }},
        {"owned by uid 65534",
         [&] {
             if (geteuid() != 0 || chown(m_folder.c_str(), 65534, 65534) != 0) {
                 GTEST_SKIP() << "changing a folder's owner needs root";
             }
         }},
        {"no upgrade program", [&] { m_launch.program.clear(); }},
        {"no installer to copy", [&] { fs::remove(m_dir.file("install/bin/patchpilot")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        c.spoil();
        QString reason;
        EXPECT_FALSE(LaunchUpgrader(m_launch, reason));
        EXPECT_FALSE(reason.isEmpty());
        QTest::qWait(200);
        EXPECT_FALSE(fs::exists(m_record));
    }
}

} // namespace
