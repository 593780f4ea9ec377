// The handlers. Every object-form request names its caller by "session" or by "username" and
// "password" (query_server_info and encrypt_channel excepted); shares are checked against the
// caller's grant; paths are confined before the index or the file system is asked.
#include "handlers.h"

#include "core/error_codes.h"
#include "wire/packet_header.h"
#include "wire/requests/request_client.h"
#include "wire/requests/request_envelope.h"
#include "wire/requests/typed_sections.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace {

// The sync id a download asks for to mean "the current version".
constexpr uint64_t kMaxSyncId = 0x7FFFFFFFFFFFFFFFull;

// Who sent the request. 0 with user set, or the error code of the refusal.
uint32_t authenticate(RequestContext& ctx, const PObject& request, std::string& user) {
    if (request.hasMember("session")) {
        std::optional<std::string> who = ctx.state.sessionUser(request["session"].asString().str());
        if (!who) {
            return SPROTO_ERR_SESSION_MISS;
        }
        user = *who;
        return 0;
    }
    if (request.hasMember("username") && request.hasMember("password")) {
        const std::string name = request["username"].asString().str();
        if (!ctx.state.passwordMatches(name, request["password"].asString().str())) {
            return SPROTO_ERR_USER_PASSWD;
        }
        user = name;
        return 0;
    }
    return SPROTO_ERR_SESSION_MISS;
}

// The caller may use the share: 0, or the error code.
uint32_t checkView(RequestContext& ctx, uint64_t view_id, const std::string& user) {
    if (!ctx.state.shareExists(view_id)) {
        return SPROTO_ERR_INVALID_VIEW_ID;
    }
    const std::string priv = ctx.state.privilege(view_id, user);
    if (priv != kPrivReadWrite && priv != kPrivReadOnly) {
        return SPROTO_ERR_ACCESS_DENY;
    }
    return 0;
}

// Caller, share and path of a request on one item. 0 with the item, or the error code.
uint32_t resolveItem(RequestContext& ctx, const PObject& request, std::string& user,
                     uint64_t& view_id, std::string& path, Item& item) {
    uint32_t code = authenticate(ctx, request, user);
    if (code != 0) {
        return code;
    }
    view_id = request["view_id"].asUInt64();
    code = checkView(ctx, view_id, user);
    if (code != 0) {
        return code;
    }
    std::optional<std::string> norm = ServerState::NormalizePath(request["path"].asString().str());
    if (!norm) {
        return SPROTO_ERR_VIEW_INVALID_PATH;
    }
    std::optional<Item> found = ctx.state.item(view_id, *norm);
    if (!found) {
        return SPROTO_ERR_VIEW_INVALID_PATH;
    }
    path = *norm;
    item = *found;
    return 0;
}

std::string randomHex(size_t bytes) {
    unsigned char buf[32];
    if (bytes > sizeof(buf) || RAND_bytes(buf, static_cast<int>(bytes)) != 1) {
        return std::string();
    }
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < bytes; ++i) {
        out += kDigits[buf[i] >> 4];
        out += kDigits[buf[i] & 0xF];
    }
    return out;
}

void packageVersion(RequestContext& ctx, PObject& out) {
    out["major"] = static_cast<int32_t>(ctx.config.package_major);
    out["minor"] = static_cast<int32_t>(ctx.config.package_minor);
    out["build"] = static_cast<int32_t>(ctx.config.package_build);
}

