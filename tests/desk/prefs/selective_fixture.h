// A selective-sync dialog opened from a one-row share table whose page names session 7 and a
// real temporary sync folder, with HOME in a temporary folder; helpers that answer folder
// queries and read the tree by path.
#pragma once

#include "core/black_list.h"
#include "desk/prefs/folder_chooser.h"
#include "desk/prefs/marv_tree_widget_item.h"
#include "desk/prefs/selective_sync_dialog.h"
#include "desk/prefs/share_page_policy.h"
#include "desk/prefs/share_table.h"
#include "desk/widgets/dpi_info.h"
#include "desk/widgets/str_table.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <stdexcept>
#include <string>

// The page behind the table: session id and sync folder of row 0, the wizard's copy of the rules.
class FakeSharePage : public SharePagePolicy {
public:
    uint64_t getSessionRowId(int) override { return session_id; }
    ustring getSyncfolder(int) override { return sync_folder; }
    int checkDir(const QString&, int) override { return DIR_OK; }
    void updateFilter(int row, const BlackList2& filter) override {
        ++updates;
        updated_row = row;
        held = filter;
    }
    void copyFilter(int, BlackList2& filter) override { filter = held; }

    uint64_t session_id = 7;
    ustring sync_folder;
    BlackList2 held; // what the wizard page keeps for the row
    int updates = 0;
    int updated_row = -1;
};

class SelectiveFixture : public ::testing::Test {
protected:
    SelectiveFixture()
        : m_home("HOME", m_dir.file("home")),
          m_dpi(1.0, QStringLiteral(ORVANTA_STAGE_DIR "/images/"),
                QString::fromStdString(m_dir.file("scaled") + "/")) {
        StrTable::InitStrTable();
        std::filesystem::create_directories(m_dir.file("home"));
        std::filesystem::create_directories(syncFolder());
        m_page.sync_folder = ustring(syncFolder());
        SelectiveSyncDialog::setTemplateFilterPath(ustring(m_dir.file("template.filter")));
        writeFile(m_dir.file("template.filter"), "[Version]\nmajor = 1\nminor = 0\n");
    }

    std::string syncFolder() const { return m_dir.file("sync/Share"); }
    std::string sessionRules() const {
        return m_dir.file("home") + "/.Orvanta/Orvanta-data/session/7/conf/blacklist.filter";
    }
    void localFolder(const std::string& rel) {
        std::filesystem::create_directories(syncFolder() + "/" + rel);
    }

    static void writeFile(const std::string& path, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::trunc) << text;
    }
    static std::string readFile(const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void storeRules(const std::string& text) { writeFile(sessionRules(), text); }

    std::unique_ptr<SelectiveSyncDialog> open(bool from_wizard = false) {
        auto dialog = std::make_unique<SelectiveSyncDialog>(&m_table, 0, from_wizard, m_dpi);
        if (dialog->Initialize() != 0) {
            // The tests read the tree at once; stop here rather than on a missing chooser.
            throw std::runtime_error("the selective-sync dialog did not initialise");
        }
        return dialog;
    }

    // The server's answer for path, as the daemon manager relays it.
    static void answer(SelectiveSyncDialog& dialog, const std::string& path,
                       std::list<ustring> names, int result = 0, quint64 session = 7) {
        dialog.renderFolderList(session, ustring(path), result, std::move(names));
    }

    static MarvTreeWidgetItem* item(SelectiveSyncDialog& dialog, const std::string& path) {
        return dialog.folderChooser()->findItem(ustring(path));
    }
    // The visible children's texts of path, in tree order.
    static std::vector<std::string> shown(SelectiveSyncDialog& dialog, const std::string& path) {
        std::vector<std::string> names;
        MarvTreeWidgetItem* parent = item(dialog, path);
        for (int i = 0; parent != nullptr && i < parent->childCount(); ++i) {
            if (!parent->child(i)->isHidden()) {
                names.push_back(parent->child(i)->text(0).toStdString());
            }
        }
        return names;
    }

    TempDir m_dir;
    ScopedEnv m_home;
    DPIinfo m_dpi;
    FakeSharePage m_page;
    ShareTable m_table{1, 5, false, nullptr, &m_page};
};
