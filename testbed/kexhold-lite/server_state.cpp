#include "server_state.h"

#include "core/legacy_crypto.h"
#include "wire/requests/request_envelope.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Opens a folder below dir_fd without following a link at the last step.
int openDirAt(int dir_fd, const std::string& name) {
    return ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Opens the folder rel ("a/b") below base_fd one component at a time, never through a link.
int openRelDir(int base_fd, const std::string& rel) {
    int fd = ::dup(base_fd);
    size_t start = 0;
    while (fd >= 0 && start < rel.size()) {
        size_t slash = rel.find('/', start);
        if (slash == std::string::npos) {
            slash = rel.size();
        }
        const int next = openDirAt(fd, rel.substr(start, slash - start));
        ::close(fd);
        fd = next;
        start = slash + 1;
    }
    return fd;
}

// The names in a folder, sorted, without "." and "..".
std::vector<std::string> listNames(int dir_fd) {
    std::vector<std::string> names;
    const int fd = ::dup(dir_fd);
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (dir == nullptr) {
        if (fd >= 0) {
            ::close(fd);
        }
        return names;
    }
    while (dirent* e = ::readdir(dir)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") {
            names.push_back(n);
        }
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::string hexOf(const unsigned char* bytes, size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0xF];
    }
    return out;
}

// Deletes name below dir_fd and, for a folder, everything in it; links are removed, never
// followed. true when it is gone.
bool removeTreeAt(int dir_fd, const std::string& name) {
    struct stat st {};
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT;
    }
    if (!S_ISDIR(st.st_mode)) {
        return ::unlinkat(dir_fd, name.c_str(), 0) == 0 || errno == ENOENT;
    }
    const int sub = openDirAt(dir_fd, name);
    if (sub < 0) {
        return false;
    }
    bool ok = true;
    for (const std::string& child : listNames(sub)) {
        ok = removeTreeAt(sub, child) && ok;
    }
    ::close(sub);
    return ok && (::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT);
}

std::string joinRel(const std::string& a, const std::string& b) {
    return a.empty() ? b : a + "/" + b;
}

} // namespace

std::string Md4HexOfFile(int dir_fd, const std::string& name) {
    const int fd = ::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return std::string();
    }
    Md4Stream md4;
    bool ok = true;
    char buf[65536];
    while (ok) {
        const ssize_t n = ::read(fd, buf, sizeof(buf));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        md4.update(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    if (!ok) {
        return std::string();
    }
    unsigned char digest[16];
    md4.finish(digest);
    return hexOf(digest, sizeof(digest));
}

std::optional<std::string> ServerState::NormalizePath(const std::string& raw) {
    if (raw.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    std::string out;
    size_t start = raw.empty() || raw[0] != '/' ? 0 : 1;
    if (start == 1 && raw.size() == 1) {
        return std::string(); // "/" is the share's top folder
    }
    if (raw.empty()) {
        return std::string();
    }
    while (start <= raw.size()) {
        size_t slash = raw.find('/', start);
        if (slash == std::string::npos) {
            slash = raw.size();
        }
        const std::string part = raw.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..") {
            return std::nullopt;
        }
        out = joinRel(out, part);
        start = slash + 1;
    }
    return out;
}

bool ServerState::load(const ServerConfig& config, std::string& why) {
    std::lock_guard<std::mutex> lock(mutex_);
    root_ = config.root;
    accounts_ = config.accounts;
    for (const auto& [id, sc] : config.shares) {
        Share share;
        share.name = sc.name;
        share.grants = sc.grants;
        if (!indexShare(share, why)) {
            return false;
        }
        shares_[id] = std::move(share);
    }
    return true;
}

bool ServerState::indexShare(Share& share, std::string& why) {
    // A share named in the configuration but not yet on disk starts empty.
    for (const std::string& folder : {root_ + "/shares", root_ + "/shares/" + share.name}) {
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            why = "cannot create " + folder + ": " + std::strerror(errno);
            return false;
        }
    }
    const std::string folder = root_ + "/shares/" + share.name;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        why = "cannot open " + folder + ": " + std::strerror(errno);
        return false;
    }
    Item top;
    top.is_dir = true;
    top.versions.push_back(ItemVersion{share.next_sync_id++, 0, 0, "", "kexhold-lite", true, ""});
    share.items[""] = top;
    indexFolder(share, fd, "");
    ::close(fd);
    return true;
}

