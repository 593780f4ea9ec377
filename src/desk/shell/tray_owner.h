// What the tray icon asks of the program that owns it. The windows' layer cannot include the
// client manager, so the manager hands itself in through this interface.
// Called on the GUI thread only.
#pragma once

class TrayOwner {
public:
    virtual ~TrayOwner() = default;

    // True once the first-run set-up wizard has completed; a double click opens the sync folder
    // only then.
    virtual bool isWizardDone() const = 0;
    virtual void openSyncFolder() = 0;
    virtual void showAbout() = 0;
    virtual void showPreferenceFromManage() = 0;
    virtual void showHelpPage() = 0;
};
