// The selective-sync rules of a session's rule set, read out for the dialogs and written back
// from their choices: top-most cleared folders, excluded names and extensions, and the size
// limit. Free functions without state. Thread-safe (each works on the sets it is given).
#pragma once

#include "core/black_list.h"
#include "core/ustring.h"

#include <QString>

#include <cstdint>
#include <set>

// The size field's top and the size shown when no limit is stored, in MiB.
constexpr uint64_t kSelectiveMaxSizeMiB = 10240;
constexpr uint64_t kBytesPerMiB = 1048576;

// The stored limit in whole MiB (rounded down); kSelectiveMaxSizeMiB when no limit is stored.
uint64_t selectiveMaxSizeMiB(BlackList2& rules);
// The excluded names as they are, and the excluded extensions as "*." + extension.
std::set<QString> selectiveBlockNames(BlackList2& rules);

// Replaces out by loaded with its four selective-sync rules rebuilt from the choices, at
// version 1.1; every other rule of loaded stays as it was. The size is max_mib MiB, except
// that a loaded set without a limit keeps none while max_mib is the field's top. An entry
// "*.x" of names excludes extension x, any other entry the name. 0, or -1 after logging.
int buildSelectiveRules(BlackList2& loaded, const std::set<ustring>& cleared, uint64_t max_mib,
                        const std::set<QString>& names, BlackList2& out);
