// ServerPath: where an item of a session lies on the server: the session's server folder
// followed by the item's session path.
// A pure function; thread-safe.
#pragma once

#include "core/ustring.h"

#include <string>

// The server folder with or without a closing "/" names the same place: no empty component is
// sent ("/team/docs/" and "/team/docs" give "/team/docs/a.txt", "/" and "" give "/a.txt").
inline ustring ServerPath(const ustring& remote_root, const ustring& event_path) {
    std::string base = remote_root.str();
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    return ustring(base + event_path.str());
}