void ServerState::indexFolder(Share& share, int dir_fd, const std::string& rel) {
    for (const std::string& name : listNames(dir_fd)) {
        struct stat st {};
        if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        const std::string child = joinRel(rel, name);
        if (S_ISDIR(st.st_mode)) {
            Item item;
            item.is_dir = true;
            item.versions.push_back(ItemVersion{share.next_sync_id++, 0,
                                                static_cast<uint32_t>(st.st_mtime), "",
                                                "kexhold-lite", true, child});
            share.items[child] = item;
            const int sub = openDirAt(dir_fd, name);
            if (sub >= 0) {
                indexFolder(share, sub, child);
                ::close(sub);
            }
        } else if (S_ISREG(st.st_mode)) {
            addFileItem(share, dir_fd, name, child);
        }
        // Links and special files are never served.
    }
}

void ServerState::addFileItem(Share& share, int dir_fd, const std::string& name,
                              const std::string& rel) {
    Item item;
    // Earlier versions: versions/<share>/<rel>/<n>, n numeric, oldest (smallest) first.
    const int root_fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int vfd = root_fd < 0 ? -1 : openRelDir(root_fd, "versions/" + share.name + "/" + rel);
    if (root_fd >= 0) {
        ::close(root_fd);
    }
    if (vfd >= 0) {
        std::vector<std::pair<unsigned long, std::string>> numbered;
        for (const std::string& v : listNames(vfd)) {
            char* end = nullptr;
            const unsigned long n = std::strtoul(v.c_str(), &end, 10);
            struct stat st {};
            if (end != v.c_str() && *end == '\0' &&
                ::fstatat(vfd, v.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
                numbered.emplace_back(n, v);
            }
        }
        std::sort(numbered.begin(), numbered.end());
        for (const auto& [n, v] : numbered) {
            struct stat st {};
            if (::fstatat(vfd, v.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                continue;
            }
            item.versions.push_back(
                ItemVersion{share.next_sync_id++, static_cast<uint64_t>(st.st_size),
                            static_cast<uint32_t>(st.st_mtime), Md4HexOfFile(vfd, v),
                            "kexhold-lite", false, "versions/" + share.name + "/" + rel + "/" + v});
        }
        ::close(vfd);
    }
    struct stat st {};
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return;
    }
    item.versions.push_back(ItemVersion{share.next_sync_id++, static_cast<uint64_t>(st.st_size),
                                        static_cast<uint32_t>(st.st_mtime),
                                        Md4HexOfFile(dir_fd, name), "kexhold-lite", true, rel});
    share.items[rel] = std::move(item);
}

uint32_t ServerState::login(const std::string& user, const std::string& password,
                            std::string& session) {
    if (!passwordMatches(user, password)) {
        return SPROTO_ERR_USER_PASSWD;
    }
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof(bytes)) != 1) {
        return SPROTO_ERR_INTERNAL;
    }
    session = hexOf(bytes, sizeof(bytes));
    std::lock_guard<std::mutex> lock(mutex_);
    sessions_[session] = user;
    return 0;
}

std::string ServerState::issueResumeToken(const std::string& user) {
    // Enough for every transfer a test leaves pending; a client cannot grow the map for ever.
    constexpr size_t kMaxResumeTokens = 4096;
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof(bytes)) != 1) {
        return std::string();
    }
    const std::string token = hexOf(bytes, sizeof(bytes));
    std::lock_guard<std::mutex> lock(mutex_);
    if (resume_order_.size() >= kMaxResumeTokens) {
        resume_tokens_.erase(resume_order_.front());
        resume_order_.erase(resume_order_.begin());
    }
    resume_tokens_[token] = user;
    resume_order_.push_back(token);
    return token;
}

bool ServerState::resumeTokenOf(const std::string& token, const std::string& user) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = resume_tokens_.find(token);
    return it != resume_tokens_.end() && it->second == user;
}

std::optional<std::string> ServerState::sessionUser(const std::string& session) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sessions_.find(session);
    if (session.empty() || it == sessions_.end()) {
        return std::nullopt;
    }
    return it->second;
}

bool ServerState::passwordMatches(const std::string& user, const std::string& password) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = accounts_.find(user);
    if (user.empty() || it == accounts_.end()) {
        return false;
    }
    const std::string& expected = it->second;
    return expected.size() == password.size() &&
           CRYPTO_memcmp(expected.data(), password.data(), expected.size()) == 0;
}

