// The tray status notifier ticked directly on a manual clock, over real settings and history
// databases: the status table, re-emission after a start, the syncing text, file balloons and
// their 15 s batching, recent rows and history, icon-overlay paths, transfers, shortened names,
// and the thread's start and stop.
#include "notify_fixture.h"

#include "support/kexhold_lite.h"

#include <gtest/gtest.h>

#include <QDir>

#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>

using namespace std::chrono_literals;

namespace {

using ST = SysTray;
using SI = SystemInfoManager;

class UITrayNotifyTest : public NotifyFixture {};

constexpr int kNone = -1; // no title

// Each row sets the status (and the new-share flag) and ticks once: a status in the table puts
// exactly one change on the tray; any other value leaves it as it was and is logged.
TEST_F(UITrayNotifyTest, EachStatusSetsTheTrayOnce) {
    struct Row {
        int status;
        bool new_share;
        bool applied;
        int mode;
        int icon;
        int statement; // StrTable id; -2: the syncing count below
        int title;
        bool balloon;
    };
    constexpr int kSyncingCount = -2;
    const Row rows[] = {
        // Statuses the registry computes
        {SI::SYS_PAUSE, false, true, ST::TrayModePause, ST::ICON_PAUSE,
         StrTable::tray_status_paused, kNone, false},
        {SI::SYS_UPTODATE, false, true, ST::TrayModeNormal, ST::ICON_UPTODATE,
         StrTable::tray_uptodate, kNone, false},
        {SI::SYS_SYNCING, false, true, ST::TrayModeNormal, ST::ICON_SYNCING, kSyncingCount, kNone,
         false},
        {SI::SYS_DISABLE, false, true, ST::TrayModeDisable, ST::ICON_DISABLE,
         StrTable::title_standby, kNone, false},
        {SI::SYS_ERR_IO, false, true, ST::TrayModeNormal, ST::ICON_WIZARD, StrTable::msg_linking,
         kNone, false},
        {SI::SYS_ERR_ABNORMAL, false, true, ST::TrayModeNormal, ST::ICON_ABNORMAL,
         StrTable::notify_abnormal_short, kNone, true},
        // Nothing seen yet: connecting, never the up-to-date tick
        {SI::SYS_INIT, false, true, ST::TrayModeNormal, ST::ICON_WIZARD, StrTable::msg_linking,
         kNone, false},
        // A server whose connection attempt failed: the connection error, not "connecting"
        {SI::SYS_ERR_UNREACHABLE, false, true, ST::TrayModeErr, ST::ICON_DISCONN,
         StrTable::tray_unreachable, kNone, true},
        // A sync service given up on: what happened, where its log is, what to do
        {SI::SYS_ERR_SERVICE_STOPPED, false, true, ST::TrayModeNormal, ST::ICON_ABNORMAL,
         StrTable::tray_service_stopped, kNone, true},
        // Up to date with a shared folder on offer
        {SI::SYS_UPTODATE, true, true, ST::TrayModeNormal, ST::ICON_NEW_SHARE,
         StrTable::tray_uptodate, kNone, false},
        // Errors a store may hold
        {SI::SYS_ERR_AUTH, false, true, ST::TrayModeErr, ST::ICON_DISCONN, StrTable::err_auth_short,
         StrTable::tray_status_paused, true},
        {SI::SYS_ERR_VERSION, false, true, ST::TrayModeErr, ST::ICON_DISCONN, StrTable::err_proto,
         StrTable::tray_status_paused, true},
        {SI::SYS_ERR_KXMDISABLE, false, true, ST::TrayModePause, ST::ICON_PAUSE,
         StrTable::err_auth_short, StrTable::tray_status_paused, true},
        {SI::SYS_ERR_QUOTA, false, true, ST::TrayModePause, ST::ICON_PAUSE, StrTable::msg_quotafull,
         StrTable::tray_status_paused, true},
        {SI::SYS_ERR_DISKFULL, false, true, ST::TrayModePause, ST::ICON_PAUSE,
         StrTable::err_full_short, StrTable::tray_status_paused, true},
        {SI::SYS_ERR_VERSION_OLD_SERVER, false, true, ST::TrayModeErr, ST::ICON_DISCONN,
         StrTable::err_version_server, StrTable::tray_status_paused, true},
        {SI::SYS_ERR_VERSION_OLD_CLIENT, false, true, ST::TrayModeErr, ST::ICON_DISCONN,
         StrTable::err_version_client, StrTable::tray_status_paused, true},
        {SI::SYS_ERR_KXID_CHANGED, false, true, ST::TrayModeErr, ST::ICON_DISCONN,
         StrTable::tray_kx_change, StrTable::tray_status_paused, true},
        {SI::SYS_ERR_ABNORMAL_PAUSE, false, true, ST::TrayModePause, ST::ICON_ABNORMAL,
         StrTable::notify_abnormal_short, kNone, false},
        {SI::SYS_ERR_LOCAL_DISKFULL, false, true, ST::TrayModePause, ST::ICON_PAUSE,
         StrTable::err_full_short, StrTable::tray_status_paused, true},
        // Values outside the table read as an error, never as the tick left standing
        {SI::SYS_UPTODATE, false, true, ST::TrayModeNormal, ST::ICON_UPTODATE,
         StrTable::tray_uptodate, kNone, false},
        {SI::SYS_STOP, false, true, ST::TrayModeNormal, ST::ICON_ABNORMAL,
         StrTable::notify_abnormal_short, kNone, true},
        // the largest value the store's type can hold
        {15, false, true, ST::TrayModeNormal, ST::ICON_ABNORMAL, StrTable::notify_abnormal_short,
         kNone, true},
        {-16, false, true, ST::TrayModeNormal, ST::ICON_ABNORMAL, // below the last value
         StrTable::notify_abnormal_short, kNone, true},
    };
    ASSERT_EQ(Logger::Initialize(Logger::FILE_LOGGER, m_dir.file("tray.log"), "", 2), 0);
    SI::getInstance().setUnfinishedFileCount(7);
    size_t seen = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        SI::getInstance().setNewShareNotify(row.new_share);
        setStatus(row.status);
        m_notify->tick();
        if (!row.applied) {
            EXPECT_EQ(m_tray->count(), seen);
            continue;
        }
        ASSERT_EQ(m_tray->count(), seen + 1);
        const auto [mode, icon, statement, title, balloon] = m_tray->at(seen++);
        EXPECT_EQ(mode, row.mode);
        EXPECT_EQ(icon, row.icon);
        EXPECT_EQ(statement, row.statement == kSyncingCount
                                 ? QStringLiteral("Processing 7 file(s)...")
                                 : text(row.statement));
        EXPECT_EQ(title, row.title == kNone ? QString() : text(row.title));
        EXPECT_EQ(balloon, row.balloon);
        // The same status again changes nothing.
        m_notify->tick();
        EXPECT_EQ(m_tray->count(), seen);
    }
    Logger::ResetForTesting();
    const std::string log = testsupport::ReadBytes(m_dir.file("tray.log"));
    // Each named beside its number: the overall status's -12 is not the session error's -12.
    for (const char* line : {"Undefined status/err code: 2 (SYS_STOP)\n",
                             "Undefined status/err code: 15 (an unknown status)\n",
                             "Undefined status/err code: -16 (an unknown status)\n"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
    }
}

// Every start and a reset put the current status on the tray again, also when it did not
// change; the thread's first pass does it at once.
TEST_F(UITrayNotifyTest, StartAndResetReapplyTheStatus) {
    setStatus(SI::SYS_PAUSE);
    m_notify->tick();
    m_notify->tick();
    ASSERT_EQ(m_tray->count(), 1u);

    m_notify->resetLastStat();
    m_notify->tick();
    ASSERT_EQ(m_tray->count(), 2u);

    m_notify->setTickInterval(1h); // only the first pass of each start runs
    for (size_t start = 1; start <= 2; ++start) {
        ASSERT_EQ(m_notify->Start(), 0);
        ASSERT_TRUE(m_tray->waitFor(2 + start));
        m_notify->Stop();
    }
    EXPECT_EQ(m_tray->count(), 4u);
    EXPECT_EQ(std::get<0>(m_tray->at(3)), ST::TrayModePause);
}

// While syncing, the status line is rebuilt every third pass: no count while the daemon has
// counted nothing yet (never "0 file(s)"), then the count, then the first locked file instead of
// the count.
TEST_F(UITrayNotifyTest, SyncingTextFollowsEveryThirdPass) {
    SI& info = SI::getInstance();
    info.setUnfinishedFileCount(0);
    setStatus(SI::SYS_SYNCING);
    const uint64_t s = addSession("/home/u/docs");
    const char* want[] = {
        "Processing...",
        nullptr,
        nullptr,
        "Processing 2 file(s)...",
        nullptr,
        nullptr,
        "report.xlsx cannot be synced due to access permission denied, or it is in use.",
    };
    size_t seen = 0;
    for (size_t pass = 0; pass < std::size(want); ++pass) {
        SCOPED_TRACE(pass);
        if (pass == 1) {
            info.setUnfinishedFileCount(2);
        }
        if (pass == 4) {
            FileEvent locked = event(FileEvent::OP_NONE, s, "/q1/report.xlsx");
            locked.m_error_code = 13;
            SI::getErrorFileList().push(locked);
            SI::getErrorFileList().push(event(FileEvent::OP_NONE, s, "/q1/other.txt"));
        }
        m_notify->tick();
        if (want[pass] == nullptr) {
            EXPECT_EQ(m_tray->count(), seen);
            continue;
        }
        ASSERT_EQ(m_tray->count(), seen + 1);
        EXPECT_EQ(std::get<2>(m_tray->at(seen)), QString::fromUtf8(want[pass]));
        ++seen;
    }
    // Reading the locked file leaves it listed.
    EXPECT_EQ(SI::getErrorFileList().numOfItem(), 2u);
}

// A failed file whose reason is a folder the daemon cannot write into (or one whose medium is
// not mounted): the status line names that folder where it lies on disk, while syncing and once
// only that is left (abnormal), and follows the list while the status stays abnormal (no second
// balloon). Any other failure keeps the file's own text, and abnormal without one reads "Status
// abnormal".
TEST_F(UITrayNotifyTest, AFolderThatCannotBeWrittenIsNamed) {
    const uint64_t s = addSession("/home/u/docs/");
    FileEvent in_ro = event(FileEvent::OP_NONE, s, "/ro/new.txt");
    in_ro.m_error_reason = "the folder '/ro' cannot be written";
    FileEvent top = event(FileEvent::OP_NONE, s, "/new.txt");
    top.m_error_reason = "the folder '/' cannot be written";
    FileEvent other = event(FileEvent::OP_NONE, s, "/ro/new.txt");
    other.m_error_reason = "a symbolic link on the way";
    // A file system mounted there has no room for the file placed into it.
    FileEvent full = event(FileEvent::OP_NONE, s, "/disk/big.bin");
    full.m_error_reason = "no space left in the folder '/disk'";
    const QString full_text = StrTable::LoadStr(StrTable::status_desc_folder_no_space);
    FileEvent medium = event(FileEvent::OP_NONE, s, "/disk");
    medium.m_error_reason = "the medium of folder '/disk' is not mounted";
    const QString medium_text = StrTable::LoadStr(StrTable::status_desc_medium_not_mounted);
    const QString folder_text = StrTable::LoadStr(StrTable::status_desc_folder_not_writable);
    const QString locked = StrTable::LoadStr(StrTable::label_locked_file).arg("new.txt");
    const QString abnormal = StrTable::LoadStr(StrTable::notify_abnormal_short);
    const struct {
        const char* name;
        const FileEvent* failed; // null: none listed
        QString syncing;
        QString abnormal;
    } cases[] = {
        {"a folder inside the share", &in_ro, folder_text.arg("/home/u/docs/ro"),
         folder_text.arg("/home/u/docs/ro")},
        {"the share's own folder", &top, folder_text.arg("/home/u/docs"),
         folder_text.arg("/home/u/docs")},
        {"a folder with no space left", &full, full_text.arg("/home/u/docs/disk"),
         full_text.arg("/home/u/docs/disk")},
        {"a folder whose medium is not mounted", &medium, medium_text.arg("/home/u/docs/disk"),
         medium_text.arg("/home/u/docs/disk")},
        {"another reason", &other, locked, abnormal},
        {"nothing listed", nullptr, QString(), abnormal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SI::getErrorFileList().clear();
        if (c.failed != nullptr) {
            SI::getErrorFileList().push(*c.failed);
        }
        if (!c.syncing.isEmpty()) {
            setStatus(SI::SYS_SYNCING);
            m_notify->resetLastStat();
            m_notify->tick();
            ASSERT_GE(m_tray->count(), 1u);
            EXPECT_EQ(std::get<2>(m_tray->at(m_tray->count() - 1)), c.syncing);
        }
        setStatus(SI::SYS_ERR_ABNORMAL);
        m_notify->tick();
        ASSERT_GE(m_tray->count(), 1u);
        EXPECT_EQ(std::get<2>(m_tray->at(m_tray->count() - 1)), c.abnormal);
    }
    // Abnormal stays; the folder's file goes from the list, then another folder's comes.
    const size_t before = m_tray->count();
    SI::getErrorFileList().clear();
    m_notify->tick();
    ASSERT_EQ(m_tray->count(), before) << "nothing changed";
    SI::getErrorFileList().push(in_ro);
    m_notify->tick();
    ASSERT_EQ(m_tray->count(), before + 1);
    EXPECT_EQ(std::get<2>(m_tray->at(before)), folder_text.arg("/home/u/docs/ro"));
    EXPECT_FALSE(std::get<4>(m_tray->at(before))) << "no second balloon";
    SI::getErrorFileList().clear();
    m_notify->tick();
    ASSERT_EQ(m_tray->count(), before + 2);
    EXPECT_EQ(std::get<2>(m_tray->at(before + 1)), abnormal);
}

// Twenty files finished within 15 s of syncing make one balloon with their number; reaching
// up to date afterwards has nothing more to tell.
TEST_F(UITrayNotifyTest, FilesWithinFifteenSecondsMakeOneBalloon) {
    const uint64_t s = addSession("/home/u/docs");
    setStatus(SI::SYS_UPTODATE);
    m_now = 10000;
    m_notify->tick();
    setStatus(SI::SYS_SYNCING);
    m_now = 14000;
    m_notify->tick(); // entering syncing restarts the report clock
    for (int i = 0; i < 20; ++i) {
        SI::getRecentFileList().push(
            event(FileEvent::OP_ADD, s, ("/f" + std::to_string(i) + ".txt").c_str()));
        m_now += 700;
        m_notify->tick();
    }
    EXPECT_EQ(m_recent->count(), 20u);
    EXPECT_EQ(m_balloon->count(), 0u);
    m_now = 14000 + 15000;
    m_notify->tick();
    EXPECT_EQ(m_balloon->count(), 0u) << "reported before 15 s had passed";
    m_now += 1;
    m_notify->tick();
    ASSERT_EQ(m_balloon->count(), 1u);
    const auto [title, message, timeout] = m_balloon->at(0);
    EXPECT_EQ(title, text(StrTable::app_name));
    EXPECT_EQ(message, QStringLiteral("Updated 20 files."));
    EXPECT_EQ(timeout, 1000);

    setStatus(SI::SYS_UPTODATE);
    m_notify->tick();
    EXPECT_EQ(m_balloon->count(), 1u);
    EXPECT_EQ(history().size(), 20u);
}

// Files finished while syncing are told at once when everything is up to date, without waiting
// for the 15 s.
TEST_F(UITrayNotifyTest, UpToDateTellsPendingFilesAtOnce) {
    const uint64_t s = addSession("/home/u/docs");
    setStatus(SI::SYS_SYNCING);
    m_notify->tick();
    for (const char* path : {"/a.txt", "/b.txt", "/c.txt"}) {
        SI::getRecentFileList().push(event(FileEvent::OP_ADD, s, path));
    }
    m_now += 2000;
    m_notify->tick();
    EXPECT_EQ(m_balloon->count(), 0u);
    setStatus(SI::SYS_UPTODATE);
    m_notify->tick();
    ASSERT_EQ(m_balloon->count(), 1u);
    EXPECT_EQ(std::get<1>(m_balloon->at(0)), QStringLiteral("Updated 3 files."));
    // Told once: the next 15 s report has nothing.
    m_now += 20000;
    m_notify->tick();
    EXPECT_EQ(m_balloon->count(), 1u);
}

// One finished file: the balloon names the bare file, the recent row shows the folder's whole
// last component and the shortened name, and the history keeps both with the full path.
TEST_F(UITrayNotifyTest, OneFileIsToldByName) {
    struct Row {
        const char* name;
        FileEvent::OperationMode op;
        const char* path;
        const char* balloon;
        const char* row;
        HistoryDB::FILE_ACTION action;
    };
    const Row rows[] = {
        {"deleted", FileEvent::OP_DEL, "/sub/report.txt", "File deleted: report.txt",
         "my.docs: report.txt", HistoryDB::FA_DELETE},
        {"added, long name", FileEvent::OP_ADD, "/sub/a_rather_long_quarterly_report.txt",
         "File added: a_rather_long_quarterly_report.txt",
         "my.docs: a_rather_long_quarte ... ort.txt", HistoryDB::FA_CREATE},
    };
    const uint64_t s = addSession("/home/u/my.docs");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const size_t before = m_balloon->count();
        SI::getRecentFileList().push(event(row.op, s, row.path));
        setStatus(SI::SYS_SYNCING);
        m_notify->tick();
        setStatus(SI::SYS_UPTODATE);
        m_notify->tick();
        ASSERT_EQ(m_balloon->count(), before + 1);
        EXPECT_EQ(std::get<1>(m_balloon->at(before)), QString::fromUtf8(row.balloon));

        const QString full = QStringLiteral("/home/u/my.docs") + QString::fromUtf8(row.path);
        const auto [short_path, full_path, exist] = m_recent->at(m_recent->count() - 1);
        EXPECT_EQ(short_path.str(), row.row);
        EXPECT_EQ(full_path, full);
        EXPECT_EQ(exist, row.op == FileEvent::OP_ADD);

        const std::list<HistoryDB::HistoryFileEntry> rows_now = history();
        ASSERT_FALSE(rows_now.empty());
        const HistoryDB::HistoryFileEntry& newest = rows_now.front();
        EXPECT_EQ(newest.connection_id, connOf(s));
        EXPECT_EQ(newest.session_id, s);
        EXPECT_EQ(newest.action, row.action);
        EXPECT_EQ(newest.name.str(), row.row);
        EXPECT_EQ(newest.path.str(), full.toStdString());

        ASSERT_FALSE(m_owner.paths().empty());
        EXPECT_EQ(m_owner.paths().back(), std::make_pair(full, QStringLiteral("/home/u/my.docs")));
    }
}

// Each list's files go to the icon updater with their session's folder, in the order recent,
// syncing, read-only; recent files are joined with "/", the others' paths already begin with it.
TEST_F(UITrayNotifyTest, IconOverlayPathsGoToTheOwner) {
    const uint64_t a = addSession("/home/u/a");
    const uint64_t b = addSession("/home/u/b b");
    SI::getReadOnlyFileList().push(event(FileEvent::OP_NONE, b, "/ro/locked.pdf"));
    SI::getSyncingFileList().push(event(FileEvent::OP_NONE, a, "/in/flight.bin"));
    SI::getRecentFileList().push(event(FileEvent::OP_ADD, b, "/done.txt"));
    SI::getSyncingFileList().push(event(FileEvent::OP_NONE, b, "/x"));
    m_notify->tick();
    const std::vector<std::pair<QString, QString>> want = {
        {"/home/u/b b/done.txt", "/home/u/b b"},
        {"/home/u/a/in/flight.bin", "/home/u/a"},
        {"/home/u/b b/x", "/home/u/b b"},
        {"/home/u/b b/ro/locked.pdf", "/home/u/b b"},
    };
    EXPECT_EQ(m_owner.paths(), want);
    // Drained: the next pass hands nothing over again.
    m_notify->tick();
    EXPECT_EQ(m_owner.paths().size(), want.size());
}

// An event whose session has no row (or that names none) is dropped with a log line: no history
// row, recent row, icon refresh or balloon; the events after it are handled.
TEST_F(UITrayNotifyTest, EventOfAMissingSessionIsDropped) {
    const uint64_t s = addSession("/home/u/docs");
    ASSERT_EQ(Logger::Initialize(Logger::FILE_LOGGER, m_dir.file("tray.log"), "", 2), 0);
    SI::getRecentFileList().push(event(FileEvent::OP_ADD, 999, "/ghost.txt"));
    SI::getRecentFileList().push(event(FileEvent::OP_ADD, 0, "/nobody.txt"));
    SI::getRecentFileList().push(event(FileEvent::OP_ADD, s, "/real.txt"));
    SI::getSyncingFileList().push(event(FileEvent::OP_NONE, 998, "/ghost2.txt"));
    SI::getReadOnlyFileList().push(event(FileEvent::OP_NONE, 997, "/ghost3.txt"));
    setStatus(SI::SYS_UPTODATE);
    m_notify->tick();
    Logger::ResetForTesting();

    ASSERT_EQ(m_recent->count(), 1u);
    EXPECT_EQ(std::get<1>(m_recent->at(0)), QStringLiteral("/home/u/docs/real.txt"));
    ASSERT_EQ(history().size(), 1u);
    EXPECT_EQ(history().front().session_id, s);
    ASSERT_EQ(m_owner.paths().size(), 1u);
    ASSERT_EQ(m_balloon->count(), 1u);
    EXPECT_EQ(std::get<1>(m_balloon->at(0)), QStringLiteral("File added: real.txt"));
    const std::string log = testsupport::ReadBytes(m_dir.file("tray.log"));
    for (const char* id : {"999", "0", "998", "997"}) {
        const std::string line =
            std::string("Get getSessionInfoBySessionID failed for session ") + id + "\n";
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
    }
    EXPECT_TRUE(SI::getSyncingFileList().isEmpty());
    EXPECT_TRUE(SI::getReadOnlyFileList().isEmpty());
}

// Files reported while a pass runs wait for the next one: a pass takes only what was queued
// when it began, so a burst cannot hold it.
TEST_F(UITrayNotifyTest, APassTakesWhatWasQueuedWhenItBegan) {
    const uint64_t s = addSession("/home/u/docs");
    struct Refill : TrayNotifyOwner {
        uint64_t session = 0;
        int calls = 0;
        void iconUpdaterPushBack(const QString&, const QString&) override {
            ++calls;
            SI::getRecentFileList().push(event(FileEvent::OP_ADD, session, "/more.txt"));
        }
    } refill;
    refill.session = s;
    UITrayNotify notify(&refill, [this] { return m_now.load(); });
    SI::getRecentFileList().push(event(FileEvent::OP_ADD, s, "/first.txt"));
    SI::getRecentFileList().push(event(FileEvent::OP_ADD, s, "/second.txt"));
    notify.tick();
    EXPECT_EQ(refill.calls, 2);
    EXPECT_EQ(SI::getRecentFileList().numOfItem(), 2u);
    notify.tick();
    EXPECT_EQ(refill.calls, 4);
}

// The status of a pass goes out before the pass's files are recorded, however many there are:
// at that moment no history row and no recent row of the pass exists; afterwards every file has
// its recent row and icon refresh, and the history keeps the newest rows of the pass.
TEST_F(UITrayNotifyTest, TheStatusGoesOutBeforeThePassesFilesAreRecorded) {
    const uint64_t s = addSession("/home/u/docs");
    constexpr int kFiles = 5000;
    for (int i = 0; i < kFiles; ++i) {
        const std::string path = "/f" + std::to_string(i) + ".txt";
        SI::getRecentFileList().push(event(FileEvent::OP_ADD, s, path.c_str()));
    }
    setStatus(SI::SYS_UPTODATE);
    struct Seen {
        size_t history = 0;
        size_t recent = 0;
        size_t icons = 0;
        int calls = 0;
    };
    auto seen = std::make_shared<Seen>();
    SignalRecord<UITrayNotify, ustring, QString, bool>* recent = m_recent.get();
    QObject::connect(
        m_notify.get(), &UITrayNotify::ReadyTosetTray, m_notify.get(),
        [seen, recent, this](int, int, QString, QString, bool) {
            ++seen->calls;
            seen->history = history().size();
            seen->recent = recent->count();
            seen->icons = m_owner.paths().size();
        },
        Qt::DirectConnection);
    m_notify->tick();
    ASSERT_EQ(seen->calls, 1);
    EXPECT_EQ(std::get<1>(m_tray->at(0)), ST::ICON_UPTODATE);
    EXPECT_EQ(seen->history, 0u) << "history rows were written before the status";
    EXPECT_EQ(seen->recent, 0u) << "recent rows went out before the status";
    EXPECT_EQ(seen->icons, 0u);
    // Then all of them.
    ASSERT_EQ(m_recent->count(), static_cast<size_t>(kFiles));
    EXPECT_EQ(std::get<1>(m_recent->at(kFiles - 1)), QStringLiteral("/home/u/docs/f4999.txt"));
    EXPECT_EQ(m_owner.paths().size(), static_cast<size_t>(kFiles));
    const std::list<HistoryDB::HistoryFileEntry> rows = history();
    ASSERT_EQ(rows.size(), static_cast<size_t>(HistoryDB::kDefaultRotateCount));
    EXPECT_EQ(rows.front().path.str(), "/home/u/docs/f4999.txt");
    EXPECT_EQ(rows.back().path.str(), "/home/u/docs/f4950.txt");
    EXPECT_EQ(rows.front().name.str(), "docs: f4999.txt");
    // The balloon of the up-to-date status counts every file of the pass.
    ASSERT_EQ(m_balloon->count(), 1u);
    EXPECT_EQ(std::get<1>(m_balloon->at(0)), QStringLiteral("Updated 5000 files."));
}

// A history write that fails (here the database refuses one row, so the pass is rolled back)
// loses neither the status nor the recent rows; it is logged, and the next pass writes again.
TEST_F(UITrayNotifyTest, AFailedHistoryWriteKeepsTheStatusAndTheRows) {
    const uint64_t s = addSession("/home/u/docs");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(m_dir.file("history.sqlite").c_str(), &db), SQLITE_OK);
    const auto exec = [db](const char* sql) {
        char* error = nullptr;
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
        EXPECT_EQ(rc, SQLITE_OK) << (error != nullptr ? error : "");
        sqlite3_free(error);
    };
    exec("CREATE TRIGGER refuse BEFORE INSERT ON history_table WHEN NEW.path LIKE '%bad%' "
         "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;");
    ASSERT_EQ(Logger::Initialize(Logger::FILE_LOGGER, m_dir.file("tray.log"), "", 2), 0);
    for (const char* path : {"/a.txt", "/bad.txt", "/c.txt"}) {
        SI::getRecentFileList().push(event(FileEvent::OP_ADD, s, path));
    }
    setStatus(SI::SYS_SYNCING);
    m_notify->tick();
    ASSERT_EQ(m_tray->count(), 1u);
    EXPECT_EQ(std::get<1>(m_tray->at(0)), ST::ICON_SYNCING);
    EXPECT_EQ(m_recent->count(), 3u);
    EXPECT_EQ(m_owner.paths().size(), 3u);
    EXPECT_TRUE(history().empty()) << "the refused pass was rolled back whole";

