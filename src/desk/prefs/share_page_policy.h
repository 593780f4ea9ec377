// What a share table asks of the page that owns it: a row's session id and local folder, the
// verdict on a folder chosen for a row, and the row's selective-sync rules. Implemented by the
// control centre's share page and by the set-up wizard's sync-folder page. GUI thread only.
#pragma once

#include "core/black_list.h"
#include "core/ustring.h"

#include <QString>

#include <cstdint>

class SharePagePolicy {
public:
    // Verdicts of checkDir.
    enum dir_verdict {
        DIR_OK = 0,
        DIR_CONFLICT = 1,   // overlaps another sync folder
        DIR_LOCKED = 2,     // no read and write access
        DIR_NOT_EMPTY = 3,  // understood by the table; the share page never gives it
        DIR_NOT_USABLE = 4, // not a usable local folder (a link, a file, the client's own data)
    };

    virtual uint64_t getSessionRowId(int row) = 0;
    virtual ustring getSyncfolder(int row) = 0;
    virtual int checkDir(const QString& dir, int row) = 0;
    // Store / copy out the row's selective-sync rules; nothing by default.
    virtual void updateFilter(int /*row*/, const BlackList2& /*filter*/) {}
    virtual void copyFilter(int /*row*/, BlackList2& /*filter*/) {}

protected:
    ~SharePagePolicy() = default;
};
