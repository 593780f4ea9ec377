// DownloadTaskData: one entry of this run's version-download history, copied by value into every
// refresh of the download list window.
// A plain value; each holder owns its copy.
// Not thread-safe in itself: the download manager's thread owns the history, windows get copies.
#pragma once

#include "clientdb/system_db_records.h"
#include "desk/app/ui_server_requests.h"

#include <QString>

#include <cstdint>

struct DownloadTaskData {
    enum Status { DTD_DOING = 0, DTD_IDLE = 1 };
    enum Error { DTD_NO_ERROR = 0, DTD_ABORTED = 1, DTD_FAILED = 2 };

    VersionData version_data;
    PathInfo path_info;
    QString location;      // where the version is saved
    uint64_t progess = 0;  // bytes received so far (spelled so)
    uint64_t total = 0;    // bytes expected
    uint64_t task_id = 0;  // the manager's int id widened with its sign
    Status status = DTD_DOING;
    Error error = DTD_NO_ERROR;
};
