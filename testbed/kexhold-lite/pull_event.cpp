// A pull is served from the share's change records (ServerState::changesAfter), so a share
// larger than a page comes down in several pulls, each starting above the last one's
// next_sync_id.
#include "pull_event.h"

#include "connection.h"

#include "wire/requests/request_envelope.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

namespace {

constexpr uint64_t kDefaultPage = 10000;
constexpr size_t kControlFileMax = 4096;

struct PullControl {
    uint64_t page = kDefaultPage;
    std::string fault = "none";
    uint32_t error_code = SPROTO_ERR_INTERNAL;
};

std::string trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) {
        return "";
    }
    const size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// The control file as it is now; defaults when there is none. A bad line is reported and
// left out.
PullControl readControl(const std::string& root) {
    PullControl control;
    const int fd = ::open((root + "/pull_event.conf").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return control;
    }
    std::string text(kControlFileMax, '\0');
    const ssize_t n = ::read(fd, text.data(), text.size());
    ::close(fd);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line.substr(0, line.find('#')));
        const size_t eq = line.find('=');
        if (line.empty()) {
            continue;
        }
        const std::string key = eq == std::string::npos ? line : trim(line.substr(0, eq));
        const std::string value = eq == std::string::npos ? "" : trim(line.substr(eq + 1));
        char* end = nullptr;
        const unsigned long long number = std::strtoull(value.c_str(), &end, 0);
        const bool numeric = !value.empty() && end != nullptr && *end == '\0';
        if (key == "page" && numeric && number > 0) {
            control.page = number;
        } else if (key == "error_code" && numeric && number <= UINT32_MAX) {
            control.error_code = static_cast<uint32_t>(number);
        } else if (key == "fault" && (value == "none" || value == "error_with_records" ||
                                      value == "no_next_sync_id" || value == "next_below_base" ||
                                      value == "next_equals_base")) {
            control.fault = value;
        } else {
            Announce("pull_event.conf: bad line '%s'", line.substr(0, 80).c_str());
        }
    }
    return control;
}

// The record's path relative to the folder ("a/b" below "" or "x/a/b" below "x"), or nothing
// when it is not below it (the folder itself included).
std::optional<std::string> relativeTo(const std::string& folder, const std::string& path) {
    if (folder.empty()) {
        return path.empty() ? std::nullopt : std::optional<std::string>(path);
    }
    if (path.size() <= folder.size() + 1 || path.compare(0, folder.size(), folder) != 0 ||
        path[folder.size()] != '/') {
        return std::nullopt;
    }
    return path.substr(folder.size() + 1);
}

std::string lower(std::string s) {
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

std::string baseName(const std::string& rel) {
    const size_t slash = rel.rfind('/');
    return slash == std::string::npos ? rel : rel.substr(slash + 1);
}

// Whether the record (its path relative to the pulled folder) meets the condition.
bool meets(const PObject& condition, const ChangeRecord& record, const std::string& rel) {
    if (condition.hasMember("extension")) {
        const std::string name = baseName(rel);
        const size_t dot = name.rfind('.');
        const std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot + 1);
        return !record.is_dir && lower(ext) == lower(condition["extension"].asString().str());
    }
    if (condition.hasMember("prefix")) {
        std::string prefix = condition["prefix"].asString().str();
        while (!prefix.empty() && prefix.front() == '/') {
            prefix.erase(0, 1);
        }
        return rel == prefix ||
               (rel.size() > prefix.size() && rel.compare(0, prefix.size(), prefix) == 0 &&
                rel[prefix.size()] == '/');
    }
    if (condition.hasMember("name")) {
        return baseName(rel) == condition["name"].asString().str();
    }
    if (condition.hasMember("min_size") || condition.hasMember("max_size")) {
        const uint64_t lo = condition["min_size"].asUInt64();
        const uint64_t hi =
            condition.hasMember("max_size") ? condition["max_size"].asUInt64() : UINT64_MAX;
        return !record.is_dir && !record.is_removed && record.size >= lo && record.size <= hi;
    }
    return true;
}

void describeChange(const ChangeRecord& record, const std::string& rel, PObject& out) {
    out["is_dir"] = record.is_dir ? 1 : 0;
    out["is_removed"] = record.is_removed ? 1 : 0;
    out["path"] = ("/" + rel).c_str();
    out["sync_id"] = record.sync_id;
    out["max_id"] = record.sync_id;
    if (!record.is_dir && !record.is_removed) {
        out["file"]["hash"] = record.hash.c_str();
        out["file"]["size"] = record.size;
    }
    out["mtime"]["mtime"] = record.mtime;
    out["exec_bit"]["exec_bit"] = record.exec_bit;
    out["mac_attribute"]["hash"] = "";
    out["mac_attribute"]["size"] = 0;
}

} // namespace

void HandlePullEvent(RequestContext& ctx, const PObject& request, PObject& reply) {
    std::optional<std::string> user;
    if (request.hasMember("session")) {
        user = ctx.state.sessionUser(request["session"].asString().str());
    }
    if (!user) {
        SetError(reply, SPROTO_ERR_SESSION_MISS, "who are you");
        return;
    }
    const uint64_t view_id = request["view_id"].asUInt64();
    if (!ctx.state.shareExists(view_id)) {
        SetError(reply, SPROTO_ERR_INVALID_VIEW_ID, "no such share");
        return;
    }
    const std::string priv = ctx.state.privilege(view_id, *user);
    if (priv != kPrivReadWrite && priv != kPrivReadOnly) {
        SetError(reply, SPROTO_ERR_ACCESS_DENY, "no access to the share");
        return;
    }
    const std::optional<std::string> folder =
        ServerState::NormalizePath(request["path"].asString().str());
    const std::optional<Item> item = folder ? ctx.state.item(view_id, *folder) : std::nullopt;
    if (!item || !item->is_dir) {
        SetError(reply, SPROTO_ERR_VIEW_INVALID_PATH, "no such folder");
        return;
    }

    const PullControl control = readControl(ctx.state.root());
    const uint64_t base = request["sync_id"].asUInt64();
    const bool recursive = request["recursive"].asBool();
    const PObject& condition = request["condition"];
    PObject::array_type list;
    uint64_t next = base;
    for (const ChangeRecord& record : ctx.state.changesAfter(view_id, base)) {
        if (list.size() >= control.page) {
            break;
        }
        const std::optional<std::string> rel = relativeTo(*folder, record.path);
        if (!rel || (!recursive && rel->find('/') != std::string::npos) ||
            !meets(condition, record, *rel)) {
            continue;
        }
        PObject entry;
        describeChange(record, *rel, entry);
        list.push_back(std::move(entry));
        next = record.sync_id;
    }

    if (control.fault != "none") {
        Announce("pull_event fault %s", control.fault.c_str());
    }
    reply["event_list"] = list;
    if (control.fault == "error_with_records") {
        reply["error"]["code"] = control.error_code;
        reply["error"]["reason"] = "injected failure with records";
    }
    if (control.fault == "next_below_base") {
        reply["next_sync_id"] = base > 0 ? base - 1 : 0;
    } else if (control.fault == "next_equals_base") {
        reply["next_sync_id"] = base;
    } else if (control.fault != "no_next_sync_id") {
        reply["next_sync_id"] = next;
    }
    reply["alive"] = ctx.config.alive;
}
