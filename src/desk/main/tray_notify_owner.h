// What the tray status notifier asks of its owner besides its signals: the paths whose file
// manager icons must be refreshed. Called on the notifier's thread; the owner must be safe to call
// from there.
#pragma once

#include <QString>

class TrayNotifyOwner {
public:
    virtual ~TrayNotifyOwner() = default;
    virtual void iconUpdaterPushBack(const QString& file, const QString& sync_folder) = 0;
};
