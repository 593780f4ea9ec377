// ui.pid: the tray application's own pid file, written once the program knows it is the only
// instance and removed at its end. Nothing reads it; it says a tray application runs.
// Free functions without state.
// Thread-safe for distinct paths.
#pragma once

#include <QString>

// Writes path as a key = value file with the single key "pid" (0600, beside and renamed).
// 0, or -1 with the reason logged.
[[nodiscard]] int setPIDFile(const QString& path, qint64 pid);
// Removes path; a missing file counts as removed. 0, or -1 with the reason logged.
int removePIDFile(const QString& path);
