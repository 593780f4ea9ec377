// The version download manager's command dispatch and history answers against a real settings
// database, and the download list window's buttons, refreshes and status icons (offscreen).
#include "desk/versions/version_download_dialog.h"
#include "desk/versions/version_download_manager.h"

#include "clientdb/system_db.h"
#include "core/logger.h"
#include "desk/widgets/dpi_info.h"
#include "desk/widgets/str_table.h"
#include "support/painted_extent.h"
#include "support/temp_dir.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTableWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Gives each test a fresh log file and a settings database holding one connection and one enabled
// session, whose sync folder really exists on disk. The manager's path lookups are answered from
// that record.
class VersionDownloadManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The stream is a temporary, so the levels file is written and closed at the end of this
        // statement, before the logger reads it.
        std::ofstream(m_dir.file("levels")) << "default_component = 7\n";
        ASSERT_EQ(Logger::Initialize(Logger::FILE_LOGGER, m_dir.file("log"), m_dir.file("levels"), 2),
                  0);
        // The database is reached through static calls and so is shared by the whole process; it
        // is closed first so that this test starts on its own file.
        SystemDB::destroy();
        ASSERT_EQ(SystemDB::initialize(m_dir.file("sys.sqlite")), 0);
        ConnectionInfo c;
        c.c_mode = CM_IP;
        c.server_name = "127.0.0.1:1";
        c.kx_id = "KX-V";
        c.linked = 1;
        ProxyInfo proxy;
        TunnelInfo tunnel;
        ASSERT_EQ(SystemDB::setConnectionEntry(c, proxy, tunnel), 0);
        SessionInfo s;
        // Nothing here sets conn_id by hand. It is read after the connection was stored, so the
        // order of the two steps must stay for the session to belong to that connection.
        s.conn_id = c.conn_id;
        s.share_name = "Docs";
        s.view_id = 9;
        // This folder stands for the root of view 9: Sync/sub/a.txt on disk is "/sub/a.txt" on the
        // server.
        s.sync_folder = m_dir.file("Sync");
        s.setEnabled();
        fs::create_directories(m_dir.file("Sync/sub"));
        std::ofstream(m_dir.file("Sync/sub/a.txt")) << "x";
        ASSERT_EQ(SystemDB::addNewSessionInfo(s), 0);
    }
    void TearDown() override {
        // The database is closed while the logger is still up; the logger is reset last.
        SystemDB::destroy();
        Logger::ResetForTesting();
    }
    // Reads the log anew at each call, so it returns what has been written up to then, or an empty
    // string if the file cannot be opened.
    std::string logText() const {
        std::ifstream in(m_dir.file("log"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // A null action leaves the key out altogether, which is how the case of a command without an
    // action is made; the path is always set.
    static PObject command(const char* action, const std::string& path) {
        PObject c;
        if (action != nullptr) {
            c["action"] = action;
        }
        c["path"] = ustring(path);
        return c;
    }

    TempDir m_dir;
};

TEST_F(VersionDownloadManagerTest, CommandsOpenTheBrowserOnTheServerPathOrAreDropped) {
    VersionDownloadManager manager;
    QSignalSpy browse(&manager, &VersionDownloadManager::sigLaunchVersionBrowse);
    struct Case {
        const char* name;
        PObject command;
        int browses;
        uint64_t view_id;        // of the record handed to the browser
        const char* relative;    // its relative path
    };
    const std::string inside = m_dir.file("Sync/sub/a.txt");
    // The doubled backslash is one character in the file's name. On Linux it is an ordinary
    // character there, not a separator.
    std::ofstream(m_dir.file("Sync/sub/back\\slash.txt")) << "x";
    PObject with_token = command("list_version", inside);
    // This value is searched for in the log at the end, so it must not occur in any other command
    // or path.
    with_token["ipc_token"] = "f00dfeedcafe4242";
    // The path arrives through a link: it is resolved before the lookup.
    fs::create_directory_symlink(m_dir.file("Sync/sub"), m_dir.file("via-link"));
    // A path outside every sync folder is treated differently by action: list_version still opens
    // the browser, with view 0 and an empty path, while share_link opens nothing.
    const std::vector<Case> cases = {
        {"list_version inside a sync folder", command("list_version", inside), 1, 9, "/sub/a.txt"},
        {"list_version through a link", command("list_version", m_dir.file("via-link/a.txt")), 1, 9,
         "/sub/a.txt"},
        // The browser still opens and reports the failed listing itself.
        // The server's paths have slashes only.
        {"list_version of a name with a backslash",
         command("list_version", m_dir.file("Sync/sub/back\\slash.txt")), 1, 9,
         "/sub/back/slash.txt"},
        {"list_version with the relay's token", with_token, 1, 9, "/sub/a.txt"},
        {"list_version outside every folder", command("list_version", m_dir.file("elsewhere")), 1,
         0, ""},
        {"share_link outside every folder", command("share_link", m_dir.file("elsewhere")), 0, 0,
         ""},
        {"an unknown action", command("open", inside), 0, 0, ""},
        {"no action", command(nullptr, inside), 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The spy is shared by all cases; clearing it makes the count, and the record at index 0,
        // belong to this command alone.
        browse.clear();
        manager.slotHandleCommand(c.command);
        ASSERT_EQ(browse.count(), c.browses);
        // Where no browser is expected there is no record to read, and at(0) would be out of
        // range.
        if (c.browses == 1) {
            const PathInfo info = browse.at(0).at(0).value<PathInfo>();
            EXPECT_EQ(info.view_id, c.view_id);
            EXPECT_EQ(info.relative_path.str(), c.relative);
        }
    }
    // The log is read once, after all commands, so these checks cover every case together: the
    // line about the missing action comes from the last one.
    const std::string log = logText();
    EXPECT_NE(log.find("Unexpected: command without action."), std::string::npos);
    // Every command is logged, the token masked; an unknown action leaves no line.
    EXPECT_NE(log.find("\"ipc_token\": ***"), std::string::npos) << log;
    EXPECT_EQ(log.find("f00dfeedcafe4242"), std::string::npos) << log;
    EXPECT_EQ(log.find("\"open\""), std::string::npos) << log;
}

// The slots are called directly on a manager that has no downloads, so what is checked is the
// second argument of each refresh: whether the window may be opened.
TEST_F(VersionDownloadManagerTest, HistoryAnswersRefreshTheList) {
    VersionDownloadManager manager;
    QSignalSpy refresh(&manager, &VersionDownloadManager::sigRefreshDownloadTable);
    QSignalSpy block(&manager, &VersionDownloadManager::sigBlockSystemTray);

    manager.slotShowDonwloadDialog();
    EXPECT_EQ(block.count(), 1);
    ASSERT_EQ(refresh.count(), 1);
    EXPECT_TRUE(refresh.at(0).at(1).toBool()); // the window opens

    // Abort and delete of an unknown id still refresh the open window; the timer's does not open
    // it.
    manager.slotHandleAbortDownload(5);
    manager.slotHandleDeleteHistory(5);
    manager.slotUpdateProgress();
    // One refresh came from showing the window and one from each of the three calls above, in that
    // order: index 1 is the abort, 2 the delete and 3 the timer.
    ASSERT_EQ(refresh.count(), 4);
    EXPECT_TRUE(refresh.at(1).at(1).toBool());
    EXPECT_TRUE(refresh.at(2).at(1).toBool());
    EXPECT_FALSE(refresh.at(3).at(1).toBool());
}

TEST(VersionDownloadDialogTest, ButtonsAbortARunningDownloadOrDeleteAFinishedOne) {
    VersionDownloadDialog dialog;
    QSignalSpy abort(&dialog, &VersionDownloadDialog::sigAbortDownload);
    QSignalSpy erase(&dialog, &VersionDownloadDialog::sigDeleteHistory);
    QSignalSpy progress(&dialog, &VersionDownloadDialog::sigUpdateProgress);
    DownloadTaskData running;
    running.task_id = 1;
    running.status = DownloadTaskData::DTD_DOING;
    DownloadTaskData done;
    // As an unsigned 64-bit number this is 2^64 - 2. The button passes an int, so the id must be
    // matched after the same widening, or -2 would not find its entry.
    done.task_id = static_cast<uint64_t>(int64_t{-2}); // an int id widened with its sign
    done.status = DownloadTaskData::DTD_IDLE;

    // A timer refresh while hidden neither opens the window nor takes the list.
    dialog.slotRefreshTable({running, done}, false);
    EXPECT_FALSE(dialog.isVisible());
    // The list must stay empty, not merely unseen, or the buttons could act on entries the user
    // was never shown.
    EXPECT_TRUE(dialog.shownList().isEmpty());
    dialog.slotRefreshTable({running, done}, true);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.shownList().size(), 2);

    // The argument is a task id, and the status of the entry with that id picks the signal: 1 is
    // running and is aborted, -2 is idle and is deleted, and 77 matches no entry and emits
    // nothing.
    dialog.slotHandleButtonPush(1);
    dialog.slotHandleButtonPush(-2);
    dialog.slotHandleButtonPush(77);
    ASSERT_EQ(abort.count(), 1);
    EXPECT_EQ(abort.at(0).at(0).toInt(), 1);
    ASSERT_EQ(erase.count(), 1);
    EXPECT_EQ(erase.at(0).at(0).toInt(), -2);
    // This does not redraw from the list it already has; it emits a signal asking for newer
    // progress.
    dialog.refreshTable();
    EXPECT_EQ(progress.count(), 1);
}

// At every factor: each header's text fits its column (the download list once read
// "Destinatic"), a cell's whole text is its tooltip, and the destination, a path, is cut in the
// middle on one line rather than wrapped.
TEST(VersionDownloadDialogTest, HeadersFitAndCutCellsShowWholeInTheirTooltips) {
    StrTable::InitStrTable();
    TempDir dir;
    DownloadTaskData entry;
    entry.task_id = 3;
    entry.status = DownloadTaskData::DTD_IDLE;
    entry.location = QStringLiteral("/home/user/a folder with a rather long name/and another "
                                    "long folder name/Documents/quarterly summary.odt");
    for (const double factor : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(factor);
        // The scaled images of each factor go to a separate folder, so no pass picks up images
        // made for another size.
        DPIinfo dpi(factor, QStringLiteral(ORVANTA_STAGE_DIR "/images/"),
                    QString::fromStdString(dir.file("scaled" + std::to_string(factor))) + "/");
        VersionDownloadDialog dialog(nullptr, dpi);
        dialog.slotRefreshTable({entry}, true);
        auto* table = dialog.findChild<QTableWidget*>();
        ASSERT_NE(table, nullptr);
        QFont header_font = table->horizontalHeader()->font();
        // The header text is measured at 12 pixels times the factor, that is 12, 18 and 24,
        // whatever size the header's own font object reports.
        header_font.setPixelSize(int(12 * factor));
        const QFontMetrics metrics(header_font);
        for (int column = 0; column < table->columnCount(); ++column) {
            const QString text = table->horizontalHeaderItem(column)->text();
            // Besides the text, each column needs 8 pixels of room times the factor: 8, 12 and 16.
            EXPECT_GE(table->columnWidth(column), metrics.horizontalAdvance(text) + int(8 * factor))
                << text.toStdString();
            // A column may have no item in this row, as the button's column is filled by a cell
            // widget, so null is skipped.
            if (QTableWidgetItem* cell = table->item(0, column); cell != nullptr) {
                EXPECT_EQ(cell->toolTip(), cell->text()) << column;
            }
        }
        // With wrapping on, the long path could break over several lines instead of being
        // shortened on one.
        EXPECT_FALSE(table->wordWrap());
        dialog.hide();
    }
}

// The status icon of a download grows with the display factor as its text does (it stayed at
// the style's small icon size).
TEST(VersionDownloadDialogTest, StatusIconsScaleWithTheDisplay) {
    StrTable::InitStrTable();
    TempDir dir;
    DownloadTaskData entry;
    entry.task_id = 4;
    entry.status = DownloadTaskData::DTD_IDLE;
    entry.location = QStringLiteral("/home/user/report.odt");
    // Set in the first pass only, so 1.0 must stay the first factor in the list.
    QSize atOne;
    for (const double factor : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(factor);
        DPIinfo dpi(factor, QStringLiteral(ORVANTA_STAGE_DIR "/images/"),
                    QString::fromStdString(dir.file("scaled" + std::to_string(factor))) + "/");
        VersionDownloadDialog dialog(nullptr, dpi);
        dialog.slotRefreshTable({entry}, true);
        auto* table = dialog.findChild<QTableWidget*>();
        ASSERT_NE(table, nullptr);
        QTableWidgetItem* status = table->item(0, 3);
        // An ASSERT, because with no icon nothing would be painted and the sizes compared below
        // would mean nothing.
        ASSERT_FALSE(status->icon().isNull());
        status->setText(QString()); // the icon alone
        // A selected cell is painted with a highlight, which would be measured along with the
        // icon.
        table->clearSelection();
        QWidget* cells = table->viewport();
        // A point near the bottom right corner serves as the sample of empty table. It must lie
        // below the only row, which the ASSERT on the cell's bottom edge makes sure of.
        const QPoint background(cells->width() - 2, cells->height() - 2);
        const QRect cell = table->visualItemRect(status);
        ASSERT_LT(cell.bottom(), background.y());
        const QSize drawn = painted_extent::paintedBox(cells, cell, background).size();
        if (factor == 1.0) {
            atOne = drawn;
        } else {
            // The extent at 1.0 is the measure, so an icon of fixed size would fail at 1.5 and at
            // 2.0.
            painted_extent::expectGrown(atOne, drawn, factor, "status icon");
        }
        dialog.hide();
    }
}

} // namespace
