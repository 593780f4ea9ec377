// A pull is served from the share's change records (ServerState::changesAfter), so a share
// larger than a page comes down in several pulls, each starting above the last one's
// next_sync_id.
#include "pull_event.h"

#include "connection.h"

#include "wire/requests/request_envelope.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr uint64_t kDefaultPage = 10000;
// The fewest change records taken from the share's list at a time.
constexpr uint64_t kLeastChunk = 256;
constexpr size_t kControlFileMax = 4096;

// Stands for a file extra's content, which exists nowhere.
constexpr const char* kExtraHash = "ffffffffffffffffffffffffffffffff";
constexpr uint32_t kExtraMtime = 1700000000;

struct PullControl {
    uint64_t page = kDefaultPage;
    std::string fault = "none";
    uint32_t error_code = SPROTO_ERR_INTERNAL;
    std::vector<ChangeRecord> extras; // paths normalised as the share's ("a/b"); no sync id yet
    std::vector<ChangeRecord> forged; // records the share never held
    std::vector<std::string> sources; // forged[i]'s source path, or ""
};

// "KIND SIZE /PATH" as an extra record; false when it is not one.
bool parseExtra(const std::string& value, ChangeRecord& record) {
    const size_t first = value.find(' ');
    const size_t second = first == std::string::npos ? first : value.find(' ', first + 1);
    if (second == std::string::npos) {
        return false;
    }
    const std::string kind = value.substr(0, first);
    const std::string size = value.substr(first + 1, second - first - 1);
    const std::string path = value.substr(second + 1);
    char* end = nullptr;
    record.size = std::strtoull(size.c_str(), &end, 10);
    if (size.empty() || end == nullptr || *end != '\0' || path.size() < 2 || path[0] != '/') {
        return false;
    }
    record.path = path.substr(1);
    record.is_dir = kind == "folder" || kind == "removed_folder";
    record.is_removed = kind == "removed_file" || kind == "removed_folder";
    record.hash = kExtraHash;
    record.mtime = kExtraMtime;
    return kind == "file" || record.is_dir || record.is_removed;
}

std::string withoutLeadingSlash(std::string path) {
    while (!path.empty() && path.front() == '/') {
        path.erase(0, 1);
    }
    return path;
}

// "SYNC_ID file|dir PATH [from SOURCE]" as a record and its source; false when the line is not
// one.
bool parseForged(const std::string& value, ChangeRecord& out, std::string& source) {
    std::istringstream in(value);
    std::string kind;
    std::string path;
    if (!(in >> out.sync_id >> kind >> path) || out.sync_id == 0 ||
        (kind != "file" && kind != "dir")) {
        return false;
    }
    out.is_dir = kind == "dir";
    out.path = withoutLeadingSlash(path);
    std::string from;
    source.clear();
    if (in >> from) {
        if (from != "from" || !(in >> source) || out.is_dir) {
            return false;
        }
        source = withoutLeadingSlash(source);
    }
    out.size = 0;
    out.hash = "31d6cfe0d16ae931b73c59d7e0c089c0"; // the MD4 of nothing
    out.mtime = 1700000000;
    return !out.path.empty();
}

std::string trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) {
        return "";
    }
    const size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Where a line's comment begins: a '#' at its start or after a blank (npos: none).
