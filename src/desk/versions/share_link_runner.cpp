/*
 * Asks the server for a share link to one file and turns the reply into an address that can be
 * shown. BuildShareLink puts the address together either from a redirect server or from the host's
 * own address and port, and IsAcceptableLink must pass the finished text before it is handed out.
 * handleJobDone reports the link or the failure under the file's base name, then ends the job with
 * sigJobDone.
 */
#include "desk/versions/share_link_runner.h"

#include "core/log_text.h"
#include "core/logger.h"
#include "wire/pstream.h"
#include "wire/requests/request_envelope.h"
#include "wire/requests/ui_requests.h"

namespace {

constexpr const char* kTag = "default_component";

QString text(const PObject& value) { return QString::fromUtf8(value.asString().c_str()); }

} // namespace

ShareLinkRunner::ShareLinkRunner(const PathInfo& path_info) : ProtocolRunner(path_info) {}

void ShareLinkRunner::makeRequest() {
    PObject& req = request();
    InitRequest(req, "get_link");
    req["session"] = getPathInfo().connection_entry.connection_info.session;
    req["view_id"] = PObject::integer_type{getPathInfo().view_id};
    req["path"] = getPathInfo().relative_path;
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] version-runner(%d): makeRequest done\n");
}

int ShareLinkRunner::runProtocol(PObject& response) {
    PStream& stream = makeStream();
    return checkReply("ProtoShareLink", ProtoShareLink(channel(), stream, request(), response), response);
}

bool ShareLinkRunner::IsAcceptableLink(const QString& link) {
    qsizetype after_scheme = 0;
    if (link.startsWith(QLatin1String("https://"))) {
        // Length of the scheme, so that a bare scheme can be refused below: 8 characters of https
        // and nothing more fail, 9 go on. The comparison is case-sensitive, so a scheme in
        // capitals is refused.
        after_scheme = 8;
    } else if (link.startsWith(QLatin1String("http://"))) {
        after_scheme = 7;
    } else {
        return false;
    }
    if (link.size() <= after_scheme) {
        return false;
    }
    // Invisible characters, such as a text direction override, could make the link look different
    // from where it leads.
    for (const QChar c : link) {
        if (c.isSpace() || c.category() == QChar::Other_Control ||
            c.category() == QChar::Other_Format) {
            return false;
        }
    }
    return true;
}

int ShareLinkRunner::BuildShareLink(const PObject& reply, const ConnectionInfo& conn,
                                    QString& link) {
    // Cleared first, so the caller finds an empty link after every failure.
    link.clear();
    if (!reply.hasMember("link_id")) {
        return -1;
    }
    const QString link_id = text(reply["link_id"]);
    QString base;
    if (reply["reachlet"].isMap()) {
        // No separator is added between the two, so anything that must stand between them has to
        // be part of redirect_server.
        base = text(reply["reachlet"]["redirect_server"]) + text(reply["reachlet"]["host_id"]);
    } else {
        const PObject& host = reply["host"];
        QString address = text(host["external_ip"]);
        // Without a reported external address, the one this connection used takes its place.
        if (address.isEmpty()) {
            address = QString::fromUtf8(conn.server_ip.c_str());
        }
        const QString scheme =
            host["use_https"].asBool() ? QStringLiteral("https://") : QStringLiteral("http://");
        base = scheme + address + QLatin1Char(':') + text(host["external_port"]) +
               QStringLiteral("/fbsharing");
    }
    const QString built = base + QLatin1Char('/') + link_id;
    // Checked as a whole, since its parts come from the reply; a redirect_server without a web
    // scheme also fails here.
    if (!IsAcceptableLink(built)) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] version-runner(%d): refused share link [%s]\n",
                EscapeForLog(std::string(built.toUtf8().constData())).c_str());
        return -1;
    }
    link = built;
    return 0;
}

void ShareLinkRunner::handleJobDone(int rc, const PObject& response) {
    const QString relative = QString::fromUtf8(getPathInfo().relative_path.c_str());
    const QString base_name = relative.section(QLatin1Char('/'), -1);
    QString link;
    // rc is tested first, so BuildShareLink does not read the reply of a failed request.
    if (rc < 0 || BuildShareLink(response, getPathInfo().connection_entry.connection_info, link) != 0) {
        emit sigShareLinkFail(base_name);
    } else {
        emit sigShowLink(base_name, link);
    }
    // The task deletes the runner on this signal, so the link signals go out before it. rc is the
    // request's own code and does not reflect a refused link.
    emit sigJobDone(rc);
}
