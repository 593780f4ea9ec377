// StrRow table: the constant key and English text of every string-table id, the one source that
// InitStrTable copies into stab and ktab and the catalogue generator reads.
// Program constants; never written.
// Thread-safe: read-only.
#pragma once

#include "desk/widgets/str_table.h"

namespace StrTable {

struct StrRow {
    const char* key;
    const char* text; // English, UTF-8
};

extern const StrRow kStrRows[NUM_STRING_IDS];

} // namespace StrTable
