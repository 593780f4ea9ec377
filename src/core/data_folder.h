// Data folder: where this user's private data and temporary files live by default.
// Free functions; results are computed from the environment on every call.
// Thread-safe as long as no thread changes HOME or XDG_RUNTIME_DIR meanwhile.
#pragma once

#include "core/ustring.h"

// $HOME/.Orvanta/Orvanta-data; HOME from the environment, else the password entry's home.
// Empty when neither gives a home folder.
ustring dataFolderPath();
// $XDG_RUNTIME_DIR when set and an existing folder, else <data folder>/tmp. Never a shared
// folder such as /tmp.
ustring defaultTempFolder();
// Creates folder and its missing parents as private folders (0700). 0 (also when it exists
// as a folder) or -1.
[[nodiscard]] int ensurePrivateFolder(const ustring& folder);
