// Opening from the tray: a row opens its folder (a file's parent folder) through the stand-in
// file manager first on PATH; a missing or empty path starts nothing. The sync-folder submenu
// from a real settings database.
#include "clientdb/system_db.h"
#include "desk/shell/sys_tray.h"
#include "shell_fixture.h"
#include "support/temp_dir.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// The argument the stand-in file manager was started with, from its record; empty when the
// record is not there.
QString openedFolder(const std::string& record) {
    QFile file(QString::fromStdString(record));
    if (!file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    const QJsonArray argv = QJsonDocument::fromJson(file.readAll()).object()["argv"].toArray();
    return argv.size() == 2 ? argv[1].toString() : QStringLiteral("<bad argv>");
}

TEST(TrayOpen, ARowOpensItsFolderOrNothing) {
    TempDir dir;
    fs::create_directories(dir.file("bin"));
    fs::copy_file(ORVANTA_FAKE_FILE_MANAGER, dir.file("bin/nautilus"));
    ScopedEnv path("PATH", dir.file("bin") + ":" + std::getenv("PATH"));
    fs::create_directories(dir.file("sync/My Docs"));
    std::ofstream(dir.file("sync/My Docs/report.txt")) << "x";
    const QString root = QString::fromStdString(dir.path());

    struct Case {
        const char* name;
        QString full_path;
        QString expected; // the folder opened; empty: nothing starts
    };
    const Case cases[] = {
        {"a file opens the folder that holds it", root + "/sync/My Docs/report.txt",
         root + "/sync/My Docs"},
        {"a folder opens itself", root + "/sync/My Docs", root + "/sync/My Docs"},
        {"a missing path starts nothing", root + "/sync/gone.txt", QString()},
        {"an empty path starts nothing", QString(), QString()},
    };
    // Each case names its own record: a launch is told apart from another's.
    std::vector<std::string> records;
    for (size_t i = 0; i < std::size(cases); ++i) {
        records.push_back(dir.file("record" + std::to_string(i) + ".json"));
        ScopedEnv where("ORVANTA_FAKE_FILE_MANAGER_RECORD", records.back());
        TrayFileAction row;
        row.setFullPathText(cases[i].full_path);
        row.trigger();
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        if (!cases[i].expected.isEmpty()) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(records[i]); }, 60000));
            EXPECT_EQ(openedFolder(records[i]), cases[i].expected);
        }
    }
    // The launches that happened have ended; those that must not happen left no record.
    for (size_t i = 0; i < std::size(cases); ++i) {
        if (cases[i].expected.isEmpty()) {
            EXPECT_FALSE(fs::exists(records[i])) << cases[i].name;
        }
    }
}

// One enabled session per folder, one disabled, in a fresh settings database.
class SyncFolderMenu : public ::testing::Test {
protected:
    void SetUp() override {
        fillStringTable();
        ASSERT_EQ(SystemDB::initialize(ustring(dir.file("sys.sqlite"))), 0);
    }
    void TearDown() override { SystemDB::destroy(); }

    void addSession(const char* share, const char* folder, bool enabled) {
        SessionInfo info;
        info.conn_id = 1;
        info.share_name = share;
        info.view_id = ++m_view;
        info.sync_folder = folder;
        if (enabled) {
            info.setEnabled();
        }
        ASSERT_EQ(SystemDB::addNewSessionInfo(info), 0);
    }

    std::vector<std::pair<QString, QString>> entries(const SysTray& tray) const {
        std::vector<std::pair<QString, QString>> got;
        for (const TrayFileAction* entry : tray.syncFolderEntries()) {
            got.emplace_back(entry->iconText(), entry->getFullPathText());
        }
        return got;
    }

    TempDir dir;
    uint64_t m_view = 0;
};

TEST_F(SyncFolderMenu, EnabledSessionsByTheirWholeLastComponent) {
    addSession("docs", "/home/u/my.docs", true);
    addSession("off", "/home/u/off", false);
    addSession("slash", "/a/b/", true);
    addSession("root", "/", true);
    RecordingOwner owner;
    SysTray tray(&owner, kStageImages);
    tray.refreshSyncFolderMenu();
    const std::vector<std::pair<QString, QString>> expected = {
        {"my.docs", "/home/u/my.docs"},
        {"/a/b/", "/a/b/"}, // no last component: listed whole
        {"/", "/"},
    };
    EXPECT_EQ(entries(tray), expected);
    EXPECT_EQ(tray.syncFolderMenu()->actions().size(), 3);

    // A refresh replaces the entries, never adds to them.
    addSession("new", "/home/u/new", true);
    tray.refreshSyncFolderMenu();
    ASSERT_EQ(tray.syncFolderEntries().size(), 4u);
    EXPECT_EQ(tray.syncFolderMenu()->actions().size(), 4);
    EXPECT_EQ(entries(tray).back(), std::make_pair(QString("new"), QString("/home/u/new")));
}

TEST_F(SyncFolderMenu, AnUnreadableDatabaseKeepsTheEntries) {
    addSession("docs", "/home/u/docs", true);
    RecordingOwner owner;
    SysTray tray(&owner, kStageImages);
    tray.refreshSyncFolderMenu();
    ASSERT_EQ(tray.syncFolderEntries().size(), 1u);
    SystemDB::destroy();
    tray.refreshSyncFolderMenu();
    EXPECT_EQ(entries(tray),
              (std::vector<std::pair<QString, QString>>{{"docs", "/home/u/docs"}}));
}

} // namespace