    exec("DROP TRIGGER refuse;");
    sqlite3_close(db);
    SI::getRecentFileList().push(event(FileEvent::OP_ADD, s, "/d.txt"));
    setStatus(SI::SYS_UPTODATE);
    m_notify->tick();
    Logger::ResetForTesting();
    ASSERT_EQ(m_tray->count(), 2u);
    EXPECT_EQ(std::get<1>(m_tray->at(1)), ST::ICON_UPTODATE);
    ASSERT_EQ(history().size(), 1u);
    EXPECT_EQ(history().front().path.str(), "/home/u/docs/d.txt");
    const std::string log = testsupport::ReadBytes(m_dir.file("tray.log"));
    EXPECT_NE(log.find("cannot store the history rows of 3 files"), std::string::npos) << log;
}

// Transfers become tray rows on every pass (also none): the file, "Preparing" until bytes or a
// rate show, rate and progress to 3 significant digits, in the store's order, all of them.
TEST_F(UITrayNotifyTest, TransfersBecomeRows) {
    m_notify->tick();
    ASSERT_EQ(m_process->count(), 1u);
    EXPECT_TRUE(std::get<0>(m_process->at(0)).isEmpty());

    std::set<WorkerInfoManager::process_file_t> set;
    auto add = [&set](uint64_t sess, const char* name, const char* action, uint64_t done,
                      uint64_t total, double rate, double progress) {
        WorkerInfoManager::process_file_t p;
        p.sess_id = sess;
        p.file_name = name;
        p.action = action;
        p.transfered_total_bytes = done;
        p.total_bytes = total;
        p.rate = rate;
        p.progress = progress;
        set.insert(p);
    };
    add(2, "/b/waiting.iso", "uploading", 0, 0, 0, 0);           // total 0, nothing yet
    add(2, "/a/moving.iso", "downloading", 0, 100, 0.5, 0);      // a rate, no bytes yet
    add(1, "/z/started.doc", "uploading", 300, 900, 0, 33.3333); // bytes, rate 0 this poll
    add(3, "/fast.bin", "downloading", 1, 2, 1234.5, 99.95);
    for (int i = 0; i < 8; ++i) {
        add(9, ("/many/" + std::to_string(i)).c_str(), "uploading", 1, 10, 0.25, 10);
    }
    SI::getWorkerInfoList().replace(set);
    m_notify->tick();
    ASSERT_EQ(m_process->count(), 2u);
    const QList<ST::process_file_t> rows = std::get<0>(m_process->at(1));
    ASSERT_EQ(rows.size(), 12);
    struct Want {
        const char* path;
        const char* action;
        const char* rate;
        const char* progress;
    };
    const Want want[] = {
        {"/z/started.doc", "uploading", "0", "33.3"},
        {"/a/moving.iso", "downloading", "0.5", "0"},
        {"/b/waiting.iso", "Preparing", "0", "0"},
        {"/fast.bin", "downloading", "1.23e+03", "100"},
        {"/many/0", "uploading", "0.25", "10"},
    };
    for (size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(want[i].path);
        EXPECT_EQ(rows[i].path, QString::fromUtf8(want[i].path));
        EXPECT_TRUE(rows[i].syncfolder.isEmpty());
        EXPECT_EQ(rows[i].action, QString::fromUtf8(want[i].action));
        EXPECT_EQ(rows[i].rate, QString::fromUtf8(want[i].rate));
        EXPECT_EQ(rows[i].progress, QString::fromUtf8(want[i].progress));
    }
    EXPECT_EQ(rows.back().path, QStringLiteral("/many/7"));
}

