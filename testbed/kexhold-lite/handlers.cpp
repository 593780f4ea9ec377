// The handlers. Every object-form request names its caller by "session" or by "username" and
// "password" (query_server_info and encrypt_channel excepted); shares are checked against the
// caller's grant; paths are confined before the index or the file system is asked.
#include "handlers.h"

#include "connection.h"
#include "download_content.h"
#include "pull_event.h"
#include "upload_content.h"

#include "core/error_codes.h"
#include "core/log_text.h"
#include "wire/packet_header.h"
#include "wire/requests/request_client.h"
#include "wire/requests/request_envelope.h"
#include "wire/requests/typed_sections.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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

// The caller of a request on share view_id, which must be granted to them (read-write when the
// request changes it). 0 with user set, or the error code.
uint32_t authorize(RequestContext& ctx, const PObject& request, uint64_t view_id, bool write,
                   std::string& user) {
    uint32_t code = authenticate(ctx, request, user);
    if (code == 0) {
        code = checkView(ctx, view_id, user);
    }
    if (code == 0 && write && ctx.state.privilege(view_id, user) != kPrivReadWrite) {
        code = SPROTO_ERR_READ_ONLY;
    }
    return code;
}

// Caller, share and path of a request on one item. 0 with the item, or the error code.
uint32_t resolveItem(RequestContext& ctx, const PObject& request, std::string& user,
                     uint64_t& view_id, std::string& path, Item& item) {
    view_id = request["view_id"].asUInt64();
    if (const uint32_t code = authorize(ctx, request, view_id, false, user); code != 0) {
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
    out["exec_bit"]["exec_bit"] = v.exec_bit;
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
        const std::string name = request["username"].asString().str();
        if (ctx.config.disabled_accounts.count(name) != 0 &&
            ctx.state.passwordMatches(name, request["password"].asString().str())) {
            SetError(reply, SPROTO_ERR_USER_KXM_DISABLE, "account disabled");
            return;
        }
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
    const auto [extra_begin, extra_end] = ctx.config.list_extra.equal_range(path);
    for (auto extra = extra_begin; extra != extra_end; ++extra) {
        PObject node;
        node["name"] = extra->second.c_str();
        node["is_dir"] = 1;
        node["sync_id"] = uint64_t{1};
        node["max_id"] = uint64_t{1};
        node["size"] = uint64_t{0};
        node["mtime"] = uint64_t{0};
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

// "download" (command 24): a whole file's current version (target_sync_id kMaxSyncId) or a named
// earlier one, from the requested offset.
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
    uint32_t code = authorize(ctx, request, request["view_id"].asUInt64(), false, user);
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

// A payload as the reply's file.data: length bytes of the file open at fd from offset. The
// stream reopens the descriptor's own file, so nothing can swap the path in between.
void setPayload(RequestContext& ctx, PObject& reply, int fd, uint64_t offset, uint64_t length) {
    ctx.fds_after_reply.push_back(fd);
    PObject::binary_type data;
    data.offset = offset;
    data.length = length;
    data.path = ("/proc/self/fd/" + std::to_string(fd)).c_str();
    reply["file"]["data"] = data;
}

// The members every file reply of a transfer carries; file.data is set apart.
void describeTransfer(const DownloadTransfer& t, bool refer, PObject& reply) {
    reply["sync_id"] = t.served.sync_id;
    reply["max_id"] = t.max_id;
    reply["is_dir"] = 0;
    reply["file"]["refer"] = refer ? 1 : 0;
    reply["file"]["is_delta"] = t.is_delta ? 1 : 0;
    reply["file"]["size"] = t.served.size;
    reply["file"]["hash"] = t.served.hash.c_str();
    reply["mtime"]["refer"] = 0;
    reply["mtime"]["mtime"] = t.served.mtime;
    reply["exec_bit"]["refer"] = 0;
    reply["exec_bit"]["exec_bit"] = t.served.exec_bit;
}

// The payload file of a transfer, open: its delta, or the served version's bytes wherever they
// lie now (an upload may have made them an earlier version since). -1 when they are gone.
int openTransferPayload(RequestContext& ctx, const std::string& token, const DownloadTransfer& t) {
    if (t.is_delta) {
        return ::open(ctx.state.downloadPayload(token).c_str(),
                      O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    }
    std::optional<ItemVersion> v = ctx.state.fileVersion(t.view_id, t.served.sync_id);
    return v ? openContent(ctx, t.view_id, *v) : -1;
}

// Sends the payload from offset; the token's first transfer is cut when the fault is set: a
// copy of cut_download bytes goes out under the full length, so the stream ends the connection
// once the copy runs out. 0, or the error code.
uint32_t sendPayload(RequestContext& ctx, PObject& reply, int fd, uint64_t offset, uint64_t size,
                     bool first) {
    const uint64_t length = size - offset;
    if (!first || ctx.config.cut_download < 0 ||
        static_cast<uint64_t>(ctx.config.cut_download) >= length) {
        setPayload(ctx, reply, fd, offset, length);
        return 0;
    }
    const uint64_t keep = static_cast<uint64_t>(ctx.config.cut_download);
    StagedFile part;
    std::string why;
    const bool copied = CopyRangeIntoStaged(fd, offset, keep, ctx.state.incomingDir(), part, why);
    ::close(fd);
    const int part_fd =
        copied ? ::open(part.path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
    if (part_fd < 0) {
        Announce("resume_download: no cut copy: %s", EscapeForLog(why).c_str());
        return SPROTO_ERR_INTERNAL;
    }
    Announce("cut resume_download after %llu bytes", static_cast<unsigned long long>(keep));
    setPayload(ctx, reply, part_fd, 0, length); // the copy's name goes with `part`; fd keeps it
    return 0;
}

// A copy of the file at `from` renamed to `to` (a copy, not a second name: a payload may be
// changed in place later, by a resumable upload's token or a download fault). false with why.
bool copyFileTo(RequestContext& ctx, const std::string& from, const std::string& to,
                std::string& why) {
    const int fd = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = "cannot open " + from + ": " + std::strerror(errno);
        return false;
    }
    StagedFile copy;
    const bool copied = CopyIntoStaged(fd, ctx.state.incomingDir(), copy, why);
    ::close(fd);
    if (!copied) {
        return false;
    }
    if (::rename(copy.path().c_str(), to.c_str()) != 0) {
        why = "cannot rename to " + to + ": " + std::strerror(errno);
        return false;
    }
    copy.release();
    return true;
}

// The kept delta from basis to chosen as the token's payload (its size in size); false when
// there is none.
bool takeKeptDelta(RequestContext& ctx, const std::string& token, uint64_t view_id,
                   const ItemVersion& basis, const ItemVersion& chosen, uint64_t& size) {
    // Kept as it is, so a client holding the basis is not sent a delta made anew (which reads
    // both versions whole).
    const std::string kept = ctx.state.keptDeltaPath(view_id, basis.sync_id, chosen.sync_id);
    struct stat st {};
    if (::lstat(kept.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    std::string why;
    if (!copyFileTo(ctx, kept, ctx.state.downloadPayload(token), why)) {
        Announce("resume_download: kept delta not used: %s", EscapeForLog(why).c_str());
        return false;
    }
    size = static_cast<uint64_t>(st.st_size);
    return true;
}

// The delta of chosen against basis, kept as the token's payload. false (logged) when none
// could be made.
bool makeDelta(RequestContext& ctx, const std::string& token, const ItemVersion& basis,
               int basis_fd, const ItemVersion& chosen, int target_fd, uint64_t& size) {
    StagedFile delta;
    std::string why;
    bool ok = MakeDeltaIntoStaged(ctx.config.rdiff, basis_fd, basis.size, target_fd, chosen.size,
                                  ctx.state.incomingDir(), delta, why);
    struct stat st {};
    ok = ok && ::stat(delta.path().c_str(), &st) == 0;
    if (ok && ::rename(delta.path().c_str(), ctx.state.downloadPayload(token).c_str()) != 0) {
        ok = false;
        why = std::string("cannot keep the delta: ") + std::strerror(errno);
    }
    if (!ok) {
        Announce("resume_download: no delta: %s", EscapeForLog(why).c_str());
        return false;
    }
    delta.release();
    size = static_cast<uint64_t>(st.st_size);
    return true;
}

// "resume_download" (command 27), naming its token. In order:
//   an unknown or another user's token                     0xB001
//   no item at the path                                    0x8001 (removed on the server)
//   a folder                                               its ids, is_dir 1, no file
//   file.offset above 0: the rest of the token's transfer, from that offset, as it was first
//     sent (0xB001 when the token served no such request, or its bytes or offset are gone)
//   the version: the current one for force_current_version or target_sync_id 0x7FFF..., else
//     the one named (the current one when the named version's bytes are gone)
//   that version is the basis (sync_id): sync_id equal to the request's, nothing sent
//   the basis has the same content: file.refer 1, nothing sent
//   a basis whose bytes the server holds: a delta (rdiff delta) unless the mode says whole,
//     or, automatic, the delta is not smaller than the file
//   otherwise the whole file.
// The download faults alter the reply that can carry them; --cut-download cuts each token's
// first transfer.
void handleResumeDownload(RequestContext& ctx, const PObject& request, PObject& reply) {
    std::string user;
    uint32_t code = authenticate(ctx, request, user);
    if (code != 0) {
        SetError(reply, code, "who are you");
        return;
    }
    const std::string token = request["resume_token"].asString().str();
    if (!IsTokenName(token) || !ctx.state.resumeTokenOf(token, user)) {
        SetError(reply, SPROTO_ERR_RESUME_NOTOKEN, "no such resume token");
        return;
    }
    const uint64_t view_id = request["view_id"].asUInt64();
    code = checkView(ctx, view_id, user);
    std::optional<std::string> path = ServerState::NormalizePath(request["path"].asString().str());
    if (code == 0 && !path) {
        code = SPROTO_ERR_VIEW_INVALID_PATH;
    }
    // A forged record with a source is served with the source's content.
    const std::string held = path ? ForgedSource(ctx.state.root(), *path).value_or(*path) : "";
    std::optional<Item> item = code == 0 ? ctx.state.item(view_id, held) : std::nullopt;
    if (code == 0 && !item) {
        code = SPROTO_ERR_DOWNLOAD_NOFILE;
    }
    if (code != 0) {
        SetError(reply, code, "cannot download");
        return;
    }
    if (item->is_dir) {
        const ItemVersion& cur = item->versions.back();
        reply["sync_id"] = cur.sync_id;
        reply["max_id"] = ctx.state.maxIdAt(view_id, *path);
        reply["is_dir"] = 1;
        reply["mtime"]["refer"] = 0;
        reply["mtime"]["mtime"] = cur.mtime;
        reply["exec_bit"]["refer"] = 0;
        reply["exec_bit"]["exec_bit"] = 1;
        return;
    }
    DownloadTransfer t;
    t.view_id = view_id;
    t.path = *path;
    t.basis_sync_id = request["sync_id"].asUInt64();
    t.target_sync_id = request["target_sync_id"].asUInt64();
    t.force_current = request["force_current_version"].asBool();
    const uint64_t offset = request["file"]["offset"].asUInt64();
    const std::optional<DownloadTransfer> earlier = ctx.state.downloadOf(token);

    if (offset > 0) {
        const bool same = earlier && earlier->view_id == t.view_id && earlier->path == t.path &&
                          earlier->basis_sync_id == t.basis_sync_id &&
                          earlier->target_sync_id == t.target_sync_id &&
                          earlier->force_current == t.force_current;
        const int fd = same ? openTransferPayload(ctx, token, *earlier) : -1;
        if (fd < 0 || offset > earlier->payload_size) {
            if (fd >= 0) {
                ::close(fd);
            }
            SetError(reply, SPROTO_ERR_RESUME_NOTOKEN, "the token holds no such transfer");
            return;
        }
        describeTransfer(*earlier, false, reply);
        const uint32_t sent = sendPayload(ctx, reply, fd, offset, earlier->payload_size, false);
        if (sent != 0) {
            SetError(reply, sent, "cannot resume");
        }
        return;
    }

    // A fresh transfer: which version, and how it travels.
    const ItemVersion* chosen = &item->versions.back();
    if (!t.force_current && t.target_sync_id != kMaxSyncId) {
        for (const ItemVersion& v : item->versions) {
            if (v.sync_id == t.target_sync_id && !v.content.empty()) {
                chosen = &v;
            }
        }
    }
    t.served = *chosen;
    t.max_id = chosen == &item->versions.back() ? ctx.state.maxSyncId(view_id) : chosen->sync_id;
    if (t.basis_sync_id != 0 && chosen->sync_id == t.basis_sync_id) {
        describeTransfer(t, true, reply); // nothing newer than what the client holds
        return;
    }
    const ItemVersion* basis = nullptr;
    for (const ItemVersion& v : item->versions) {
        if (t.basis_sync_id != 0 && v.sync_id == t.basis_sync_id) {
            basis = &v;
        }
    }
    if (basis != nullptr && basis->hash == chosen->hash && basis->size == chosen->size) {
        describeTransfer(t, true, reply);
        return;
    }
    int fd = openContent(ctx, view_id, *chosen);
    if (fd < 0) {
        SetError(reply, SPROTO_ERR_DOWNLOAD_NOFILE, "the version's bytes are gone");
        return;
    }
    t.payload_size = chosen->size;
    const int basis_fd = basis != nullptr && ctx.config.download_mode != DownloadMode::kWhole
                             ? openContent(ctx, view_id, *basis)
                             : -1;
    uint64_t delta_size = 0;
    if (basis_fd >= 0 && (takeKeptDelta(ctx, token, view_id, *basis, *chosen, delta_size) ||
                          makeDelta(ctx, token, *basis, basis_fd, *chosen, fd, delta_size))) {
        if (ctx.config.download_mode == DownloadMode::kDelta || delta_size < chosen->size) {
            t.is_delta = true;
            t.payload_size = delta_size;
        }
    }
    if (basis_fd >= 0) {
        ::close(basis_fd);
    }
    if (t.is_delta) {
        ::close(fd);
        std::string why;
        bool altered = true;
        if (ctx.state.takeDownloadFault(kDownloadFaultDamagedDelta)) {
            Announce("resume_download: damaged delta");
            altered = DamageDelta(ctx.state.downloadPayload(token), why);
        }
        if (altered && ctx.state.takeDownloadFault(kDownloadFaultOversizeDelta)) {
            Announce("resume_download: oversize delta");
            altered = OversizeDelta(ctx.state.downloadPayload(token), why);
        }
        struct stat st {};
        if (!altered || ::stat(ctx.state.downloadPayload(token).c_str(), &st) != 0) {
            Announce("resume_download: delta fault not applied: %s", EscapeForLog(why).c_str());
            SetError(reply, SPROTO_ERR_INTERNAL, "the delta fault failed");
            return;
        }
        t.payload_size = static_cast<uint64_t>(st.st_size);
        fd = openTransferPayload(ctx, token, t);
        if (fd < 0) {
            SetError(reply, SPROTO_ERR_INTERNAL, "the delta went missing");
            return;
        }
    }
    if (ctx.state.takeDownloadFault(kDownloadFaultWrongHash)) {
        Announce("resume_download: wrong hash");
        t.served.hash.back() = t.served.hash.back() == '0' ? '1' : '0';
    }
    if (!t.is_delta && ctx.state.takeDownloadFault(kDownloadFaultWrongSize)) {
        Announce("resume_download: wrong size");
        t.served.size += 1; // the payload keeps its own length
    }
    ctx.state.rememberDownload(token, t);
    describeTransfer(t, false, reply);
    const uint32_t sent = sendPayload(ctx, reply, fd, 0, t.payload_size, !earlier.has_value());
    if (sent != 0) {
        SetError(reply, sent, "cannot download");
    }
}

// The stand-in's own request (command kCmdReindex, action "reindex"): the share is indexed
// again after its folder was changed directly. A read-write grant is needed. The reply carries
// "before" (the newest sync id before), "max_id" and "changes": the change records made, as
// {sync_id, max_id, path, is_dir, is_removed, file {hash, size}, mtime {mtime},
// exec_bit {exec_bit}}, oldest first.
void handleReindex(RequestContext& ctx, const PObject& request, PObject& reply) {
    std::string user;
    const uint64_t view_id = request["view_id"].asUInt64();
    uint32_t code = authorize(ctx, request, view_id, true, user);
    uint64_t before = 0;
    if (code == 0) {
        code = ctx.state.reindex(view_id, before);
    }
    if (code != 0) {
        SetError(reply, code, "cannot index again");
        return;
    }
    PObject::array_type changes;
    for (const ChangeRecord& r : ctx.state.changesAfter(view_id, before)) {
        PObject c;
        c["sync_id"] = r.sync_id;
        c["max_id"] = r.sync_id;
        c["path"] = ("/" + r.path).c_str();
        c["is_dir"] = r.is_dir ? 1 : 0;
        c["is_removed"] = r.is_removed ? 1 : 0;
        if (!r.is_removed) {
            if (!r.is_dir) {
                c["file"]["hash"] = r.hash.c_str();
                c["file"]["size"] = r.size;
            }
            c["mtime"]["mtime"] = r.mtime;
            c["exec_bit"]["exec_bit"] = r.exec_bit;
        }
        changes.push_back(std::move(c));
    }
    reply["before"] = before;
    reply["max_id"] = ctx.state.maxSyncId(view_id);
    reply["changes"] = changes;
}

// The stand-in's own request (command kCmdReindex, action "hold_pulls"): every pull waits
// until "seconds" (at most kMaxPullHoldSeconds) have passed from now; 0 ends a hold. A
// read-write grant is needed.
void handleHoldPulls(RequestContext& ctx, const PObject& request, PObject& reply) {
    std::string user;
    const uint64_t view_id = request["view_id"].asUInt64();
    if (const uint32_t code = authorize(ctx, request, view_id, true, user); code != 0) {
        SetError(reply, code, "cannot hold pulls");
        return;
    }
    Announce("pulls held %d s", ctx.state.holdPulls(request["seconds"].asUInt64()));
}

// MD4 hex as clients write it.
bool isContentHash(const std::string& hash) {
    return IsTokenName(hash); // the same form: 32 lowercase hexadecimal digits
}

// What an upload request asks for. 0, or the code of the refusal. Every size is checked
// against the configured bound before anything is built from it.
uint32_t readUploadIntent(RequestContext& ctx, const PObject& request, UploadIntent& intent,
                          uint64_t& file_id, bool& is_delta) {
    std::optional<std::string> path = ServerState::NormalizePath(request["path"].asString().str());
    if (!path || path->empty()) {
        return SPROTO_ERR_VIEW_INVALID_PATH; // unconfined, or the share's top folder
    }
    intent.path = *path;
    intent.is_dir = request["is_dir"].asBool();
    intent.sync_id = request["sync_id"].asUInt64();
    const PObject& mtime = request["mtime"];
    if (!mtime["refer"].asBool() && mtime.hasMember("mtime")) {
        intent.mtime = mtime["mtime"].asUInt32();
    }
    const PObject& exec = request["exec_bit"];
    if (!exec["refer"].asBool() && exec.hasMember("exec_bit")) {
        intent.exec_bit = exec["exec_bit"].asUInt32() != 0 ? 1u : 0u;
    }
    if (intent.is_dir) {
        return 0;
    }
    const PObject& file = request["file"];
    intent.hash = file["hash"].asString().str();
    intent.size = file["size"].asUInt64();
    if (!isContentHash(intent.hash)) {
        return kErrUploadBadContent;
    }
    if (intent.size > ctx.config.max_upload_bytes) {
        return SPROTO_ERR_QUOTA;
    }
    const bool refer = file["refer"].asBool();
    file_id = refer ? file["file_id"].asUInt64() : 0;
    intent.content_refer = refer && file_id == 0;
    is_delta = !refer && file["is_delta"].asBool();
    return 0;
}

// The received payload of the request (a file in the incoming folder), or "".
std::string payloadOf(const PObject& request) {
    return request["file"]["data"].asBinary().path.str();
}

// Builds the new content of a file upload that stores: a copy of the file-id's or the base's
// bytes, the base patched with the delta, or the payload itself. The content must then have
// the declared size and hash. 0 with staged set, or the refusal's code (with the reason logged).
uint32_t buildContent(RequestContext& ctx, uint64_t view_id, const UploadIntent& intent,
                      uint64_t file_id, bool is_delta, const std::optional<ItemVersion>& base,
                      StagedFile& payload, StagedFile& staged) {
    const std::string incoming = ctx.state.incomingDir();
    std::string why;
    bool ok = false;
    std::optional<KnownContent> known; // the new content's hash, when taken as it was written
    if (file_id != 0 || intent.content_refer) {
        std::optional<ItemVersion> source =
            file_id != 0 ? ctx.state.fileVersion(view_id, file_id) : base;
        const int fd = source ? openContent(ctx, view_id, *source) : -1;
        why = fd < 0 ? "no content with file id " + std::to_string(file_id) : why;
        ok = fd >= 0 && CopyIntoStaged(fd, incoming, staged, why);
        if (fd >= 0) {
            ::close(fd);
        }
    } else if (is_delta) {
        // The delta applies to the version the request names, which is the current one here.
        const int fd = base && !payload.empty() ? openContent(ctx, view_id, *base) : -1;
        why = fd < 0 ? "a delta needs a base version and a payload" : why;
        ok = fd >= 0 && PatchIntoStaged(ctx.config.rdiff, fd, payload.path(), incoming, intent.size,
                                        staged, known, why);
        if (fd >= 0) {
            ::close(fd);
        }
    } else {
        ok = !payload.empty();
        why = ok ? why : "no content was sent";
        staged = std::move(payload);
        known = ctx.received; // the payload file, unless it was moved or added to since
    }
    if (ok && !ContentMatches(staged.path(), intent.size, intent.hash, known)) {
        ok = false;
        why = "the content is not " + std::to_string(intent.size) + " bytes of hash " + intent.hash;
    }
    if (!ok) {
        Announce("upload %s refused: %s", EscapeForLog(intent.path).c_str(),
                 EscapeForLog(why).c_str());
        return kErrUploadBadContent;
    }
    return 0;
}

// "upload" (command 23) and "resume_upload" (command 27, resumable, naming its token). The answers
// are ServerState::judgeLocked's, and:
//   an unknown or another user's token                  0xB001
//   a read-only grant                                   0x3004
//   a declared size or held bytes past the bound        0x4001
//   content that is not what the request declares       0x9003, nothing stored
//   dry_run: the judgement alone, and file.file_id when the share holds content of that hash.
// Success carries sync_id, max_id, is_dir and, for files, file.refer (as asked) and
// file.file_id (the stored content's id); "alive" is added to every reply of the command.
// A resumable upload appends its payload to what its token holds and builds the content from
// all of it; after any answer the token holds nothing.
void serveUpload(RequestContext& ctx, const PObject& request, PObject& reply, bool resumable) {
    const std::string token = resumable ? request["resume_token"].asString().str() : "";
    std::string user;
    const uint64_t view_id = request["view_id"].asUInt64();
    uint32_t code = authorize(ctx, request, view_id, true, user);
    const bool token_ok =
        code == 0 && resumable && IsTokenName(token) && ctx.state.resumeTokenOf(token, user);
    if (code == 0 && resumable && !token_ok) {
        code = SPROTO_ERR_RESUME_NOTOKEN;
    }
    StagedFile payload(payloadOf(request)); // the connection deletes it too, should this fail
    if (code == 0 && token_ok) {
        std::string why;
        // The cut hits a token's first attempt only, so the attempt that resumes it goes through.
        bool began = false;
        (void)HeldBytes(ctx.state.uploadsDir(), token, began);
        if (began) {
            ctx.payload_cut = -1;
        }
        const uint64_t keep =
            ctx.payload_cut >= 0 ? static_cast<uint64_t>(ctx.payload_cut) : UINT64_MAX;
        if (!payload.empty() && !AppendHeld(ctx.state.uploadsDir(), token, payload.path(), keep,
                                            ctx.config.max_upload_bytes, why)) {
            Announce("resume_upload refused: %s", why.c_str());
            code = SPROTO_ERR_QUOTA;
        }
        payload = StagedFile();
        if (code == 0 && ctx.payload_cut >= 0) {
            Announce("cut resume_upload after %lld bytes", static_cast<long long>(ctx.payload_cut));
            ctx.drop_reply = true;
            return;
        }
        if (code == 0) {
            bool held = false;
            (void)HeldBytes(ctx.state.uploadsDir(), token, held);
            if (held &&
                !TakeHeld(ctx.state.uploadsDir(), token, ctx.state.incomingDir(), payload, why)) {
                Announce("resume_upload: %s", why.c_str());
                code = SPROTO_ERR_INTERNAL;
            }
        }
    }
    if (token_ok) {
        DropHeld(ctx.state.uploadsDir(), token); // every answer ends what the token held
    }
    UploadIntent intent;
    uint64_t file_id = 0;
    bool is_delta = false;
    if (code == 0) {
        code = readUploadIntent(ctx, request, intent, file_id, is_delta);
    }
    UploadPlan plan;
    if (code == 0) {
        plan = ctx.state.planUpload(view_id, intent);
        code = plan.verdict == UploadPlan::kRefuse ? plan.code : 0;
    }
    if (code == 0 && request["dry_run"].asBool()) {
        const uint64_t known = intent.is_dir ? 0 : ctx.state.fileIdOf(view_id, intent.hash);
        if (known != 0) {
            reply["file"]["file_id"] = known;
        }
        return;
    }
    if (code == 0 && plan.verdict == UploadPlan::kStore) {
        StagedFile staged;
        if (!intent.is_dir) {
            code =
                buildContent(ctx, view_id, intent, file_id, is_delta, plan.base, payload, staged);
        }
        if (code == 0) {
            // The delta is kept for the base it was applied to, as the version is stored.
            const bool keep_delta =
                is_delta && file_id == 0 && !intent.content_refer && plan.base && !payload.empty();
            bool delta_kept = false;
            plan = ctx.state.commitUpload(view_id, intent, staged.path(),
                                          keep_delta ? payload.path() : std::string(),
                                          keep_delta ? plan.base->sync_id : 0, &delta_kept);
            code = plan.verdict == UploadPlan::kRefuse ? plan.code : 0;
            if (plan.verdict == UploadPlan::kStore) {
                staged.release(); // it is the share's file now
            }
            if (delta_kept) {
                payload.release(); // moved to the kept deltas
            }
        }
    }
    if (code != 0) {
        SetError(reply, code, "upload refused");
        return;
    }
    reply["sync_id"] = plan.sync_id;
    reply["max_id"] = plan.max_id;
    reply["is_dir"] = intent.is_dir ? 1 : 0;
    if (!intent.is_dir) {
        reply["file"]["refer"] = request["file"]["refer"].asBool() ? 1 : 0;
        reply["file"]["file_id"] = plan.sync_id;
    }
}

void handleUpload(RequestContext& ctx, const PObject& request, PObject& reply) {
    serveUpload(ctx, request, reply, false);
}

void handleResumeUpload(RequestContext& ctx, const PObject& request, PObject& reply) {
    serveUpload(ctx, request, reply, true);
}

// How many bytes the token holds; no "file" member when no upload began under it (the client
// then sends everything again under the same token).
void handleResumeGetStatus(RequestContext& ctx, const PObject& request, PObject& reply) {
    std::string user;
    uint32_t code = authorize(ctx, request, request["view_id"].asUInt64(), false, user);
    const std::string token = request["resume_token"].asString().str();
    if (code == 0 && !(IsTokenName(token) && ctx.state.resumeTokenOf(token, user))) {
        code = SPROTO_ERR_RESUME_NOTOKEN;
    }
    if (code != 0) {
        SetError(reply, code, "no status");
        return;
    }
    bool exists = false;
    const uint64_t held = HeldBytes(ctx.state.uploadsDir(), token, exists);
    if (exists) {
        // status_excess is a fault: a server that claims more than it holds.
        const uint64_t excess = std::min(ctx.config.status_excess, UINT64_MAX - held);
        reply["file"]["offset"] = held + excess;
    }
}

void handleRemove(RequestContext& ctx, const PObject& request, PObject& reply) {
    std::string user;
    const uint64_t view_id = request["view_id"].asUInt64();
    uint32_t code = authorize(ctx, request, view_id, true, user);
    std::optional<std::string> path;
    if (code == 0) {
        path = ServerState::NormalizePath(request["path"].asString().str());
        code = path && !path->empty() ? 0u : uint32_t{SPROTO_ERR_VIEW_INVALID_PATH};
    }
    if (code == 0) {
        code = ctx.state.remove(view_id, *path, request["sync_id"].asUInt64(),
                                request["max_id"].asUInt64());
    }
    if (code != 0) {
        SetError(reply, code, "cannot remove");
    }
}

// The fixed parts of the link forms other than the plain host form.
constexpr const char* kLinkExternalIp = "198.51.100.7";
constexpr int kLinkExternalPort = 5001;
constexpr const char* kLinkRedirectServer = "https://reach.example.net/";
constexpr const char* kLinkHostId = "kx-host-7";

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
    const LinkForm form = ctx.config.link_form;
    if (form != LinkForm::kNoLinkId) {
        reply["link_id"] = randomHex(8).c_str();
    }
    if (form == LinkForm::kHost || form == LinkForm::kNoLinkId || form == LinkForm::kBoth) {
        reply["host"]["external_ip"] = "";
        reply["host"]["external_port"] = static_cast<int32_t>(ctx.listen_port);
        reply["host"]["use_https"] = 0;
    } else if (form == LinkForm::kHostHttps) {
        reply["host"]["external_ip"] = kLinkExternalIp;
        reply["host"]["external_port"] = int32_t{kLinkExternalPort};
        reply["host"]["use_https"] = 1;
    }
    if (form == LinkForm::kReachlet || form == LinkForm::kBoth || form == LinkForm::kBlankHostId ||
        form == LinkForm::kControlHostId) {
        reply["reachlet"]["redirect_server"] = kLinkRedirectServer;
        reply["reachlet"]["host_id"] = form == LinkForm::kBlankHostId     ? "kx host"
                                       : form == LinkForm::kControlHostId ? "kx\x01host"
                                                                          : kLinkHostId;
    }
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
    {SCMD_RESUME_TRANSFER, "resume_get_status", handleResumeGetStatus, nullptr, nullptr},
    {SCMD_RESUME_TRANSFER, "resume_upload", handleResumeUpload, nullptr, nullptr},
    {SCMD_EVT_RECV_4, "upload", handleUpload, nullptr, nullptr},
    {SCMD_EVT_PULL, "pull_event", HandlePullEvent, nullptr, nullptr},
    {kCmdReindex, "reindex", handleReindex, nullptr, nullptr},
    {kCmdReindex, "hold_pulls", handleHoldPulls, nullptr, nullptr},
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
