// The event database's creation script and signature-file naming: the one place that fixes the
// layout of event-db.sqlite and its sign folder. Constant text and stateless helpers.
// Thread-safe: no state; the daemon's FileEventDB and the start-up migration both build from it.
#pragma once

#include <cstddef>
#include <cstdint>

// Creates the tables, indexes, triggers and the config rows
// ('sync_id' '0', 'version' 8) of a session's event database, every statement idempotent (IF NOT
// EXISTS, OR IGNORE), in one transaction that ends with the script's final "COMMIT;". Existing
// rows are never changed. The trigger calls the SQL function remove_signature(id), which the
// opener must register first. Whitespace between tokens carries no meaning.
extern const char kEventDBCreateScript[];

// Look-ups whose speed rests on the schema's indexes, so they live beside it. Each marks
// isExist with "+" so that the planner never walks the index on isExist: nearly every row holds
// 1 there, so that walk reads the whole table, where the path or checksum index finds the few
// rows asked for (without it every folder listing, and every look for a local copy of a file
// to download, took time in proportion to the whole session).
// A listing's seventh column: the row's recordedAt, or 0 (unknown) for a row with no sync id.
#define EVENT_DB_LIST_RECORDED_AT "CASE WHEN syncID = 0 THEN 0 ELSE recordedAt END"
// The existing rows strictly between ?1 and ?2 (a subtree's path range); their fileType,
// fileModTime, fileSize, aclHash, path, execBit and recordedAt (as above).
extern const char kEventDBListRange[];
// As kEventDBListRange, only rows with syncID <= ?3.
extern const char kEventDBListRangeBySyncId[];
// Adds recordedAt to an event_table of an earlier release (run once, when it lacks it).
extern const char kEventDBAddRecordedAt[];
// The path of an existing row whose content has checksum ?, the first such row.
extern const char kEventDBPathByChecksum[];

// The format version that kEventDBCreateScript creates ('version' in config_table).
inline constexpr int kEventDBVersion = 8;

// Room path_convert needs: three characters per byte of a 64-bit id, and the NUL.
inline constexpr size_t kSignatureNameBytes = 25;

// The signature file name of row id `id`, relative to the sign folder: its bytes from the most
// significant non-zero one down (at least one), as two lowercase hex digits each, joined by
// "/" with "." before the last: 0x123456 -> "12/34/.56", 0x56 -> ".56", 0x100 -> "01/.00".
// Writes it NUL-terminated into out (kSignatureNameBytes at least) and returns its length.
size_t path_convert(uint64_t id, char* out);