// Names are shortened by code points: 30 stay whole, 31 become 20 + " ... " + 7, and a
// character outside the basic plane at either cut stays whole.
TEST(FormalizeBaseFileName, ShortensByCodePoints) {
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // one code point, two units
    const QString cjk = QString::fromUtf8("\xE6\x96\x87");       // one code point, one unit
    struct Row {
        const char* name;
        QString in;
        QString out;
    };
    const Row rows[] = {
        {"30 stay", QString(30, 'a'), QString(30, 'a')},
        {"31 cut", QStringLiteral("abcdefghijklmnopqrstuvwxyz01234"),
         QStringLiteral("abcdefghijklmnopqrst ... yz01234")},
        {"empty", QString(), QString()},
        {"31 CJK", cjk.repeated(31), cjk.repeated(20) + " ... " + cjk.repeated(7)},
        {"30 code points in 31 units", QString(29, 'a') + emoji, QString(29, 'a') + emoji},
        {"emoji the 20th", QString(19, 'a') + emoji + QString(11, 'b'),
         QString(19, 'a') + emoji + " ... " + QString(7, 'b')},
        {"emoji the 21st", QString(20, 'a') + emoji + QString(10, 'b'),
         QString(20, 'a') + " ... " + QString(7, 'b')},
        {"emoji the 7th from the end", QString(24, 'a') + emoji + QString(6, 'b'),
         QString(20, 'a') + " ... " + emoji + QString(6, 'b')},
        {"emoji the 8th from the end", QString(23, 'a') + emoji + QString(7, 'b'),
         QString(20, 'a') + " ... " + QString(7, 'b')},
        {"all emoji", emoji.repeated(40), emoji.repeated(20) + " ... " + emoji.repeated(7)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString got = UITrayNotify::formalizeBaseFileName(row.in);
        EXPECT_EQ(got, row.out);
        // Never half a pair: a lone surrogate would not survive UTF-8.
        EXPECT_EQ(QString::fromUtf8(got.toUtf8()), got);
    }
}

TEST(FolderLabel, IsTheWholeLastComponent) {
    const std::pair<const char*, const char*> rows[] = {
        {"/home/u/my.docs", "my.docs"},
        {"/home/u/archive.tar.gz", "archive.tar.gz"},
        {"/home/u/docs/", "docs"},
        {"/home/u/.hidden", ".hidden"},
        {"/", "/"},
        {"plain", "plain"},
    };
    for (const auto& [folder, label] : rows) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(UITrayNotify::folderLabel(QString::fromUtf8(folder)), QString::fromUtf8(label));
    }
}

