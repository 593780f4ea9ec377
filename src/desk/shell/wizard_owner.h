// What the set-up wizard asks of the program that owns it. The windows' layer cannot include the
// client manager, so the manager hands itself in through this interface. GUI thread only.
#pragma once

class WizardOwner {
public:
    virtual ~WizardOwner() = default;

    virtual bool isWizardDone() const = 0;
    virtual void setWizardDone(bool done) = 0;
    // Starts the services after the first-run wizard linked a server.
    virtual void startService(bool by_wizard) = 0;
    virtual void hideTrayIcon() = 0;
};
