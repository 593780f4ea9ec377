// Fixtures of the share table tests: the English string table, a display scaler over the
// staged art, scripted prompts, a private settings database with one server and its sessions,
// and an owner page whose folder verdicts the test scripts.
// Owned by the test that makes them. GUI thread only.
#pragma once

#include "clientdb/system_db.h"
#include "desk/prefs/share_page_policy.h"
#include "desk/prefs/share_setting_owner.h"
#include "desk/widgets/dpi_info.h"
#include "desk/widgets/str_table.h"
#include "support/scripted_prompts.h"
#include "support/temp_dir.h"

#include <QWidget>
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

inline void fillShareStrings() {
    static const bool filled = [] {
        StrTable::InitStrTable();
        return true;
    }();
    (void)filled;
}

// A display scaler at a factor of the test's choosing over the staged images.
class ShareScaler {
public:
    explicit ShareScaler(double factor)
        : m_dpi(factor, QStringLiteral(ORVANTA_STAGE_DIR "/images/"),
                QString::fromStdString(m_dir.path()) + "/tmp_images/") {}
    const DPIinfo& dpi() const { return m_dpi; }

private:
    TempDir m_dir;
    DPIinfo m_dpi;
};

// An owner page whose verdicts come from a script (DIR_OK when it has run out); every question
// is recorded.
class ScriptedPolicy : public QWidget, public SharePagePolicy {
public:
    uint64_t getSessionRowId(int row) override { return 100 + static_cast<uint64_t>(row); }
    ustring getSyncfolder(int row) override { return ustring("/stored/" + std::to_string(row)); }
    int checkDir(const QString& dir, int row) override {
        asked.emplace_back(dir, row);
        if (verdicts.empty()) {
            return DIR_OK;
        }
        const int verdict = verdicts.front();
        verdicts.pop_front();
        return verdict;
    }

    std::deque<int> verdicts;
    std::vector<std::pair<QString, int>> asked;
};

class FixedOwner : public ShareSettingOwner {
public:
    quint64 getCurrentSelectedConnId() const override { return conn_id; }
    quint64 conn_id = 0;
};

// A private settings database for the test's lifetime.
class SettingsDatabase {
public:
    SettingsDatabase() {
        SystemDB::destroy();
        EXPECT_EQ(SystemDB::initialize(ustring(path())), 0);
    }
    ~SettingsDatabase() { SystemDB::destroy(); }
    SettingsDatabase(const SettingsDatabase&) = delete;
    SettingsDatabase& operator=(const SettingsDatabase&) = delete;

    std::string path() const { return m_dir.file("sys.sqlite"); }

    uint64_t addConnection(const std::string& kx_id) {
        ConnectionInfo c;
        c.c_mode = CM_IP;
        c.server_name = kx_id + ".example:9";
        c.kx_id = kx_id;
        c.linked = 1;
        ProxyInfo proxy;
        TunnelInfo tunnel;
        EXPECT_EQ(SystemDB::setConnectionEntry(c, proxy, tunnel), 0);
        return c.conn_id;
    }

    // A session of the connection; attribute bits of SessionInfo.
    uint64_t addSession(uint64_t conn_id, const std::string& share, uint64_t view_id,
                        const std::string& folder, int32_t attribute) {
        SessionInfo s;
        s.share_name = share;
        s.view_id = view_id;
        s.sync_folder = folder;
        s.attribute = attribute;
        s.conn_id = conn_id;
        EXPECT_EQ(SystemDB::addNewSessionInfo(s), 0);
        return s.session_id;
    }

private:
    TempDir m_dir;
};
