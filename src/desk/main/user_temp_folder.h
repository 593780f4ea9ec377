// The per-user folder marv-orvt-<uid>: it holds downloaded upgrade packages (up to 1 GiB) and
// the installer's work copy, from which programs are run later. It lies in the data folder's
// tmp folder, never in a shared one where another user could make it first.
// Free functions without state.
// Thread-safe.
#pragma once

#include <QString>

// <data>/tmp/marv-orvt-<uid> for this process's user id.
QString userTempFolderPath(const QString& dataFolder);

// Makes path (one level, 0700) or accepts an existing one only when it is a folder, not a link,
// owned by this user with mode 0700. True, or false with the reason (also logged).
[[nodiscard]] bool ensureUserTempFolder(const QString& path, QString& reason);
