// RecordRows: the rows a sync at one version leaves for paths in a session's event database,
// for tests whose removals need items the daemon knows. The folder among them is recorded as a
// folder, every other path as a file.
#pragma once

#include "detect/file_event_db.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

inline void RecordRows(FileEventDB& db, std::initializer_list<const char*> paths,
                       const std::string& folder) {
    for (const char* path : paths) {
        DBFileInfo row;
        row.path = path;
        row.syncID = 5;
        row.maxSyncID = 5;
        row.fileType = path == folder ? 1 : 0;
        ASSERT_EQ(db.setEventInfo(row), 0) << path;
    }
}
