// What the control centre's share page asks of the window that holds it: the server chosen in
// its server list. GUI thread only.
#pragma once

#include <QtGlobal>

class ShareSettingOwner {
public:
    // The connection id of the chosen server, 0 when none is chosen.
    virtual quint64 getCurrentSelectedConnId() const = 0;

protected:
    ~ShareSettingOwner() = default;
};
