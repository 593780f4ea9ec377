// The layouts of the tray application's settings database (sys.sqlite) and recent-files
// database (history.sqlite): each table's creation statement and the whole creation scripts.
// Constant text; the openers and the start-up migration use these same texts, never copies.
// Thread-safe: constants only.
#pragma once

// The layout release a freshly created settings database carries as 'release_version'.
inline constexpr int kSystemDBRelease = 13;

// One CREATE TABLE IF NOT EXISTS statement each, ending in ";". The column order of
// connection_table is part of the layout: rebuilt copies must keep it.
extern const char kConnectionTableCreateSql[];
extern const char kSessionTableCreateSql[];
extern const char kSystemTableCreateSql[];
// The three session_table indexes (CREATE INDEX IF NOT EXISTS), in layout order.
extern const char kSessionTableIndexesSql[];
// "INSERT or IGNORE" of 'release_version' 13: an existing value stays.
extern const char kSystemDBSeedSql[];
// "BEGIN;", the three tables, the indexes, the seed row, "COMMIT;". Running it on a current
// file changes nothing.
extern const char kSystemDBCreateScript[];

// history.sqlite: config_table, history_table, its path index and the seed rows
// ('release_version' 9, 'rotate_cnt' 50, both kept when present), in one transaction.
extern const char kHistoryConfigTableCreateSql[];
extern const char kHistoryTableCreateSql[];
extern const char kHistoryTableIndexSql[];
extern const char kHistoryDBSeedSql[];
extern const char kHistoryDBCreateScript[];
