// The verdict on a local folder chosen or ticked for a share-table row, one rule for the
// control centre's share page and the set-up wizard's sync-folder page (the SharePagePolicy
// codes). Free functions; they read the settings database and the file system.
// GUI thread only (the callers' rows live there).
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

// True when dir is, contains or lies inside the client's own folder, home + "/.Orvanta": a
// session there would upload the client's databases and session tokens.
bool isClientDataFolder(const QString& dir);

// In order: 4 (not usable) for the client's own folder; 1 (conflict) when, with at least one
// row, rowConflicts(i) holds for some row i below rows, or the settings database reports that
// dir overlaps the folder of an enabled session other than own_session_id (a failed query
// counts as an overlap); 0 when dir does not exist; 2 when reading and writing it are refused;
// 4 when it is not itself a folder (a symbolic link or a file); else 0.
int syncFolderVerdict(const QString& dir, int rows, const std::function<bool(int)>& rowConflicts,
                      uint64_t own_session_id);
