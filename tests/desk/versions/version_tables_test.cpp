// The version browser and the download list as the user sees them (offscreen): the status and
// size cells, rows that follow the lists they are given, the save chooser that creates nothing,
// and downloads chosen in the browser that fail or are aborted leaving the chosen path as it was
// (against kexhold-lite run as a real process, through the real manager on its thread).
#include "desk/versions/version_browse.h"
#include "desk/versions/version_download_dialog.h"
#include "desk/versions/version_download_manager.h"

#include "core/logger.h"
#include "desk/widgets/dpi_info.h"
#include "desk/widgets/str_table.h"
#include "support/event_wait.h"
#include "support/kexhold_lite.h"
#include "support/scripted_prompts.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QDateTime>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// Common ground for the window tests: texts loaded once for the suite, and for each test a new
// folder, display information at factor 1.0 and scripted answers in place of real prompts. The
// tests read the recorded prompts back through m_prompts.
class VersionTablesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StrTable::InitStrTable(); }
    VersionTablesTest()
        : m_dpi(1.0, QStringLiteral(ORVANTA_STAGE_DIR "/images/"),
                QString::fromStdString(m_dir.path()) + "/tmp_images/") {}

    // The order of these members matters: m_dpi is built from the path of m_dir, and m_installed
    // from m_prompts. Members are destroyed in reverse, so m_installed goes before the prompts it
    // was given.
    TempDir m_dir;
    DPIinfo m_dpi;
    // Paths put in save_paths answer the save chooser; with none queued the chooser counts as
    // cancelled. What was asked is kept in shown, oldest first.
    ScriptedPrompts m_prompts;
    ScopedPrompts m_installed{m_prompts};
};

// Builds a task with just the four fields the status cell depends on; tests that need a location,
// size or id add them afterwards.
DownloadTaskData entry(DownloadTaskData::Status status, DownloadTaskData::Error error,
                       uint64_t progress, uint64_t total) {
    DownloadTaskData e;
    e.status = status;
    e.error = error;
    e.progess = progress;
    e.total = total;
    return e;
}

TEST_F(VersionTablesTest, StatusCellTable) {
    // Running cases append the percentage to this text only when both progress and total are above
    // zero: 1 of 3 gives "(33%)", rounded down, while 0 of 9 and 5 of 0 show the bare text.
    const QString downloading = StrTable::LoadStr(StrTable::msg_download_downloading);
    struct Case {
        const char* name;
        DownloadTaskData entry;
        QString text;
        QColor colour;
        int image;
    };
    // Blue marks a running download and red both an aborted and a failed one; those two are told
    // apart by their text alone.
    const QColor blue(0x00, 0x86, 0xE5);
    const QColor red(0xFA, 0x4B, 0x4B);
    const Case cases[] = {
        {"running with totals", entry(DownloadTaskData::DTD_DOING, DownloadTaskData::DTD_NO_ERROR, 1, 3),
         downloading + "(33%)", blue, DPIinfo::STATUS_S_DOWNLOAD},
        {"running, all in", entry(DownloadTaskData::DTD_DOING, DownloadTaskData::DTD_NO_ERROR, 7, 7),
         downloading + "(100%)", blue, DPIinfo::STATUS_S_DOWNLOAD},
        // Past 2^64 / 100 bytes the percentage must not wrap.
        {"running, very large", entry(DownloadTaskData::DTD_DOING, DownloadTaskData::DTD_NO_ERROR,
                                      uint64_t{1} << 62, uint64_t{1} << 63),
         downloading + "(50%)", blue, DPIinfo::STATUS_S_DOWNLOAD},
        {"running, nothing yet", entry(DownloadTaskData::DTD_DOING, DownloadTaskData::DTD_NO_ERROR, 0, 9),
         downloading, blue, DPIinfo::STATUS_S_DOWNLOAD},
        {"running, no total", entry(DownloadTaskData::DTD_DOING, DownloadTaskData::DTD_NO_ERROR, 5, 0),
         downloading, blue, DPIinfo::STATUS_S_DOWNLOAD},
        {"aborted", entry(DownloadTaskData::DTD_IDLE, DownloadTaskData::DTD_ABORTED, 1, 2),
         StrTable::LoadStr(StrTable::msg_download_aborted), red, DPIinfo::STATUS_S_ERROR},
        {"failed", entry(DownloadTaskData::DTD_IDLE, DownloadTaskData::DTD_FAILED, 1, 2),
         StrTable::LoadStr(StrTable::msg_download_fail), red, DPIinfo::STATUS_S_ERROR},
        {"done", entry(DownloadTaskData::DTD_IDLE, DownloadTaskData::DTD_NO_ERROR, 2, 2),
         StrTable::LoadStr(StrTable::msg_download_done), QColor(0x1C, 0xA6, 0x00),
         DPIinfo::STATUS_S_DONE},
    };
    // One dialog serves all cases, so each refresh must also replace the row left by the case
    // before it.
    VersionDownloadDialog dialog(nullptr, m_dpi);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VersionDownloadDialog::StatusCell cell = VersionDownloadDialog::statusCell(c.entry);
        EXPECT_EQ(cell.text, c.text);
        EXPECT_EQ(cell.colour, c.colour);
        EXPECT_EQ(cell.image, c.image);
        // And as the table shows it.
        dialog.slotRefreshTable({c.entry}, true);
        // This has to be an ASSERT: without a row, item(0, 3) would be null and the next lines
        // would dereference it.
        ASSERT_EQ(dialog.table()->rowCount(), 1);
        EXPECT_EQ(dialog.table()->item(0, 3)->text(), c.text);
        EXPECT_EQ(dialog.table()->item(0, 3)->foreground().color(), c.colour);
    }
}

