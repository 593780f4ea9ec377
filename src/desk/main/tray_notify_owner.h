// What the tray status notifier asks of its owner besides its signals: the paths whose file
// manager icons must be refreshed, and what holds a share back. Called on the notifier's thread;
// the owner must be safe to call from there.
#pragma once

#include <QString>

class TrayNotifyOwner {
public:
    virtual ~TrayNotifyOwner() = default;
    virtual void iconUpdaterPushBack(const QString& file, const QString& sync_folder) = 0;
    // The text of the first share held because of its local folder (missing, replaced, not
    // writable, refused), as the control centre words it; empty when none is held so.
    virtual QString heldShareProblem() { return {}; }
};
