// The look of the list tables of the preference and version windows: the column header and the
// table, both in unscaled pixels (the caller scales them).
#pragma once

extern const char* const kListHeaderStyle;
extern const char* const kListTableStyle;