TEST_F(VersionTablesTest, TheListShowsSizeNameAndFolderAndFollowsTheHistory) {
    const std::pair<uint64_t, const char*> sizes[] = {
        {1572864, "1.50MB"}, {0, "0.00MB"}, {1048576, "1.00MB"}, {5242, "0.00MB"}, {10485760, "10.00MB"}};
    for (const auto& [bytes, text] : sizes) {
        // A megabyte is 1048576 bytes here, shown with two decimals: 1572864 / 1048576 is 1.50,
        // and 5242 / 1048576 is just under 0.005, so it rounds to "0.00MB".
        EXPECT_EQ(VersionDownloadDialog::sizeText(bytes), text) << bytes;
    }

    VersionDownloadDialog dialog(nullptr, m_dpi);
    QList<DownloadTaskData> list;
    for (int i = 0; i < 3; ++i) {
        DownloadTaskData e = entry(DownloadTaskData::DTD_IDLE, DownloadTaskData::DTD_NO_ERROR, 0, 0);
        e.location = QString("/home/u/saved/f%1.txt").arg(i);
        e.version_data.size = 1572864;
        e.task_id = static_cast<uint64_t>(i);
        list << e;
    }
    // Only the middle entry runs. Once the first is removed below, row 0 is running and row 1 is
    // finished, one for each kind of button.
    list[1].status = DownloadTaskData::DTD_DOING;
    // A timer refresh while hidden does not open the window.
    dialog.slotRefreshTable(list, false);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.table()->rowCount(), 0);
    dialog.slotRefreshTable(list, true);
    ASSERT_TRUE(dialog.isVisible());
    ASSERT_EQ(dialog.table()->rowCount(), 3);
    // The location is split at its last slash: "/home/u/saved/f2.txt" gives the name in column 0
    // and the folder in column 2. The size in column 1 comes from the version data.
    EXPECT_EQ(dialog.table()->item(2, 0)->text(), "f2.txt");
    EXPECT_EQ(dialog.table()->item(2, 1)->text(), "1.50MB");
    EXPECT_EQ(dialog.table()->item(2, 2)->text(), "/home/u/saved");
    // While open, the timer's refreshes are taken; a shorter history drops rows.
    list.removeAt(0);
    dialog.slotRefreshTable(list, false);
    // With the first entry gone, task 1 stands in row 0 and task 2 in row 1, so row numbers and
    // task ids no longer agree.
    ASSERT_EQ(dialog.table()->rowCount(), 2);
    EXPECT_EQ(dialog.table()->item(0, 0)->text(), "f1.txt");
    // The row's button aborts the running one and deletes the finished one.
    QSignalSpy aborts(&dialog, &VersionDownloadDialog::sigAbortDownload);
    QSignalSpy deletes(&dialog, &VersionDownloadDialog::sigDeleteHistory);
    // Column 4 holds the button. The signals must carry the task id and not the row: row 0 has to
    // report id 1, and row 1 id 2.
    qobject_cast<QPushButton*>(dialog.table()->cellWidget(0, 4))->click();
    qobject_cast<QPushButton*>(dialog.table()->cellWidget(1, 4))->click();
    ASSERT_EQ(aborts.count(), 1);
    EXPECT_EQ(aborts.at(0).at(0).toInt(), 1);
    ASSERT_EQ(deletes.count(), 1);
    EXPECT_EQ(deletes.at(0).at(0).toInt(), 2);
    // Closed again, a timer refresh leaves it closed.
    dialog.hide();
    dialog.slotRefreshTable({}, false);
    EXPECT_FALSE(dialog.isVisible());
    // The empty list was not taken either: the two rows from the last refresh while open are still
    // there.
    EXPECT_EQ(dialog.table()->rowCount(), 2);
}