// The new-share flag: set shows the tray's entry with a balloon, cleared hides it without one.
TEST_F(UITrayNotifyTest, NewShareFlagShowsAndHidesTheEntry) {
    SI& info = SI::getInstance();
    m_notify->tick();
    EXPECT_EQ(m_share->count(), 0u);
    info.setNewShareNotify(true);
    m_notify->tick();
    m_notify->tick();
    ASSERT_EQ(m_share->count(), 1u);
    EXPECT_TRUE(std::get<0>(m_share->at(0)));
    ASSERT_EQ(m_balloon->count(), 1u);
    EXPECT_EQ(std::get<1>(m_balloon->at(0)), text(StrTable::notify_new_share));
    info.setNewShareNotify(false);
    m_notify->tick();
    ASSERT_EQ(m_share->count(), 2u);
    EXPECT_FALSE(std::get<0>(m_share->at(1)));
    EXPECT_EQ(m_balloon->count(), 1u);
}

// With desktop notifications off the notifier still hands its balloons over (the owner decides
// what to show), error statuses still ask for theirs, and the black-and-white choice redraws
// the icon once per change.
TEST_F(UITrayNotifyTest, NotificationsOffLeaveTheChoiceToTheOwner) {
    const uint64_t s = addSession("/home/u/docs");
    GeneralOptions options;
    options.enable_desktop_notification = false;
    options.use_bw_icon = true;
    ASSERT_EQ(SystemSettings::setGeneralOption(options), 0);
    SI::getRecentFileList().push(event(FileEvent::OP_ADD, s, "/a.txt"));
    setStatus(SI::SYS_ERR_AUTH);
    m_notify->tick();
    m_notify->tick();
    ASSERT_EQ(m_tray->count(), 1u);
    EXPECT_TRUE(std::get<4>(m_tray->at(0)));
    ASSERT_EQ(m_bw->count(), 1u);
    EXPECT_TRUE(std::get<0>(m_bw->at(0)));
    m_now += 15001;
    m_notify->tick();
    ASSERT_EQ(m_balloon->count(), 1u);
    EXPECT_EQ(std::get<1>(m_balloon->at(0)), QStringLiteral("File added: a.txt"));

    options.use_bw_icon = false;
    ASSERT_EQ(SystemSettings::setGeneralOption(options), 0);
    m_notify->tick();
    ASSERT_EQ(m_bw->count(), 2u);
    EXPECT_FALSE(std::get<0>(m_bw->at(1)));
}