size_t commentStart(const std::string& line) {
    for (size_t at = line.find('#'); at != std::string::npos; at = line.find('#', at + 1)) {
        if (at == 0 || line[at - 1] == ' ' || line[at - 1] == '\t') {
            return at;
        }
    }
    return std::string::npos;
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
        line = trim(line.substr(0, commentStart(line)));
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
        } else if (ChangeRecord extra; key == "extra" && parseExtra(value, extra)) {
            control.extras.push_back(std::move(extra));
        } else if (std::pair<ChangeRecord, std::string> forged;
                   key == "forge" && parseForged(value, forged.first, forged.second)) {
            control.forged.push_back(std::move(forged.first));
            control.sources.push_back(std::move(forged.second));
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

// The members of a record, made once; a page of records puts them many thousand times.
struct RecordKeys {
    const ustring exec_bit{"exec_bit"};
    const ustring file{"file"};
    const ustring hash{"hash"};
    const ustring is_dir{"is_dir"};
    const ustring is_removed{"is_removed"};
    const ustring mac_attribute{"mac_attribute"};
    const ustring max_id{"max_id"};
    const ustring mtime{"mtime"};
    const ustring path{"path"};
    const ustring size{"size"};
    const ustring sync_id{"sync_id"};
};

const RecordKeys& recordKeys() {
    static const RecordKeys keys;
    return keys;
}

// Puts the member at the end of the map: members put in key order cost no search (any order
// still gives the same map).
void put(PObject::map_type& m, const ustring& key, PObject value) {
    m.emplace_hint(m.end(), key, std::move(value));
}

void describeChange(const ChangeRecord& record, const std::string& rel, PObject& out) {
    const RecordKeys& k = recordKeys();
    PObject::map_type& m = out.asMap();
    PObject exec_bit;
    put(exec_bit.asMap(), k.exec_bit, PObject(record.exec_bit));
    put(m, k.exec_bit, std::move(exec_bit));
    if (!record.is_dir && !record.is_removed) {
        PObject file;
        put(file.asMap(), k.hash, PObject(record.hash.c_str()));
        put(file.asMap(), k.size, PObject(record.size));
        put(m, k.file, std::move(file));
    }
    put(m, k.is_dir, PObject(record.is_dir ? 1 : 0));
    put(m, k.is_removed, PObject(record.is_removed ? 1 : 0));
    PObject mac;
    put(mac.asMap(), k.hash, PObject(""));
    put(mac.asMap(), k.size, PObject(0));
    put(m, k.mac_attribute, std::move(mac));
    put(m, k.max_id, PObject(record.sync_id));
    PObject mtime;
    put(mtime.asMap(), k.mtime, PObject(record.mtime));
    put(m, k.mtime, std::move(mtime));
    put(m, k.path, PObject(("/" + rel).c_str()));
    put(m, k.sync_id, PObject(record.sync_id));
}

// A record of the page and its path relative to the pulled folder.
struct Chosen {
    const ChangeRecord* record;
    std::string rel;
};

// Describes chosen[i] into list[i] (list is as long as chosen); a large page is shared among
// a few threads, each describing a slice of its own, so the reply is ready sooner.
void describeAll(const std::vector<Chosen>& chosen, PObject::array_type& list) {
    constexpr size_t kSliceLeast = 2048;
    constexpr size_t kThreadsMost = 4;
    const size_t threads = std::clamp<size_t>(chosen.size() / kSliceLeast, 1, kThreadsMost);
    const auto describe = [&chosen, &list](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            describeChange(*chosen[i].record, chosen[i].rel, list[i]);
        }
    };
    const size_t slice = (chosen.size() + threads - 1) / threads;
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < threads; ++t) {
        const size_t begin = std::min(chosen.size(), t * slice);
        const size_t end = std::min(chosen.size(), (t + 1) * slice);
        try {
            helpers.emplace_back(describe, begin, end);
        } catch (const std::system_error& e) {
            // No thread to spare: this one describes the slice too, only later.
            Announce("pull_event: describing on one thread: %s", e.what());
            describe(begin, end);
        }
    }
    describe(0, std::min(chosen.size(), slice));
    for (std::thread& helper : helpers) {
        helper.join();
    }
}

} // namespace