// The time is derived from the index, so each row has a known one: index 2 gives 1700000002, which
// the browser test looks for in its second row.
VersionData versionRow(int idx, const char* computer) {
    VersionData v;
    v.version_idx = idx;
    v.computer_name = computer;
    v.mtime = 1700000000u + static_cast<uint32_t>(idx);
    v.path = "/sub/report.txt";
    v.size = 10;
    return v;
}

TEST_F(VersionTablesTest, TheBrowserListsTheVersionsAndASecondFileWithFewerDropsRows) {
    VersionBrowse browse(nullptr, m_dpi);
    std::list<VersionData> next = {versionRow(1, "pc-a"), versionRow(2, "pc-b"), versionRow(3, "pc-c")};
    // The lister holds next by reference, so assigning a new list to next changes what the
    // following slotShowVersion call shows. It ignores the path it is asked about and returns 0
    // for success.
    browse.setVersionLister([&next](std::list<VersionData>& out, const PathInfo&) {
        out = next;
        return 0;
    });
    PathInfo info;
    info.relative_path = "/sub/report.txt";
    browse.slotShowVersion(info);
    EXPECT_TRUE(browse.isVisible());
    // The title is the last part of the relative path, without its folder.
    EXPECT_EQ(browse.windowTitle(), "report.txt");
    ASSERT_EQ(browse.table()->rowCount(), 3);
    EXPECT_EQ(browse.table()->item(1, 0)->text(), "2");
    EXPECT_EQ(browse.table()->item(1, 2)->text(), "pc-b");
    // The expected text goes through the same local time conversion as the cell, so the check does
    // not depend on the machine's time zone.
    EXPECT_EQ(browse.table()->item(1, 1)->text(),
              QDateTime::fromSecsSinceEpoch(1700000002).toString("yyyy-MM-dd hh:mm:ss"));

    // Three rows are in the table at this point; the single version that follows must leave one,
    // with no rows of the first file below it.
    next = {versionRow(1, "pc-z")};
    info.relative_path = "/other.txt";
    browse.slotShowVersion(info);
    ASSERT_EQ(browse.table()->rowCount(), 1);
    EXPECT_EQ(browse.table()->item(0, 2)->text(), "pc-z");
    EXPECT_EQ(browse.windowTitle(), "other.txt");
    // Nothing has been prompted so far, so the messages found in the loop below come from the
    // listings that yield no versions.
    EXPECT_TRUE(m_prompts.shown.empty());

    // No versions, or a failed listing: the failure text, and the browser closes.
    for (int rc : {0, -5}) {
        next.clear();
        // The output list stays empty in both passes: with 0 the call succeeds but finds nothing,
        // with -5 it fails. Both must end in the same message.
        browse.setVersionLister([rc](std::list<VersionData>&, const PathInfo&) { return rc; });
        browse.slotShowVersion(info);
        EXPECT_FALSE(browse.isVisible()) << rc;
        ASSERT_FALSE(m_prompts.shown.empty());
        EXPECT_EQ(m_prompts.shown.back().message, StrTable::LoadStr(StrTable::desc_cannot_list_version));
    }
}

