// DownloadRunner: fetches one stored version of a file and puts it at the place the user chose.
// The reply's file lands in <data folder>/tmp; it is renamed onto the target (an existing file
// is replaced whole), or, when that fails, copied beside the target, synced and renamed into
// place. The user's path never holds a partial file, and the temporary file is removed in
// every case.
// Owned as a ProtocolRunner (see there for threads).
#pragma once

#include "desk/app/ui_server_requests.h"
#include "desk/versions/protocol_runner.h"

#include <QString>

class DownloadRunner : public ProtocolRunner {
    Q_OBJECT
public:
    DownloadRunner(const VersionData& version_data, const PathInfo& path_info,
                   const QString& location);

    // Replaces target by the bytes of from: a temporary file beside target, written, synced and
    // renamed onto it, then the folder synced. 0, or -1 with target untouched and nothing left
    // beside it. from is kept.
    [[nodiscard]] static int CopyIntoPlace(const ustring& from, const ustring& target);

protected:
    void makeRequest() override;
    int runProtocol(PObject& response) override;
    void handleJobDone(int rc, const PObject& response) override;

private:
    VersionData m_version_data;
    QString m_location;
};
