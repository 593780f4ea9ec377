// CheckPrivateFolder: whether a folder is still a real folder of ours that nobody else can
// enter (0700, owned by our user id, not a link), checked before each use of the private
// download folder.
// A free function without state.
// Thread-safe.
#pragma once

#include <QString>

// True when path is a folder (not a link to one) owned by this process's user id with no
// permission bits for the group or others. Sets reason when not.
[[nodiscard]] bool CheckPrivateFolder(const QString& path, QString& reason);