TEST_F(VersionTablesTest, ACancelledSaveCreatesNothingAndAChosenPathIsOnlyHandedOn) {
    VersionBrowse browse(nullptr, m_dpi);
    browse.setVersionList({versionRow(1, "pc-a"), versionRow(2, "pc-b")});
    QSignalSpy asked(&browse, &VersionBrowse::sigDownloadVersion);
    // The chooser proposes the home folder with the version's file name; the "/sub" of the
    // version's path is dropped.
    const QString proposed = QDir::homePath() + "/report.txt";
    // A file of that name in the home folder is deleted first, so that the check after the
    // cancelled save can only find one the chooser made.
    fs::remove(proposed.toStdString());

    qobject_cast<QPushButton*>(browse.table()->cellWidget(1, 3))->click(); // cancelled
    EXPECT_EQ(asked.count(), 0);
    // A cancelled chooser is still recorded as one prompt; its message field holds the proposed
    // path.
    ASSERT_EQ(m_prompts.shown.size(), 1u);
    EXPECT_EQ(m_prompts.shown[0].kind, "save");
    EXPECT_EQ(m_prompts.shown[0].title, StrTable::LoadStr(StrTable::title_folderpath));
    EXPECT_EQ(m_prompts.shown[0].message, proposed);
    EXPECT_FALSE(fs::exists(proposed.toStdString()));

    const std::string chosen = m_dir.file("chosen.txt");
    // The queued path must be in place before the click, because the chooser is answered while
    // click() runs.
    m_prompts.save_paths.push_back(QString::fromStdString(chosen));
    qobject_cast<QPushButton*>(browse.table()->cellWidget(1, 3))->click();
    ASSERT_EQ(asked.count(), 1);
    // The signal's first argument is the version of the clicked row, so row 1 gives index 2; the
    // chosen path is its third.
    EXPECT_EQ(asked.at(0).at(0).value<VersionData>().version_idx, 2);
    EXPECT_EQ(asked.at(0).at(2).toString().toStdString(), chosen);
    EXPECT_FALSE(fs::exists(chosen)); // the download puts the file there, not the browser

    // The slot is called directly here, with no manager behind it, to check the message shown when
    // a download cannot be taken on.
    browse.slotHandleAllDownloadTaskBusy();
    EXPECT_EQ(m_prompts.shown.back().message, StrTable::LoadStr(StrTable::desc_cannot_download));
}