// Opens a version's bytes below its base folder, one component at a time, never through a
// link, and only a regular file. The descriptor, or -1.
int openContent(RequestContext& ctx, uint64_t view_id, const ItemVersion& v) {
    int fd = ::open(ctx.state.contentBase(view_id, v.in_share).c_str(),
                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    size_t start = 0;
    while (fd >= 0) {
        size_t slash = v.content.find('/', start);
        const bool last = slash == std::string::npos;
        const std::string part = v.content.substr(start, last ? std::string::npos : slash - start);
        const int next = ::openat(fd, part.c_str(),
                                  (last ? O_RDONLY : O_RDONLY | O_DIRECTORY) | O_NOFOLLOW |
                                      O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        ::close(fd);
        fd = next;
        if (last) {
            break;
        }
        start = slash + 1;
    }
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

void describeVersion(const std::string& path, bool is_dir, const ItemVersion& v, PObject& out) {
    out["sync_id"] = v.sync_id;
    out["path"] = ("/" + path).c_str();
    out["is_dir"] = is_dir ? 1 : 0;
    out["is_remove"] = 0;
    out["client_id"] = v.client_id.c_str();
    out["ctime"] = v.mtime;
    out["mtime"]["mtime"] = v.mtime;
    out["file"]["hash"] = v.hash.c_str();
    out["file"]["size"] = v.size;
    out["exec_bit"]["exec_bit"] = 0;
    out["unix_perm"]["uid"] = 0;
    out["unix_perm"]["gid"] = 0;
    out["mac_attribute"]["hash"] = "";
    out["mac_attribute"]["size"] = 0;
}

// ---------------------------------------------------------------------------------------------
// Object-form handlers

void handleQueryServerInfo(RequestContext& ctx, const PObject&, PObject& reply) {
    packageVersion(ctx, reply["package_version"]);
    reply["database_serial"] = ctx.config.serial.c_str();
    reply["server_id"] = ctx.config.server_id.c_str();
    reply["protocol_version"] = static_cast<int32_t>(ctx.config.protocol_version);
}

void handleAuth(RequestContext& ctx, const PObject& request, PObject& reply) {
    std::string user;
    std::string session;
    if (request.hasMember("session")) {
        std::optional<std::string> who = ctx.state.sessionUser(request["session"].asString().str());
        if (!who) {
            SetError(reply, SPROTO_ERR_SESSION_MISS, "unknown session");
            return;
        }
        user = *who;
        session = request["session"].asString().str();
    } else {
        const uint32_t code = ctx.state.login(request["username"].asString().str(),
                                              request["password"].asString().str(), session);
        if (code != 0) {
            SetError(reply, code, "log-in refused");
            return;
        }
        user = request["username"].asString().str();
    }
    const uint64_t view_id = request["view_id"].asUInt64();
    if (view_id != 0) {
        const uint32_t code = checkView(ctx, view_id, user);
        if (code != 0) {
            SetError(reply, code, "no access to the share");
            return;
        }
    }
    reply["session"] = session.c_str();
    reply["user"]["name"] = user.c_str();
}

void handleQueryUserInfo(RequestContext& ctx, const PObject& request, PObject& reply) {
    std::string user;
    const uint32_t code = authenticate(ctx, request, user);
    if (code != 0) {
        SetError(reply, code, "who are you");
        return;
    }
    reply["user"]["name"] = user.c_str();
    reply["user"]["is_admin"] = 0;
    if (request["get_view"].asBool()) {
        PObject::array_type views;
        for (const ServerState::ViewEntry& v : ctx.state.viewsOf(user)) {
            PObject entry;
            entry["view_id"] = v.view_id;
            entry["name"] = v.name.c_str();
            entry["privilege"] = v.privilege.c_str();
            views.push_back(std::move(entry));
        }
        reply["view_list"] = views;
    }
}

void handleList(RequestContext& ctx, const PObject& request, PObject& reply) {
    std::string user;
    uint64_t view_id = 0;
    std::string path;
    Item item;
    const uint32_t code = resolveItem(ctx, request, user, view_id, path, item);
    if (code != 0 || !item.is_dir) {
        SetError(reply, code != 0 ? code : SPROTO_ERR_VIEW_INVALID_PATH, "cannot list");
        return;
    }
    const bool dirs_only = request["list_dir_only"].asBool();
    PObject::array_type nodes;
    for (const auto& [name, child] : ctx.state.children(view_id, path)) {
        if (dirs_only && !child.is_dir) {
            continue;
        }
        const ItemVersion& v = child.versions.back();
        PObject node;
        node["name"] = name.c_str();
        node["is_dir"] = child.is_dir ? 1 : 0;
        node["sync_id"] = v.sync_id;
        node["max_id"] = ctx.state.maxIdAt(view_id, path.empty() ? name : path + "/" + name);
        node["size"] = v.size;
        node["mtime"] = v.mtime;
        nodes.push_back(std::move(node));
    }
    reply["total"] = static_cast<uint64_t>(nodes.size());
    reply["node_list"] = nodes;
}

void handleListVersion(RequestContext& ctx, const PObject& request, PObject& reply) {
    std::string user;
    uint64_t view_id = 0;
    std::string path;
    Item item;
    const uint32_t code = resolveItem(ctx, request, user, view_id, path, item);
    if (code != 0) {
        SetError(reply, code, "cannot list versions");
        return;
    }
    PObject::array_type items;
    for (auto it = item.versions.rbegin(); it != item.versions.rend(); ++it) {
        PObject entry;
        describeVersion(path, item.is_dir, *it, entry);
        items.push_back(std::move(entry));
    }
    reply["items"] = items;
}

// A whole file's current version (target_sync_id kMaxSyncId) or a named earlier one, from the
// requested offset; shared by the plain and the resumable download.
void serveDownload(RequestContext& ctx, const PObject& request, PObject& reply) {
    std::string user;
    uint64_t view_id = 0;
    std::string path;
    Item item;
    uint32_t code = resolveItem(ctx, request, user, view_id, path, item);
    if (code == SPROTO_ERR_VIEW_INVALID_PATH || (code == 0 && item.is_dir)) {
        code = SPROTO_ERR_DOWNLOAD_NOFILE;
    }
    if (code != 0) {
        SetError(reply, code, "cannot download");
        return;
    }
    const uint64_t target = request["target_sync_id"].asUInt64();
    const ItemVersion* version = nullptr;
    for (const ItemVersion& v : item.versions) {
        if (v.sync_id == target || (target == kMaxSyncId && &v == &item.versions.back())) {
            version = &v;
        }
    }
    const uint64_t offset = request["file"]["offset"].asUInt64();
    if (version == nullptr || offset > version->size) {
        SetError(reply, SPROTO_ERR_DOWNLOAD_NOFILE, "no such version");
        return;
    }
    const int fd = openContent(ctx, view_id, *version);
    if (fd < 0) {
        SetError(reply, SPROTO_ERR_DOWNLOAD_NOFILE, "the version's bytes are gone");
        return;
    }
    // The stream reopens the descriptor's own file, so nothing can swap the path in between.
    ctx.fds_after_reply.push_back(fd);
    PObject::binary_type data;
    data.offset = offset;
    data.length = version->size - offset;
    data.path = ("/proc/self/fd/" + std::to_string(fd)).c_str();
    reply["sync_id"] = version->sync_id;
    reply["max_id"] = ctx.state.maxSyncId(view_id);
    reply["is_dir"] = 0;
    reply["file"]["data"] = data;
    reply["file"]["size"] = version->size;
    reply["file"]["hash"] = version->hash.c_str();
    reply["file"]["is_delta"] = 0;
    reply["file"]["refer"] = 0;
    reply["mtime"]["mtime"] = version->mtime;
    reply["mtime"]["refer"] = 0;
}

void handleDownload(RequestContext& ctx, const PObject& request, PObject& reply) {
    serveDownload(ctx, request, reply);
}

// A token names a resumable transfer; the client passes it back unchanged with the transfer.
// Only tokens this server issued to the caller are taken, so a client that alters, invents or
// mixes up tokens is caught.
void handleResumeGetToken(RequestContext& ctx, const PObject& request, PObject& reply) {
    std::string user;
    uint32_t code = authenticate(ctx, request, user);
    if (code == 0) {
        code = checkView(ctx, request["view_id"].asUInt64(), user);
    }
    const std::string token = code == 0 ? ctx.state.issueResumeToken(user) : std::string();
    if (code == 0 && token.empty()) {
        code = SPROTO_ERR_INTERNAL;
    }
    if (code != 0) {
        SetError(reply, code, "no resume token");
        return;
    }
    reply["resume_token"] = token.c_str();
}

void handleResumeDownload(RequestContext& ctx, const PObject& request, PObject& reply) {
    std::string user;
    const uint32_t code = authenticate(ctx, request, user);
    if (code != 0) {
        SetError(reply, code, "who are you");
        return;
    }
    if (!ctx.state.resumeTokenOf(request["resume_token"].asString().str(), user)) {
        SetError(reply, SPROTO_ERR_RESUME_NOTOKEN, "no such resume token");
        return;
    }
    serveDownload(ctx, request, reply);
}

// Resumable uploads are not kept by the stand-in yet: a clear refusal, never a silent success.
void handleResumeNotServed(RequestContext&, const PObject&, PObject& reply) {
    SetError(reply, SPROTO_ERR_RESUME, "not served by this server");
}

void handleRemove(RequestContext& ctx, const PObject& request, PObject& reply) {
    std::string user;
    uint32_t code = authenticate(ctx, request, user);
    const uint64_t view_id = request["view_id"].asUInt64();
    if (code == 0) {
        code = checkView(ctx, view_id, user);
    }
    if (code == 0 && ctx.state.privilege(view_id, user) != kPrivReadWrite) {
        code = SPROTO_ERR_READ_ONLY;
    }
    std::optional<std::string> path;
    if (code == 0) {
        path = ServerState::NormalizePath(request["path"].asString().str());
        code = path && !path->empty() ? 0u : uint32_t{SPROTO_ERR_VIEW_INVALID_PATH};
    }
    if (code == 0) {
        code = ctx.state.remove(view_id, *path, request["sync_id"].asUInt64());
    }
    if (code != 0) {
        SetError(reply, code, "cannot remove");
    }
}

void handleGetLink(RequestContext& ctx, const PObject& request, PObject& reply) {
    std::string user;
    uint64_t view_id = 0;
    std::string path;
    Item item;
    const uint32_t code = resolveItem(ctx, request, user, view_id, path, item);
    if (code != 0) {
        SetError(reply, code, "cannot share");
        return;
    }
    reply["link_id"] = randomHex(8).c_str();
    reply["host"]["external_ip"] = "";
    reply["host"]["external_port"] = static_cast<int32_t>(ctx.listen_port);
    reply["host"]["use_https"] = 0;
}

void handleConnect(RequestContext& ctx, const PObject& request, PObject& reply) {
    std::string user;
    uint32_t code = authenticate(ctx, request, user);
    const uint64_t view_id = request["view_id"].asUInt64();
    if (code == 0 && view_id != 0) {
        code = checkView(ctx, view_id, user);
    }
    if (code != 0) {
        SetError(reply, code, "connect refused");
        return;
    }
    reply["alive"] = ctx.config.alive;
    if (!ctx.config.connect_without_server) {
        packageVersion(ctx, reply["server"]["package_version"]);
    }
    ctx.upgrade_after_reply = request["do_ssl"].asBool();
}

void handleEncryptChannel(RequestContext& ctx, const PObject&, PObject&) {
    ctx.upgrade_after_reply = true;
}

// ---------------------------------------------------------------------------------------------
// Section-form handlers

int readNothing(RequestContext&, SectionRequest&) {
    return ERR_OK;
}

int readSession(RequestContext& ctx, SectionRequest& req) {
    ustring session;
    const int rc = ProtoReadSection(ctx.ch, SPROTO_ID_SESSION, session);
    req.session = session.str();
    return rc < 0 ? rc : ERR_OK;
}

int readSslRequest(RequestContext& ctx, SectionRequest& req) {
    ProtocolVersion ver;
    int rc = ProtoReadProtocolVersion(ctx.ch, ver);
    if (rc < 0) {
        return rc;
    }
    req.proto_version_text = std::to_string(ver.major) + "." + std::to_string(ver.minor) + "." +
                             std::to_string(ver.build);
    rc = ProtoReadSection(ctx.ch, SPROTO_ID_SSL_OPTION, req.ssl_option);
    return rc < 0 ? rc : ERR_OK;
}

// Header and result; the caller adds the result's sections and flushes.
int replyHead(RequestContext& ctx, uint8_t cmd, uint8_t result) {
    int rc = ProtoWriteHeader(ctx.ch, 0, cmd);
    if (rc >= 0) {
        rc = ProtoWriteSection(ctx.ch, SPROTO_ID_RES, result);
    }
    return rc < 0 ? rc : ERR_OK;
}

int answerTestConnection(RequestContext& ctx, const SectionRequest&, int forced) {
    const uint8_t res = forced >= 0 ? static_cast<uint8_t>(forced) : uint8_t{SPROTO_RES_OK};
    int rc = replyHead(ctx, SCMD_TEST_CONN, res);
    if (rc >= 0 && res == SPROTO_RES_OK) {
        rc = ProtoWriteSection(ctx.ch, SPROTO_ID_PROTO_VERSION,
                               static_cast<uint8_t>(ctx.config.protocol_version));
        if (rc >= 0) {
            rc = ProtoWriteSection(ctx.ch, SPROTO_ID_SERIAL_NUMBER, ustring(ctx.config.serial));
        }
        if (rc >= 0) {
            rc = ProtoWriteSection(ctx.ch, SPROTO_ID_SERVER_ID, ustring(ctx.config.server_id));
        }
    }
    return rc < 0 ? rc : ctx.ch.FlushWrite(0);
}

int answerBareTls(RequestContext& ctx, const SectionRequest&, int forced) {
    if (forced >= 0) {
        return ERR_IO; // refused: the client's handshake meets a closed connection
    }
    ctx.upgrade_after_reply = true;
    return ERR_OK;
}

int answerSslSections(RequestContext& ctx, const SectionRequest&, int forced) {
    const uint8_t res = forced >= 0 ? static_cast<uint8_t>(forced) : uint8_t{SPROTO_RES_OK};
    int rc = replyHead(ctx, SCMD_REQUEST_SSL_2, res);
    if (rc >= 0 && res != SPROTO_RES_UPGRADE) {
        rc = ProtoWriteSection(ctx.ch, SPROTO_ID_SSL_RESPONSE_OPTION, uint32_t{0});
    }
    if (rc >= 0) {
        rc = ctx.ch.FlushWrite(0);
    }
    ctx.upgrade_after_reply = rc >= 0 && res == SPROTO_RES_OK;
    return rc;
}

int answerConnectSections(RequestContext& ctx, const SectionRequest& req, int forced) {
    uint8_t res = static_cast<uint8_t>(forced);
    if (forced < 0) {
        res = ctx.state.sessionUser(req.session) ? uint8_t{SPROTO_RES_OK}
                                                 : uint8_t{SPROTO_RES_SESSIONERR};
    }
    int rc = replyHead(ctx, SCMD_REQUEST_CONNECT, res);
    if (rc >= 0 && res == SPROTO_RES_OK) {
        rc = ProtoWriteSection(ctx.ch, SPROTO_ID_ALIVE, ctx.config.alive);
    }
    return rc < 0 ? rc : ctx.ch.FlushWrite(0);
}

constexpr CommandEntry kCommands[] = {
    {SCMD_TEST_CONN, nullptr, nullptr, readNothing, answerTestConnection},
    {SCMD_REQUEST_CONNECT, "connect", handleConnect, readSession, answerConnectSections},
    {SCMD_LIST_VIEW, "query_user_info", handleQueryUserInfo, nullptr, nullptr},
    {SCMD_AUTH_2, "auth", handleAuth, nullptr, nullptr},
    {SCMD_REQUEST_SSL, nullptr, nullptr, readNothing, answerBareTls},
    {SCMD_REQUEST_SSL_2, "encrypt_channel", handleEncryptChannel, readSslRequest,
     answerSslSections},
    {SCMD_EVT_SEND_2, "download", handleDownload, nullptr, nullptr},
    {SCMD_QUERY_SERVER_INFO, "query_server_info", handleQueryServerInfo, nullptr, nullptr},
    {SCMD_LIST, "list", handleList, nullptr, nullptr},
    {SCMD_LIST_VERSION, "list_version", handleListVersion, nullptr, nullptr},
    {SCMD_SHARE_LINK, "get_link", handleGetLink, nullptr, nullptr},
    {SCMD_EVT_REMOVE, "remove", handleRemove, nullptr, nullptr},
    {SCMD_RESUME_TRANSFER, "resume_get_token", handleResumeGetToken, nullptr, nullptr},
    {SCMD_RESUME_TRANSFER, "resume_download", handleResumeDownload, nullptr, nullptr},
    {SCMD_RESUME_TRANSFER, "resume_get_status", handleResumeNotServed, nullptr, nullptr},
    {SCMD_RESUME_TRANSFER, "resume_upload", handleResumeNotServed, nullptr, nullptr},
};

} // namespace

const CommandEntry* FindCommand(uint8_t cmd) {
    for (const CommandEntry& e : kCommands) {
        if (e.cmd == cmd) {
            return &e;
        }
    }
    return nullptr;
}

const CommandEntry* FindAction(uint8_t cmd, const std::string& action) {
    for (const CommandEntry& e : kCommands) {
        if (e.cmd == cmd && e.action != nullptr && action == e.action) {
            return &e;
        }
    }
    return nullptr;
}

bool HasSeveralActions(uint8_t cmd) {
    int n = 0;
    for (const CommandEntry& e : kCommands) {
        n += e.cmd == cmd && e.action != nullptr ? 1 : 0;
    }
    return n > 1;
}

bool IsKnownAction(const std::string& action) {
    for (const CommandEntry& e : kCommands) {
        if (e.action != nullptr && action == e.action) {
            return true;
        }
    }
    return false;
}

void SetError(PObject& reply, uint32_t code, const char* reason) {
    reply = PObject();
    reply["error"]["code"] = code;
    reply["error"]["reason"] = reason;
}