void HandlePullEvent(RequestContext& ctx, const PObject& request, PObject& reply) {
    ctx.state.waitWhilePullsHeld();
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

    const uint64_t base = request["sync_id"].asUInt64();
    // A plain pull (no condition) of a session that was told once that nothing is new: while
    // nothing after the base is in the whole share, the answer waits for the next change. The
    // first such answer is never held, so a client that starts learns at once that it is up to
    // date (and starts its first rescan).
    const std::string waiter =
        request["session"].asString().str() + "/" + std::to_string(view_id);
    const bool plain = !request.hasMember("condition");
    if (ctx.config.pull_wait > 0 && plain && ctx.state.toldNothingNew(waiter)) {
        ctx.state.waitForChangeAfter(view_id, base, ctx.config.pull_wait);
    }
    PullControl control = readControl(ctx.state.root());
    const bool recursive = request["recursive"].asBool();
    const PObject& condition = request["condition"];
    // The records are taken a page's worth at a time (more when the condition passes over
    // some), not the whole rest of the list for every page. The chunks stay while the page's
    // records, which point into them, are described.
    std::vector<std::vector<ChangeRecord>> chunks;
    std::vector<Chosen> chosen;
    uint64_t next = base;
    bool list_ended = false;
    for (uint64_t after = base; chosen.size() < control.page;) {
        const size_t want = static_cast<size_t>(
            std::clamp<uint64_t>(control.page - chosen.size(), kLeastChunk, kDefaultPage));
        chunks.push_back(ctx.state.changesAfter(view_id, after, want));
        const std::vector<ChangeRecord>& chunk = chunks.back();
        for (const ChangeRecord& record : chunk) {
            if (chosen.size() >= control.page) {
                break;
            }
            std::optional<std::string> rel = relativeTo(*folder, record.path);
            if (!rel || (!recursive && rel->find('/') != std::string::npos) ||
                !meets(condition, record, *rel)) {
                continue;
            }
            chosen.push_back(Chosen{&record, std::move(*rel)});
            next = record.sync_id;
        }
        if (chunk.size() < want) {
            list_ended = true;
            break;
        }
        after = chunk.back().sync_id;
    }
    // The records the share never stored, at its newest sync id (the fault mode "extra").
    const uint64_t newest = ctx.state.maxSyncId(view_id);
    if (list_ended && base < newest && !control.extras.empty()) {
        for (ChangeRecord& extra : control.extras) {
            extra.sync_id = newest;
            std::optional<std::string> rel = relativeTo(*folder, extra.path);
            if (rel && (recursive || rel->find('/') == std::string::npos) &&
                meets(condition, extra, *rel)) {
                Announce("pull_event: extra record '%s'", extra.path.c_str());
                chosen.push_back(Chosen{&extra, std::move(*rel)});
                next = newest;
            }
        }
    }
    PObject::array_type list(chosen.size());
    describeAll(chosen, list);
    // Forged records ride along with every pull from below their sync id.
    for (size_t i = 0; i < control.forged.size(); ++i) {
        ChangeRecord record = control.forged[i];
        if (!control.sources[i].empty()) {
            const std::optional<Item> source = ctx.state.item(view_id, control.sources[i]);
            if (source && !source->is_dir && !source->versions.empty()) {
                record.size = source->versions.back().size;
                record.hash = source->versions.back().hash;
            }
        }
        std::optional<std::string> rel = relativeTo(*folder, record.path);
        if (record.sync_id <= base || !rel || !meets(condition, record, *rel)) {
            continue;
        }
        Announce("pull_event forged %s", record.path.substr(0, 80).c_str());
        list.emplace_back();
        describeChange(record, *rel, list.back());
        next = std::max(next, record.sync_id);
    }

    if (control.fault != "none") {
        Announce("pull_event fault %s", control.fault.c_str());
    }
    reply["event_list"].asArray() = std::move(list);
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
    if (ctx.config.pull_wait > 0 && plain && reply["event_list"].asArray().empty()) {
        ctx.state.tellNothingNew(waiter);
    }
}

std::optional<std::string> ForgedSource(const std::string& root, const std::string& path) {
    const PullControl control = readControl(root);
    for (size_t i = 0; i < control.forged.size(); ++i) {
        if (control.forged[i].path == path && !control.sources[i].empty()) {
            return control.sources[i];
        }
    }
    return std::nullopt;
}