// Stop and Cleanup drop the files not yet told; they are never reported later.
TEST_F(UITrayNotifyTest, StopAndCleanupDropUntoldFiles) {
    const uint64_t s = addSession("/home/u/docs");
    for (int drop = 0; drop < 2; ++drop) {
        SCOPED_TRACE(drop == 0 ? "Cleanup" : "Stop");
        SI::getRecentFileList().push(event(FileEvent::OP_ADD, s, "/a.txt"));
        m_notify->tick();
        if (drop == 0) {
            m_notify->Cleanup();
        } else {
            m_notify->Stop();
        }
        m_now += 20000;
        m_notify->tick();
        EXPECT_EQ(m_balloon->count(), 0u);
    }
    EXPECT_EQ(m_recent->count(), 2u); // the rows were shown all the same
}

// The thread: a stop ends its wait at once (here an hour long), a second start while running
// adds no thread, a stop without a start or a second stop does nothing, and the notifier can
// start again after a stop.
TEST_F(UITrayNotifyTest, ThreadStartsAndStopsPromptly) {
    m_notify->Stop(); // never started
    m_notify->setTickInterval(1h);
    setStatus(SI::SYS_UPTODATE);
    ASSERT_EQ(m_notify->Start(), 0);
    ASSERT_TRUE(m_tray->waitFor(1));
    EXPECT_EQ(m_notify->Start(), 0); // already running
    const auto before = std::chrono::steady_clock::now();
    m_notify->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 30s) << "the stop waited out the sleep";
    m_notify->Stop();

    // Started again after a stop: its first pass runs; the destructor joins it.
    m_notify->setTickInterval(10ms);
    ASSERT_EQ(m_notify->Start(), 0);
    const size_t had = m_process->count();
    ASSERT_TRUE(m_process->waitFor(had + 3)) << "the thread does not tick on its own";
}

} // namespace
