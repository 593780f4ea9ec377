// NotifyFixture: a tray status notifier on a manual clock, over real settings and history
// databases in a fresh folder, with the status stores emptied and every signal recorded.
// One per test; the notifier is destroyed (its thread joined) before the databases close.
// The clock and the records may be read from any thread; the stores lock themselves.
#pragma once

#include "clientdb/history_db.h"
#include "clientdb/system_db.h"
#include "core/logger.h"
#include "desk/app/signal_record.h"
#include "desk/app/system_info_manager.h"
#include "desk/app/system_settings.h"
#include "desk/main/tray_notify_owner.h"
#include "desk/main/ui_tray_notify.h"
#include "desk/widgets/str_table.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QList>
#include <QString>

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Receives the icon-overlay paths on the notifier's thread.
class RecordingOwner : public TrayNotifyOwner {
public:
    // The notifier's thread adds here while the test may be reading, so both methods take the same
    // lock.
    void iconUpdaterPushBack(const QString& file, const QString& sync_folder) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_paths.emplace_back(file, sync_folder);
    }
    // Returns a copy taken under the lock, so a test can walk it while further paths arrive; call
    // again to see those.
    std::vector<std::pair<QString, QString>> paths() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_paths;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<QString, QString>> m_paths;
};

class NotifyFixture : public ::testing::Test {
protected:
    using SI = SystemInfoManager;

    // Closes whatever an earlier test left open, then opens both databases and empties the stores
    // before the notifier exists, so its thread never meets old state. A failed ASSERT leaves
    // SetUp early; TearDown still runs and copes, since resetting a null m_notify does nothing.
    void SetUp() override {
        StrTable::InitStrTable();
        SystemDB::destroy();
        HistoryDB::destroy();
        ASSERT_EQ(SystemDB::initialize(m_dir.file("sys.sqlite")), 0);
        ASSERT_EQ(HistoryDB::initialize(m_dir.file("history.sqlite")), 0);
        SystemSettings::resetForTesting();
        resetStores();
        // The clock lambda reads m_now through this, so time moves only when a test stores a new
        // value, and the fixture must outlive the notifier.
        m_notify = std::make_unique<UITrayNotify>(&m_owner, [this] { return m_now.load(); });
        // The records take the notifier's address, so they can be built only after it.
        m_tray = std::make_unique<SignalRecord<UITrayNotify, int, int, QString, QString, bool>>(
            m_notify.get(), &UITrayNotify::ReadyTosetTray);
        m_recent = std::make_unique<SignalRecord<UITrayNotify, ustring, QString, bool>>(
            m_notify.get(), &UITrayNotify::addTrayRecentFileNotify);
        m_process = std::make_unique<SignalRecord<UITrayNotify, QList<SysTray::process_file_t>>>(
            m_notify.get(), &UITrayNotify::updateProcessFile);
        m_balloon = std::make_unique<SignalRecord<UITrayNotify, QString, QString, int>>(
            m_notify.get(), &UITrayNotify::sigReadyshowMessage);
        m_bw = std::make_unique<SignalRecord<UITrayNotify, bool>>(m_notify.get(),
                                                                  &UITrayNotify::updateTrayIcon);
        m_share = std::make_unique<SignalRecord<UITrayNotify, bool>>(
            m_notify.get(), &UITrayNotify::sigSetNewShareActionVisible);
    }
    // The notifier goes first because its thread may still use the databases, settings and stores
    // reset below. The signal records are not reset here; they go with the fixture.
    void TearDown() override {
        m_notify.reset();
        resetStores();
        SystemSettings::resetForTesting();
        Logger::ResetForTesting();
        HistoryDB::destroy();
        SystemDB::destroy();
    }

    // The stores are process-wide, so what one test leaves would show up in the next; hence the
    // call from both SetUp and TearDown.
    static void resetStores() {
        SI& info = SI::getInstance();
        info.resetSysStatus();
        info.resetNewShareNotify();
        info.setUnfinishedFileCount(0);
        SI::getRecentFileList().clear();
        SI::getSyncingFileList().clear();
        SI::getReadOnlyFileList().clear();
        SI::getErrorFileList().clear();
        SI::getWorkerInfoList().clear();
    }

    // A linked server with one session on folder; the session's id.
    uint64_t addSession(const std::string& folder) {
        ConnectionInfo c;
        c.server_name = "10.0.0.1";
        // The count keeps servers apart although they share one address: the first call makes KX-1
        // with share1, the second KX-2 with share2.
        c.kx_id = "KX-" + std::to_string(++m_servers);
        ProxyInfo proxy;
        TunnelInfo tunnel;
        // Stored before the session is built, because the session takes its conn_id from c after
        // this call. EXPECT, not ASSERT, since ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_EQ(SystemDB::setConnectionEntry(c, proxy, tunnel), 0);
        SessionInfo s;
        s.conn_id = c.conn_id;
        s.share_name = "share" + std::to_string(m_servers);
        s.sync_folder = folder;
        s.setEnabled();
        EXPECT_EQ(SystemDB::addNewSessionInfo(s), 0);
        // Remembered so that connOf() can answer without asking the database.
        m_conn_of[s.session_id] = c.conn_id;
        return s.session_id;
    }
    // Takes only ids that addSession() returned in this test; for another id, at() throws
    // std::out_of_range.
    uint64_t connOf(uint64_t session_id) const { return m_conn_of.at(session_id); }

    // Sets only these three fields; the others keep what FileEvent's constructor gives them.
    static FileEvent event(FileEvent::OperationMode op, uint64_t session_id, const char* path) {
        FileEvent e;
        e.m_op = op;
        e.m_session_id = session_id;
        e.m_path = path;
        return e;
    }
    static void setStatus(int status) {
        SI::getInstance().setSysStatus(static_cast<SI::SystemStatus>(status));
    }
    // A failed dump marks the test as failed but still returns the list, so a caller may see it
    // empty.
    static std::list<HistoryDB::HistoryFileEntry> history() {
        std::list<HistoryDB::HistoryFileEntry> rows;
        EXPECT_EQ(HistoryDB::dumpFileEntry(rows, -1, false), 0);
        return rows;
    }
    static QString text(int id) { return StrTable::LoadStr(id); }

    TempDir m_dir;
    // Atomic because the test sets it while the notifier's thread may be reading; each test starts
    // at 0.
    std::atomic<int64_t> m_now{0};
    // Declared ahead of m_notify, which is given its address: members are destroyed in reverse
    // order, so the owner outlives the notifier.
    RecordingOwner m_owner;
    std::unique_ptr<UITrayNotify> m_notify;
    std::unique_ptr<SignalRecord<UITrayNotify, int, int, QString, QString, bool>> m_tray;
    std::unique_ptr<SignalRecord<UITrayNotify, ustring, QString, bool>> m_recent;
    std::unique_ptr<SignalRecord<UITrayNotify, QList<SysTray::process_file_t>>> m_process;
    std::unique_ptr<SignalRecord<UITrayNotify, QString, QString, int>> m_balloon;
    std::unique_ptr<SignalRecord<UITrayNotify, bool>> m_bw;
    std::unique_ptr<SignalRecord<UITrayNotify, bool>> m_share;

private:
    // GoogleTest builds a new fixture object for each test, so the numbering starts again at 1.
    int m_servers = 0;
    std::map<uint64_t, uint64_t> m_conn_of;
};
