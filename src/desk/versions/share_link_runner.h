// ShareLinkRunner: asks the server for a share link to one file and hands the link on
// (sigShowLink) or reports that there is none (sigShareLinkFail). The link goes to the user's
// clipboard, so only an http:// or https:// address without blanks or control characters is
// passed on.
// Owned as a ProtocolRunner (see there for threads).
#pragma once

#include "desk/versions/protocol_runner.h"

#include <QString>

class ShareLinkRunner : public ProtocolRunner {
    Q_OBJECT
public:
    explicit ShareLinkRunner(const PathInfo& path_info);

    // The link a "get_link" reply describes for a connection: the relay form
    // (redirect_server + host_id) when the reply has "reachlet", else scheme, host address (the
    // connection's server_ip when empty), ":" port and "/fbsharing"; then "/" and link_id.
    // 0, or -1 (no link_id, or the result is no acceptable link) with link empty.
    [[nodiscard]] static int BuildShareLink(const PObject& reply, const ConnectionInfo& conn,
                                            QString& link);
    // An http:// or https:// address with something after the scheme and no blank or control
    // character anywhere.
    static bool IsAcceptableLink(const QString& link);

signals:
    void sigShareLinkFail(QString base_name);
    void sigShowLink(QString base_name, QString link);

protected:
    void makeRequest() override;
    int runProtocol(PObject& response) override;
    void handleJobDone(int rc, const PObject& response) override;
};