// The browser, the manager and the download list wired as the client manager wires them.
TEST_F(VersionTablesTest, AFailedOrAbortedDownloadLeavesTheChosenPathAsItWas) {
    ::setenv("ORVANTA_KEXHOLD_BIN", ORVANTA_KEXHOLD_PROGRAM, 0);
    // The server strings are extra options that make the transfer fail, break off or stall. With
    // abort set the test presses the row's button itself, and existing says whether the chosen
    // path holds a file beforehand.
    struct Case {
        const char* name;
        std::vector<std::string> server;
        bool abort;
        bool existing;
        DownloadTaskData::Error error;
    };
    const Case cases[] = {
        {"refused, new name", {"--fail", "download:16385"}, false, false, DownloadTaskData::DTD_FAILED},
        {"refused, existing file", {"--fail", "download:16385"}, false, true, DownloadTaskData::DTD_FAILED},
        {"cut short, existing file", {"--cut", "download:200"}, false, true, DownloadTaskData::DTD_FAILED},
        {"aborted, new name", {"--stall", "download:60"}, true, false, DownloadTaskData::DTD_ABORTED},
        {"aborted, existing file", {"--stall", "download:60"}, true, true, DownloadTaskData::DTD_ABORTED},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own share folder. The increment happens here, so the first case uses
        // srv0 and, further down, saved-1.txt.
        const std::string root = m_dir.file("srv" + std::to_string(n++));
        testsupport::WriteShareFile(root, "docs", "report.txt", "current");
        // The old version is 100000 bytes long while the current file has 7, and the row to
        // download is later found by that size.
        testsupport::WriteShareVersion(root, "docs", "report.txt", 1, std::string(100000, 'v'));
        std::vector<std::string> args = {"--account", "alice:pw", "--session", "S-ALICE-0001:alice",
                                         "--share", "1:docs", "--grant", "1:alice:read-write"};
        args.insert(args.end(), c.server.begin(), c.server.end());
        // The server has to be running before the connection is filled in, since its port is read
        // from it.
        testsupport::KexholdLite server(root, args);
        PathInfo info;
        ConnectionInfo& conn = info.connection_entry.connection_info;
        conn.server_ip = "127.0.0.1";
        conn.server_port = server.port();
        conn.session = "S-ALICE-0001";
        conn.protocol_version = 70;
        conn.use_ssl = false;
        info.view_id = 1;
        info.relative_path = "/report.txt";

        VersionDownloadManager manager(3600000);
        VersionBrowse browse(nullptr, m_dpi);
        VersionDownloadDialog list(nullptr, m_dpi);
        // A choice in the browser goes to the manager, the manager's refreshes go to the list, and
        // the list's abort button goes back to the manager. All three links are made before the
        // thread starts, so no signal of this case is missed.
        QObject::connect(&browse, &VersionBrowse::sigDownloadVersion, &manager,
                         &VersionDownloadManager::slotHandlVersionDownload);
        QObject::connect(&manager, &VersionDownloadManager::sigRefreshDownloadTable, &list,
                         &VersionDownloadDialog::slotRefreshTable);
        QObject::connect(&list, &VersionDownloadDialog::sigAbortDownload, &manager,
                         &VersionDownloadManager::slotHandleAbortDownload);
        manager.startThread();
        // No lister is set on this browser, so it asks the server process for the versions.
        browse.slotShowVersion(info);
        ASSERT_GE(browse.table()->rowCount(), 1);

        const std::string target = m_dir.file("saved-" + std::to_string(n) + ".txt");
        if (c.existing) {
            // Known content, so that an overwritten or truncated file shows up when it is read
            // back at the end.
            testsupport::WriteBytes(target, "mine");
        }
        m_prompts.save_paths.push_back(QString::fromStdString(target));
        int row = 0;
        // The order of the rows is not assumed. If no version has this size, row ends at the
        // length of the list and the ASSERT below stops the case.
        while (row < browse.versionList().size() && browse.versionList()[row].size != 100000) {
            ++row;
        }
        ASSERT_LT(row, browse.table()->rowCount());
        qobject_cast<QPushButton*>(browse.table()->cellWidget(row, 3))->click();
        // The download runs on the manager's thread, so its refresh reaches the window only while
        // events are processed. That first refresh must open the list with one row.
        ASSERT_TRUE(WaitForEvents([&] { return list.isVisible() && list.table()->rowCount() == 1; }));
        if (c.abort) {
            // The abort waits until the server reports the stall, so that it hits a transfer that
            // has begun and cannot finish by itself.
            ASSERT_TRUE(server.waitForLine("stall"));
            qobject_cast<QPushButton*>(list.table()->cellWidget(0, 4))->click();
        }
        // Idle means the task has ended, whether it failed or was aborted; the error field,
        // checked next, tells which. The empty check comes first because the predicate indexes the
        // list.
        ASSERT_TRUE(WaitForEvents([&] {
            return !list.shownList().isEmpty() &&
                   list.shownList()[0].status == DownloadTaskData::DTD_IDLE;
        }));
        EXPECT_EQ(list.shownList()[0].error, c.error);
        EXPECT_EQ(list.table()->item(0, 3)->text(),
                  VersionDownloadDialog::statusCell(list.shownList()[0]).text);
        // A new name must still be missing and an existing file still present, so the expected
        // answer is simply c.existing.
        EXPECT_EQ(fs::exists(target), c.existing);
        if (c.existing) {
            EXPECT_EQ(testsupport::ReadBytes(target), "mine");
        }
        // Nothing beside it either.
        size_t beside = 0;
        for (const auto& e : fs::directory_iterator(m_dir.path())) {
            // rfind with position 0 matches only at the start of the name, so this counts entries
            // beginning with ".orvanta". The chosen path lies directly in this folder, so a
            // leftover next to it would be seen.
            beside += e.path().filename().string().rfind(".orvanta", 0) == 0 ? 1 : 0;
        }
        EXPECT_EQ(beside, 0u);
        // Tasks are aborted before the thread is joined, and both happen while the server and the
        // windows still exist, as they leave scope at the end of this pass.
        manager.slotAbortAll();
        manager.joinThread();
    }
}

} // namespace