std::string ServerState::privilege(uint64_t view_id, const std::string& user) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto share = shares_.find(view_id);
    if (share == shares_.end()) {
        return std::string();
    }
    auto grant = share->second.grants.find(user);
    return grant == share->second.grants.end() ? std::string() : grant->second;
}

std::vector<ServerState::ViewEntry> ServerState::viewsOf(const std::string& user) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<ViewEntry> out;
    for (const auto& [id, share] : shares_) {
        auto grant = share.grants.find(user);
        if (grant != share.grants.end()) {
            out.push_back(ViewEntry{id, share.name, grant->second});
        }
    }
    return out;
}

bool ServerState::shareExists(uint64_t view_id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return shares_.count(view_id) != 0;
}

std::optional<Item> ServerState::item(uint64_t view_id, const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto share = shares_.find(view_id);
    if (share == shares_.end()) {
        return std::nullopt;
    }
    auto it = share->second.items.find(path);
    if (it == share->second.items.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::vector<std::pair<std::string, Item>> ServerState::children(uint64_t view_id,
                                                                const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::pair<std::string, Item>> out;
    auto share = shares_.find(view_id);
    if (share == shares_.end()) {
        return out;
    }
    const std::string prefix = path.empty() ? "" : path + "/";
    for (auto it = share->second.items.lower_bound(prefix); it != share->second.items.end(); ++it) {
        if (it->first.compare(0, prefix.size(), prefix) != 0) {
            break;
        }
        const std::string rest = it->first.substr(prefix.size());
        if (!rest.empty() && rest.find('/') == std::string::npos) {
            out.emplace_back(rest, it->second);
        }
    }
    return out;
}

std::string ServerState::contentBase(uint64_t view_id, bool in_share) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto share = shares_.find(view_id);
    if (!in_share || share == shares_.end()) {
        return root_;
    }
    return root_ + "/shares/" + share->second.name;
}

uint32_t ServerState::remove(uint64_t view_id, const std::string& path, uint64_t sync_id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto share = shares_.find(view_id);
    if (share == shares_.end()) {
        return SPROTO_ERR_INVALID_VIEW_ID;
    }
    if (path.empty()) {
        return SPROTO_ERR_VIEW_INVALID_PATH; // the share's top folder stays
    }
    auto& items = share->second.items;
    auto it = items.find(path);
    if (it == items.end()) {
        return SPROTO_ERR_REMOVE_NOFILE;
    }
    // The item and what lies below it: the newest sync id among them.
    const std::string prefix = path + "/";
    uint64_t newest = it->second.versions.back().sync_id;
    auto below = items.lower_bound(prefix);
    auto end = below;
    while (end != items.end() && end->first.compare(0, prefix.size(), prefix) == 0) {
        newest = std::max(newest, end->second.versions.back().sync_id);
        ++end;
    }
    if (sync_id != 0 && newest > sync_id) {
        return SPROTO_ERR_REMOVE_MODIFIED;
    }
    const int share_fd = ::open((root_ + "/shares/" + share->second.name).c_str(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const size_t slash = path.rfind('/');
    const std::string parent = slash == std::string::npos ? "" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const int parent_fd = share_fd < 0 ? -1 : openRelDir(share_fd, parent);
    const bool gone = parent_fd >= 0 && removeTreeAt(parent_fd, name);
    if (parent_fd >= 0) {
        ::close(parent_fd);
    }
    if (share_fd >= 0) {
        ::close(share_fd);
    }
    if (!gone) {
        return SPROTO_ERR_INTERNAL;
    }
    items.erase(below, end);
    items.erase(path);
    ++share->second.next_sync_id; // the removal is a change of its own
    return 0;
}

uint64_t ServerState::maxSyncId(uint64_t view_id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto share = shares_.find(view_id);
    return share == shares_.end() ? 0 : share->second.next_sync_id - 1;
}

uint64_t ServerState::maxIdAt(uint64_t view_id, const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto share = shares_.find(view_id);
    if (share == shares_.end()) {
        return 0;
    }
    const auto& items = share->second.items;
    auto it = items.find(path);
    if (it == items.end()) {
        return 0;
    }
    uint64_t newest = it->second.versions.back().sync_id;
    const std::string prefix = path.empty() ? "" : path + "/";
    for (auto below = items.lower_bound(prefix);
         below != items.end() && below->first.compare(0, prefix.size(), prefix) == 0; ++below) {
        newest = std::max(newest, below->second.versions.back().sync_id);
    }
    return newest;
}
