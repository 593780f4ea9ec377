// Fixtures of the window tests: an owner that records what the tray and the wizard ask of it, an
// environment variable set for one scope, the staged installation folders, and the string table
// filled once.
// Owned by the test that makes them. GUI thread only.
#pragma once

#include "desk/shell/tray_owner.h"
#include "desk/shell/sync_folder_page.h"
#include "desk/shell/wizard.h"
#include "desk/shell/wizard_owner.h"
#include "desk/widgets/dpi_info.h"
#include "desk/widgets/str_table.h"
#include "support/scoped_env.h"
#include "support/desk_scaler.h"
#include "support/temp_dir.h"

#include <QString>
#include <QStringList>

#include <cstdlib>
#include <string>

// Records every call, in order, by name.
class RecordingOwner : public TrayOwner, public WizardOwner {
public:
    bool isWizardDone() const override { return wizard_done; }
    void openSyncFolder() override { calls << QStringLiteral("openSyncFolder"); }
    void showAbout() override { calls << QStringLiteral("showAbout"); }
    void showPreferenceFromManage() override {
        calls << QStringLiteral("showPreferenceFromManage");
    }
    void showHelpPage() override { calls << QStringLiteral("showHelpPage"); }
    void setWizardDone(bool done) override {
        wizard_done = done;
        calls << QStringLiteral("setWizardDone");
    }
    void startService(bool /*by_wizard*/) override { calls << QStringLiteral("startService"); }
    void hideTrayIcon() override { calls << QStringLiteral("hideTrayIcon"); }

    bool wizard_done = false;
    QStringList calls;
};

inline const QString kStageHelp = QStringLiteral(ORVANTA_STAGE_DIR "/help/");

// Opens the wizard on its sync-folder page over four shares ("music" read-only) with the staged
// black-list template, as the window tests picture and measure that page.
inline void StartOnSyncFolderPage(Wizard& wizard) {
    wizard.setViewList({View{3, false, "home"}, View{7, false, "photo"},
                        View{12, true, "music"}, View{15, false, "projects"}});
    wizard.syncFolderPage()->setTemplatePath(
        QStringLiteral(ORVANTA_STAGE_DIR "/conf/blacklist.filter"));
    wizard.setStartId(Wizard::PAGE_SYNCFOLDER);
}
