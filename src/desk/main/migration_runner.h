// The start-up migration off the GUI thread: the job runs on the toolkit's thread pool while the
// main thread waits in a local event loop, so the tray stays live without a busy spin.
// Free functions without state.
// Call from the GUI thread (or any thread with an event loop to run).
#pragma once

#include <QString>

#include <functional>

// Runs job on the global thread pool; returns its result once it has ended.
int runInBackground(const std::function<int()>& job);

// The migration of the settings, event and filter databases below home (ClientUpdater), run
// through runInBackground. 0 when done, negative when it failed (see ClientUpdater::Result).
int runClientMigration(const QString& home);
