/*
 * Keeps the shares, sessions and transfer tokens in memory under mutex_ and carries out the
 * matching changes in the state folder. load() must come first: it merges the configuration, the
 * saved state and what the disk shows. From then on a change takes the share's next sync id, is
 * appended to that share's change list, wakes pulls that wait and marks the state unsaved, which
 * the saving thread turns into a file write. An upload is judged twice by the same rules, once in
 * planUpload and again in commitUpload under the lock that also places the file. Methods ending in
 * Locked, and recordVersion, expect mutex_ to be held, and save_mutex_ is taken before mutex_
 * where both are needed.
 */
#include "server_state.h"

#include "saved_state.h"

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
#include <map>
#include <memory>
#include <set>
#include <system_error>
#include <thread>

namespace {

// Opens a folder below dir_fd without following a link at the last step.
int openDirAt(int dir_fd, const std::string& name) {
    return ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Opens the folder rel ("a/b") below base_fd one component at a time, never through a link;
// with make, each missing component is made (0700) on the way. A descriptor, or -1.
int openRelDir(int base_fd, const std::string& rel, bool make = false) {
    // The loop closes each descriptor as it steps down, so it works on a duplicate and base_fd
    // stays the caller's. An empty rel skips the loop and returns that duplicate, which the caller
    // closes like any other result.
    int fd = ::dup(base_fd);
    size_t start = 0;
    while (fd >= 0 && start < rel.size()) {
        // For "a/b" the first pass finds the slash at 1 and takes "a", then start is 2. The second
        // finds none, takes "b" up to the size 3, and start becomes 4, which ends the loop.
        size_t slash = rel.find('/', start);
        if (slash == std::string::npos) {
            slash = rel.size();
        }
        const std::string part = rel.substr(start, slash - start);
        // EEXIST is accepted here because the open that follows decides whether what exists is a
        // real folder; a file or a link of that name fails there.
        if (make && ::mkdirat(fd, part.c_str(), 0700) != 0 && errno != EEXIST) {
            ::close(fd);
            return -1;
        }
        // The next folder is opened relative to the current one, so the current descriptor may be
        // closed only afterwards. A failed open leaves -1 in fd, which ends the loop and is the
        // result.
        const int next = openDirAt(fd, part);
        ::close(fd);
        fd = next;
        start = slash + 1;
    }
    return fd;
}

// The names in a folder, sorted, without "." and "..".
std::vector<std::string> listNames(int dir_fd) {
    std::vector<std::string> names;
    // closedir also closes the descriptor the stream was made from, so the stream gets a
    // duplicate. The duplicate shares its read position with dir_fd: a second listing through the
    // same descriptor would start at the end, so open the folder anew for each listing.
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
    // readdir gives no fixed order. Sorting makes indexFolder hand out sync ids in the same order
    // for the same tree.
    std::sort(names.begin(), names.end());
    return names;
}

// Deletes name below dir_fd and, for a folder, everything in it; links are removed, never
// followed. true when it is gone.
bool removeTreeAt(int dir_fd, const std::string& name) {
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW looks at a link itself, so a link to a folder takes the unlink branch
    // below and its target is left alone. A name that is already missing counts as success.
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
        // The recursive call stands left of && so that it runs for each child even after one has
        // failed; as much as possible is deleted while ok remembers the failure.
        ok = removeTreeAt(sub, child) && ok;
    }
    ::close(sub);
    return ok && (::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT);
}

// The share's top folder has the path "", so its children become "b" and not "/b", which is the
// form the item keys have.
std::string joinRel(const std::string& a, const std::string& b) {
    return a.empty() ? b : a + "/" + b;
}

// A file version as the disk shows it.
ItemVersion versionOfStat(const struct stat& st, const std::string& hash) {
    // ino and ctime_ns are kept so that reindexLocked can recognise an untouched file without
    // hashing it. The time is cut to whole seconds in 32 bits, and the execute bit is the owner's
    // alone.
    ItemVersion v;
    v.size = static_cast<uint64_t>(st.st_size);
    v.mtime = static_cast<uint32_t>(st.st_mtime);
    v.hash = hash;
    v.exec_bit = (st.st_mode & S_IXUSR) != 0 ? 1 : 0;
    v.ino = static_cast<uint64_t>(st.st_ino);
    v.ctime_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return v;
}

// A folder or regular file of a share as the disk shows it now.
struct DiskEntry {
    bool is_dir = false;
    struct stat st {};
};

// Every folder and regular file below dir_fd, by relative path; links are not followed.
void walkDisk(int dir_fd, const std::string& rel, std::map<std::string, DiskEntry>& out) {
    // The map's order puts a folder before what lies in it ("a" before "a/b"), and reindexLocked
    // relies on that to record parents first. An entry that vanishes between the listing and the
    // stat is left out.
    for (const std::string& name : listNames(dir_fd)) {
        DiskEntry e;
        if (::fstatat(dir_fd, name.c_str(), &e.st, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        const std::string child = joinRel(rel, name);
        if (S_ISDIR(e.st.st_mode)) {
            e.is_dir = true;
            out[child] = e;
            const int sub = openDirAt(dir_fd, name);
            if (sub >= 0) {
                walkDisk(sub, child, out);
                ::close(sub);
            }
        } else if (S_ISREG(e.st.st_mode)) {
            out[child] = e;
        }
    }
}

// The largest numeric name in a folder plus one (1 for none).
unsigned long nextVersionNumber(int dir_fd) {
    unsigned long next = 1;
    for (const std::string& v : listNames(dir_fd)) {
        // The names arrive in text order, so each is compared as a number: "1", "10", "2" take
        // next from 1 to 2, then to 11, and 2 changes nothing. A name such as "3x" is ignored
        // because the conversion stops before its end.
        char* end = nullptr;
        const unsigned long n = std::strtoul(v.c_str(), &end, 10);
        if (end != v.c_str() && *end == '\0' && n >= next) {
            next = n + 1;
        }
    }
    return next;
}

// "a/b/c" gives "a/b" and "a" gives "". The loops that climb towards the top folder stop at that
// empty result.
std::string parentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// Two lowercase digits for each byte, the high half first, so 0x0f becomes "0f" and 16 bytes
// become 32 characters.
std::string HexOf(const unsigned char* bytes, size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0xF];
    }
    return out;
}

// Reads the file in blocks of 64 KiB, so its size does not matter for memory. An empty result
// means that the file could not be opened or read to its end; a file of zero bytes still gives a
// digest of 32 digits.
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
        // A read broken off by a signal has lost nothing and is simply repeated. Any other
        // negative result drops the digest, since a hash over half a file would pass for that of
        // another content.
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
    return HexOf(digest, sizeof(digest));
}

// Turns a client's path into the key form of Share::items: no leading slash, and "" for the top
// folder. "/a/b" and "a/b" both give "a/b". Parts such as "." and ".." are refused and not
// resolved, so a result names nothing above the share.
std::optional<std::string> ServerState::NormalizePath(const std::string& raw) {
    // The system calls read a path up to its first NUL, so a name holding one would mean one thing
    // as an item key and another on the disk.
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
    // The test is <= so that a trailing slash is noticed: after "a" in "/a/" start is 3, equal to
    // the size, and one more pass reads an empty part and refuses the path. Without a trailing
    // slash start ends one past the size.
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

// The accounts are set before any session, since a session is kept only for a user that exists.
// mutex_ is held throughout because the indexing methods called here expect it. On false the state
// is only partly filled and why says what failed.
bool ServerState::load(const ServerConfig& config, std::string& why) {
    std::lock_guard<std::mutex> lock(mutex_);
    root_ = config.root;
    accounts_ = config.accounts;
    for (const auto& [session, user] : config.sessions) {
        if (accounts_.count(user) != 0) {
            sessions_[session] = user;
        }
    }
    // Payloads of an earlier run and the bytes its tokens held belong to tokens no client can
    // name any more.
    const int root_fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root_fd < 0) {
        why = "cannot open " + root_ + ": " + std::strerror(errno);
        return false;
    }
    download_faults_ = config.download_faults;
    for (const char* folder : {"incoming", "uploads", "downloads"}) {
        // Each folder is emptied by removing and remaking it, so here an existing folder is a
        // failure, unlike in makeShareFolder. The folders "versions" and "deltas" are not in this
        // list and last from run to run.
        if (!removeTreeAt(root_fd, folder) || ::mkdirat(root_fd, folder, 0700) != 0) {
            why = "cannot prepare " + root_ + "/" + folder + ": " + std::strerror(errno);
            ::close(root_fd);
            return false;
        }
    }
    ::close(root_fd);
    SavedState saved;
    bool have_saved = false;
    if (config.forget_state) {
        // The file may be absent, on a first start for instance, so ENOENT is no error. Any other
        // failure stops the start, because the old state would otherwise come back on a later one.
        if (::unlink(savedStatePath().c_str()) != 0 && errno != ENOENT) {
            why = "cannot forget " + savedStatePath() + ": " + std::strerror(errno);
            return false;
        }
    } else {
        std::string unread;
        // A negative result is reported and the start goes on without the saved state; zero goes
        // on silently; only a positive one lets the saved sessions and indexes be used.
        const int rc = ReadSavedState(savedStatePath(), saved, unread);
        if (rc < 0) {
            std::fprintf(stderr, "kexhold-lite: saved state not used, every share indexed "
                                 "afresh: %s\n",
                         unread.c_str());
        }
        have_saved = rc > 0;
    }
    if (have_saved) {
        // Sessions of accounts that are gone stay gone; --session ones win.
        for (const auto& [session, user] : saved.sessions) {
            if (accounts_.count(user) != 0 && sessions_.count(session) == 0) {
                sessions_[session] = user;
            }
        }
    }
    for (const auto& [id, sc] : config.shares) {
        Share share;
        share.name = sc.name;
        share.view_name = sc.view_name.value_or(sc.name);
        share.grants = sc.grants;
        auto kept = have_saved ? saved.shares.find(id) : saved.shares.end();
        // The folder name must match as well as the view id. If the configuration now gives the id
        // to another folder, the old index describes other files, and the share is indexed from
        // nothing.
        if (kept != saved.shares.end() && kept->second.name == sc.name) {
            share.items = std::move(kept->second.items);
            share.changes = std::move(kept->second.changes);
            share.next_sync_id = kept->second.next_sync_id;
            if (!saved.clean) {
                // The last changes before an abrupt stop may be missing from the file: numbers
                // start far above any they could have taken.
                share.next_sync_id += kUncleanSyncIdSkip;
            }
            uint64_t before = 0;
            if (!makeShareFolder(share, why)) {
                return false;
            }
            // Comparing the saved items with the disk turns what changed in the folder while the
            // server was down into ordinary change records, so clients learn of it by their usual
            // pull.
            if (reindexLocked(share, before) != 0) {
                why = "cannot index " + root_ + "/shares/" + share.name + " again";
                return false;
            }
        } else if (!indexShare(share, why)) {
            return false;
        }
        shares_[id] = std::move(share);
    }
    // Written now, without the clean mark: a stop that writes nothing more must not leave a
    // file that claims to hold every change.
    SavedState state;
    snapshotLocked(false, state);
    if (!WriteSavedState(savedStatePath(), FormatSavedState(state), why)) {
        return false;
    }
    return true;
}

std::string ServerState::savedStatePath() const { return root_ + "/" + kSavedStateFile; }

// The flag is set under mutex_ and read in the saving thread's wait condition, so a change made
// while that thread is busy writing is not lost although nobody hears the notification.
void ServerState::markChangedLocked() {
    unsaved_ = true;
    unsaved_changed_.notify_all();
}

// Copies everything, so that saveNow can format and write the file after releasing mutex_. Grants
// and displayed share names are left out because load() takes them from the configuration each
// time.
void ServerState::snapshotLocked(bool clean, SavedState& out) const {
    out.clean = clean;
    out.sessions = sessions_;
    out.shares.clear();
    for (const auto& [id, share] : shares_) {
        SavedShare& s = out.shares[id];
        s.name = share.name;
        s.next_sync_id = share.next_sync_id;
        s.items = share.items;
        s.changes = share.changes;
    }
}

bool ServerState::startSaving() {
    try {
        // The thread is detached, uses this and loops without an end, so the ServerState must live
        // as long as the process.
        std::thread([this] { saveAfterChanges(); }).detach();
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "kexhold-lite: no thread to save the state: %s\n", e.what());
        return false;
    }
    return true;
}

void ServerState::saveAfterChanges() {
    for (;;) {
        {
            // The lock ends with this block, before the sleep, so requests can go on changing the
            // state during the gap. unsaved_ stays set meanwhile and is cleared by saveNow.
            std::unique_lock<std::mutex> lock(mutex_);
            unsaved_changed_.wait(lock, [this] { return unsaved_; });
        }
        // Changes come in bursts (a folder of files uploaded): one write for each burst.
        std::this_thread::sleep_for(kSaveGap);
        (void)saveNow(); // a failure is said there and tried again after the next gap
    }
}

bool ServerState::saveNow() {
    // Held across snapshot and write, so that two saves cannot cross and leave the older snapshot
    // in the file. It is taken before mutex_, as in saveForStop; the reverse order could deadlock.
    std::lock_guard<std::mutex> saving(save_mutex_);
    SavedState state;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        snapshotLocked(false, state);
        // Cleared in the same locked block as the snapshot. A change that arrives during the write
        // sets it again and so gets a write of its own.
        unsaved_ = false;
    }
    std::string why;
    if (!WriteSavedState(savedStatePath(), FormatSavedState(state), why)) {
        std::fprintf(stderr, "kexhold-lite: state not saved: %s\n", why.c_str());
        std::lock_guard<std::mutex> lock(mutex_);
        // Setting the flag again makes the saving thread's next wait return at once, and its gap
        // then spaces the attempts.
        unsaved_ = true;
        return false;
    }
    return true;
}

// Neither mutex is unlocked on either return, so any method that needs mutex_ blocks for good
// afterwards. Call it only as the last step before the process ends. The clean mark it writes is
// what lets load() continue the sync ids without a jump.
bool ServerState::saveForStop() {
    save_mutex_.lock();
    mutex_.lock();
    // Both stay taken: no change may come after what the file says.
    SavedState state;
    snapshotLocked(true, state);
    std::string why;
    if (!WriteSavedState(savedStatePath(), FormatSavedState(state), why)) {
        std::fprintf(stderr, "kexhold-lite: state not saved at the stop: %s\n", why.c_str());
        return false;
    }
    return true;
}

bool ServerState::makeShareFolder(const Share& share, std::string& why) {
    // A share named in the configuration but not yet on disk starts empty.
    for (const std::string& folder : {root_ + "/shares", root_ + "/shares/" + share.name}) {
        // mkdir makes one level at a time, so "shares" comes before the share's own folder.
        // Whether an existing name is really a folder shows when it is opened later.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            why = "cannot create " + folder + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

// Builds the index of a share from the disk alone, used when no saved index fits. The folder must
// be made first, since the open below fails for a missing one.
bool ServerState::indexShare(Share& share, std::string& why) {
    if (!makeShareFolder(share, why)) {
        return false;
    }
    const std::string folder = root_ + "/shares/" + share.name;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        why = "cannot open " + folder + ": " + std::strerror(errno);
        return false;
    }
    // The top folder is an item with the key "". It gets a version like the others because the
    // lookups read versions.back() without a check: an item in the map must have at least one
    // version.
    Item top;
    top.is_dir = true;
    ItemVersion top_version;
    top_version.sync_id = share.next_sync_id++; // the top folder itself is never a change
    top.versions.push_back(top_version);
    share.items[""] = top;
    indexFolder(share, fd, "");
    ::close(fd);
    return true;
}

// Records a folder before its contents, so a client that follows the changes in order meets the
// folder first. With the next id at 5, "a" takes 5 and "a/b" takes 6.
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
            ItemVersion v;
            v.mtime = static_cast<uint32_t>(st.st_mtime);
            v.content = child;
            // recordVersion writes the new sync id into v, so it has to run before v is copied
            // into the item.
            recordVersion(share, child, true, v);
            item.versions.push_back(v);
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

// Numbers the earlier versions before the current file, so that ids rise with age and
// versions.back() is the current one. Each earlier version gets a change record of its own.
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
        // The pairs sort by number first, so "2" comes before "10", which the text order of
        // listNames has the other way round.
        std::sort(numbered.begin(), numbered.end());
        for (const auto& [n, name_v] : numbered) {
            struct stat st {};
            if (::fstatat(vfd, name_v.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                continue;
            }
            ItemVersion v = versionOfStat(st, Md4HexOfFile(vfd, name_v));
            // This path is relative to the state folder, while that of a current version is
            // relative to the share's folder. in_share tells the two apart, and contentBase
            // returns the folder that goes with it.
            v.in_share = false;
            v.content = "versions/" + share.name + "/" + rel + "/" + name_v;
            recordVersion(share, rel, false, v);
            item.versions.push_back(v);
        }
        ::close(vfd);
    }
    struct stat st {};
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return;
    }
    ItemVersion v = versionOfStat(st, Md4HexOfFile(dir_fd, name));
    v.content = rel;
    recordVersion(share, rel, false, v);
    item.versions.push_back(v);
    share.items[rel] = std::move(item);
}

uint32_t ServerState::login(const std::string& user, const std::string& password,
                            std::string& session) {
    // passwordMatches locks mutex_ itself and a std::mutex cannot be locked twice by one thread,
    // so the check has to come before the lock below.
    if (!passwordMatches(user, password)) {
        return SPROTO_ERR_USER_PASSWD;
    }
    unsigned char bytes[16];
    // RAND_bytes returns 1 for success. The buffer must not be used otherwise, so no session is
    // made and the caller gets an internal error.
    if (RAND_bytes(bytes, sizeof(bytes)) != 1) {
        return SPROTO_ERR_INTERNAL;
    }
    session = HexOf(bytes, sizeof(bytes));
    std::lock_guard<std::mutex> lock(mutex_);
    sessions_[session] = user;
    markChangedLocked();
    return 0;
}

// Returns a random token of 32 digits bound to user, or an empty string when no random bytes could
// be had. Tokens are not part of the saved state, so they end with the process.
std::string ServerState::issueResumeToken(const std::string& user) {
    // Enough for every transfer a test leaves pending; a client cannot grow the map for ever.
    constexpr size_t kMaxResumeTokens = 4096;
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof(bytes)) != 1) {
        return std::string();
    }
    const std::string token = HexOf(bytes, sizeof(bytes));
    std::lock_guard<std::mutex> lock(mutex_);
    // At 4096 tokens the oldest is dropped with its files and its download record before the new
    // one is added, so the count stays at that bound. A file that cannot be deleted is reported
    // but does not stop the new token.
    if (resume_order_.size() >= kMaxResumeTokens) {
        // What a forgotten token held or sent can never be resumed.
        for (const char* folder : {"/uploads/", "/downloads/"}) {
            const std::string held = root_ + folder + resume_order_.front();
            if (::unlink(held.c_str()) != 0 && errno != ENOENT) {
                std::fprintf(stderr, "kexhold-lite: cannot delete %s: %s\n", held.c_str(),
                             std::strerror(errno));
            }
        }
        resume_tokens_.erase(resume_order_.front());
        downloads_.erase(resume_order_.front());
        // The order list loses its entry last, because the deletions above read the token from its
        // front.
        resume_order_.erase(resume_order_.begin());
    }
    resume_tokens_[token] = user;
    resume_order_.push_back(token);
    return token;
}

bool ServerState::resumeTokenOf(const std::string& token, const std::string& user) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = resume_tokens_.find(token);
    // A token of another user gets the same answer as an unknown one.
    return it != resume_tokens_.end() && it->second == user;
}

std::optional<std::string> ServerState::sessionUser(const std::string& session) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sessions_.find(session);
    // An empty session is refused even if the map should hold an empty key, so a request without a
    // session cannot match one.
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
    // The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both
    // sides. It does not stop at the first difference, so its duration does not tell how much of a
    // guess was right.
    return expected.size() == password.size() &&
           CRYPTO_memcmp(expected.data(), password.data(), expected.size()) == 0;
}

// An unknown share and a user without a grant both give an empty text. A grant that says "denied"
// is returned as that text, so a caller has to test for both.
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
            out.push_back(ViewEntry{id, share.view_name, grant->second});
        }
    }
    return out;
}

bool ServerState::shareExists(uint64_t view_id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return shares_.count(view_id) != 0;
}

std::vector<uint64_t> ServerState::shareIds() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<uint64_t> ids;
    for (const auto& [view_id, share] : shares_) {
        ids.push_back(view_id);
    }
    return ids;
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
    // The item is returned as a copy, so it stays valid after the lock is released, though the
    // share may have moved on by then.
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
    // Keys with a common prefix lie together in the map. For the path "a" the prefix is "a/":
    // "a/b" leaves "b" and is a child, "a/b/c" leaves "b/c" and is passed over. For the top folder
    // the scan starts at its own key "", whose empty rest is skipped.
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

// Checks first, then deletes on the disk, then updates the index and records one removal for the
// whole tree. If the disk step fails, the index keeps the item and no change is announced.
uint32_t ServerState::remove(uint64_t view_id, const std::string& path, uint64_t sync_id,
                             uint64_t max_id) {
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
    // max_id, when given, covers the whole tree, while sync_id is only the item's own. With a
    // folder at 7 and a child at 12, sync_id 7 alone is refused because 12 is newer; max_id 12
    // lets it pass. With both 0 the check is skipped.
    const uint64_t known = max_id != 0 ? max_id : sync_id;
    if (known != 0 && newest > known) {
        return SPROTO_ERR_REMOVE_MODIFIED;
    }
    // Copied now because the removal record needs it after the item has been erased.
    const bool is_dir = it->second.is_dir;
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
    // The earlier versions go with the item, so a later item of that name starts its own history.
    const int root_fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int vparent_fd =
        root_fd < 0 ? -1 : openRelDir(root_fd, joinRel("versions/" + share->second.name, parent));
    // The item itself is already gone from the disk at this point, so leftover earlier versions
    // are only reported and the removal still succeeds.
    if (vparent_fd >= 0 && !removeTreeAt(vparent_fd, name)) {
        std::fprintf(stderr, "kexhold-lite: earlier versions of %s not deleted: %s\n", path.c_str(),
                     std::strerror(errno));
    }
    for (int fd : {vparent_fd, root_fd}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // The children form one run of keys starting with "path/", but the item need not stand next to
    // them: "a-b" sorts between "a" and "a/b". So the run and the item are erased separately.
    items.erase(below, end);
    items.erase(path);
    // The removal is a change of its own.
    ChangeRecord record;
    record.sync_id = share->second.next_sync_id++;
    record.path = path;
    record.is_dir = is_dir;
    record.is_removed = true;
    share->second.changes.push_back(record);
    changed_.notify_all();
    markChangedLocked();
    return 0;
}

uint64_t ServerState::maxSyncId(uint64_t view_id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto share = shares_.find(view_id);
    // next_sync_id is the number not yet given out, so the newest is one less. That can be the top
    // folder's id, which has no change record.
    return share == shares_.end() ? 0 : share->second.next_sync_id - 1;
}

uint64_t ServerState::maxIdAt(uint64_t view_id, const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto share = shares_.find(view_id);
    return share == shares_.end() ? 0 : maxIdLocked(share->second, path);
}

// Takes the next sync id, writes it into version and appends the matching change record. Appending
// in the order of the ids keeps the list ascending, which changesAfter needs for its binary
// search. The caller still has to store the version in the item.
void ServerState::recordVersion(Share& share, const std::string& path, bool is_dir,
                                ItemVersion& version) {
    version.sync_id = share.next_sync_id++;
    ChangeRecord record;
    record.sync_id = version.sync_id;
    record.path = path;
    record.is_dir = is_dir;
    record.size = version.size;
    record.hash = version.hash;
    record.mtime = version.mtime;
    record.exec_bit = version.exec_bit;
    share.changes.push_back(std::move(record));
    changed_.notify_all();
    markChangedLocked();
}

// The newest current version of an item and of all below it, the figure remove() compares with
// max_id. For the top folder the prefix is empty, so the scan covers the whole share.
uint64_t ServerState::maxIdLocked(const Share& share, const std::string& path) const {
    auto it = share.items.find(path);
    if (it == share.items.end()) {
        return 0;
    }
    uint64_t newest = it->second.versions.back().sync_id;
    const std::string prefix = path.empty() ? "" : path + "/";
    for (auto below = share.items.lower_bound(prefix);
         below != share.items.end() && below->first.compare(0, prefix.size(), prefix) == 0;
         ++below) {
        newest = std::max(newest, below->second.versions.back().sync_id);
    }
    return newest;
}

// The answers, in order:
//   a parent that is a file                                   0x6002 (the path cannot exist)
//   no item: sync_id 0 stores it; any other sync_id           0x9001 (the base is gone)
//            a file referring to content it does not send     0x9003
//   a folder where a file is, or a file where a folder is     0x6002
//   a folder onto a folder                                    the current ids (nothing changes)
//   a file, sync_id the current version:
//     referred content whose hash is not the current one      0x9003
//     the same content, time and execute bit                  the current ids
//     anything else                                           a new version
//   a file, any other sync_id (0, older, unknown):
//     the current content and execute bit (a repeated upload
//     after a lost reply, or a download placed but never
//     recorded, is not a conflict)                            the current ids
//     sync_id 0 (a new item over another's content)           0x6002
//     otherwise (changed on the server since)                 0x9002
UploadPlan ServerState::judgeLocked(const Share& share, const UploadIntent& intent) const {
    UploadPlan plan;
    // For "a/b/c" this looks at "a/b" and then "a". An ancestor that is not indexed is no
    // obstacle, since makeParentsLocked creates it when the upload is stored.
    for (std::string up = parentOf(intent.path); !up.empty(); up = parentOf(up)) {
        auto parent = share.items.find(up);
        if (parent != share.items.end() && !parent->second.is_dir) {
            plan.code = kErrPathConflict;
            return plan;
        }
    }
    auto it = share.items.find(intent.path);
    if (it == share.items.end()) {
        if (intent.sync_id != 0) {
            plan.code = SPROTO_ERR_UPLOAD_NOBASE;
        } else if (!intent.is_dir && intent.content_refer) {
            plan.code = kErrUploadBadContent;
        } else {
            plan.verdict = UploadPlan::kStore;
        }
        return plan;
    }
    const Item& item = it->second;
    const ItemVersion& cur = item.versions.back();
    if (item.is_dir != intent.is_dir) {
        plan.code = kErrPathConflict;
        return plan;
    }
    // From here on the plan carries the current ids even if the upload is refused below, so the
    // caller can tell which version stands in the way.
    plan.sync_id = cur.sync_id;
    plan.max_id = maxIdLocked(share, intent.path);
    if (item.is_dir) {
        plan.verdict = UploadPlan::kCurrent;
        return plan;
    }
    if (intent.sync_id == cur.sync_id) {
        plan.base = cur;
        if (intent.content_refer && intent.hash != cur.hash) {
            plan.code = kErrUploadBadContent;
            return plan;
        }
        // A time or execute bit the client did not send counts as unchanged, so sending the
        // current content without them creates no new version.
        const bool same = intent.hash == cur.hash && intent.size == cur.size &&
                          intent.mtime.value_or(cur.mtime) == cur.mtime &&
                          intent.exec_bit.value_or(cur.exec_bit) == cur.exec_bit;
        plan.verdict = same ? UploadPlan::kCurrent : UploadPlan::kStore;
        return plan;
    }
    // The time is left out of this comparison, unlike above. If the current version is 9 and an
    // upload based on 7 brings the same bytes, the answer is version 9 and no conflict.
    if (intent.hash == cur.hash && intent.size == cur.size &&
        intent.exec_bit.value_or(cur.exec_bit) == cur.exec_bit) {
        plan.verdict = UploadPlan::kCurrent;
    } else {
        plan.code = intent.sync_id == 0 ? uint32_t{kErrPathConflict}
                                        : uint32_t{SPROTO_ERR_UPLOAD_BASE_CHANGED};
    }
    return plan;
}

// The answer holds only for the moment, as the lock is released on return. commitUpload therefore
// judges again before it stores anything.
UploadPlan ServerState::planUpload(uint64_t view_id, const UploadIntent& intent) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto share = shares_.find(view_id);
    if (share == shares_.end()) {
        UploadPlan plan;
        plan.code = SPROTO_ERR_INVALID_VIEW_ID;
        return plan;
    }
    return judgeLocked(share->second, intent);
}

// Opens the folder that will hold path and makes missing ones on the way. The caller closes the
// result; for a path directly in the share it is a duplicate of share_fd. Folders made before a
// later step fails stay on the disk and in the index alike.
int ServerState::makeParentsLocked(Share& share, int share_fd, const std::string& path) {
    int fd = ::dup(share_fd);
    std::string rel;
    const std::string parent = parentOf(path);
    size_t start = 0;
    while (fd >= 0 && start < parent.size()) {
        size_t slash = parent.find('/', start);
        if (slash == std::string::npos) {
            slash = parent.size();
        }
        const std::string part = parent.substr(start, slash - start);
        rel = joinRel(rel, part);
        const bool known = share.items.count(rel) != 0;
        if (!known && ::mkdirat(fd, part.c_str(), 0700) != 0 && errno != EEXIST) {
            ::close(fd);
            return -1;
        }
        const int next = openDirAt(fd, part); // a link or a file here fails: nothing follows it
        ::close(fd);
        fd = next;
        // A folder enters the index only once it has been opened as a real folder. One that was on
        // the disk but not yet indexed is recorded here too, so the new item never lacks an
        // indexed parent.
        if (fd >= 0 && !known) {
            Item folder;
            folder.is_dir = true;
            ItemVersion v;
            v.mtime = static_cast<uint32_t>(::time(nullptr));
            v.content = rel;
            recordVersion(share, rel, true, v);
            folder.versions.push_back(v);
            share.items[rel] = folder;
        }
        start = slash + 1;
    }
    return fd;
}

UploadPlan ServerState::commitUpload(uint64_t view_id, const UploadIntent& intent,
                                     const std::string& staged, const std::string& delta,
                                     uint64_t delta_base, bool* delta_kept) {
    if (delta_kept != nullptr) {
        *delta_kept = false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    UploadPlan plan;
    auto found = shares_.find(view_id);
    if (found == shares_.end()) {
        plan.code = SPROTO_ERR_INVALID_VIEW_ID;
        return plan;
    }
    Share& share = found->second;
    plan = judgeLocked(share, intent);
    // Refused and already current uploads both end here, before the disk is touched; the staged
    // file stays where it is.
    if (plan.verdict != UploadPlan::kStore) {
        return plan; // another upload came first
    }
    // The plan is set to an internal error for the whole disk part, so each early return below
    // reports a failure. Only the end of the method turns it into success.
    plan.verdict = UploadPlan::kRefuse;
    plan.code = SPROTO_ERR_INTERNAL;
    const int share_fd = ::open((root_ + "/shares/" + share.name).c_str(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int parent_fd = share_fd < 0 ? -1 : makeParentsLocked(share, share_fd, intent.path);
    if (share_fd >= 0) {
        ::close(share_fd);
    }
    if (parent_fd < 0) {
        std::fprintf(stderr, "kexhold-lite: no folder for %s: %s\n", intent.path.c_str(),
                     std::strerror(errno));
        return plan;
    }
    const std::string name = baseNameOf(intent.path);
    const uint32_t now = static_cast<uint32_t>(::time(nullptr));
    auto it = share.items.find(intent.path);
    // cur points into the item's version list. The push_back further down may move that list, so
    // cur must not be used after it.
    const ItemVersion* cur = it == share.items.end() ? nullptr : &it->second.versions.back();
    ItemVersion v;
    v.mtime = intent.mtime.value_or(cur != nullptr ? cur->mtime : now);
    v.exec_bit = intent.exec_bit.value_or(cur != nullptr ? cur->exec_bit : 0) != 0 ? 1 : 0;
    v.content = intent.path;
    const timespec times[2] = {{static_cast<time_t>(v.mtime), 0},
                               {static_cast<time_t>(v.mtime), 0}};
    bool ok = false;
    if (intent.is_dir) {
        struct stat st {};
        // An existing name is accepted only if it turns out to be a real folder; the stat without
        // following links catches a file or a link put there meanwhile.
        ok = (::mkdirat(parent_fd, name.c_str(), 0700) == 0 || errno == EEXIST) &&
             ::fstatat(parent_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
             S_ISDIR(st.st_mode) &&
             ::utimensat(parent_fd, name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
    } else {
        const int in_fd = ::open(incomingDir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // Only the last part of staged is used, looked up in the incoming folder without following
        // a link, so the file has to lie directly in that folder.
        const std::string staged_name = baseNameOf(staged);
        const int staged_fd =
            in_fd < 0 ? -1
                      : ::openat(in_fd, staged_name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        // Mode and time are set before the rename, so the file never appears in the share with the
        // wrong ones. Its bytes are not checked here: size and hash are taken over from the intent
        // below.
        ok = staged_fd >= 0 && ::fchmod(staged_fd, v.exec_bit != 0 ? 0700 : 0600) == 0 &&
             ::futimens(staged_fd, times) == 0;
        if (staged_fd >= 0) {
            ::close(staged_fd);
        }
        // The current bytes become the newest earlier version before the new ones take their
        // place, so no version is ever without its bytes.
        int vfd = -1;
        std::string kept;
        if (ok && cur != nullptr && cur->in_share) {
            const int root_fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            const std::string vrel = "versions/" + share.name + "/" + intent.path;
            vfd = root_fd < 0 ? -1 : openRelDir(root_fd, vrel, true);
            if (root_fd >= 0) {
                ::close(root_fd);
            }
            kept = vfd < 0 ? std::string() : std::to_string(nextVersionNumber(vfd));
            // If the versions folder holds 1 and 2, the current file moves to 3, and its version
            // record then points to versions/<share>/<path>/3 with in_share off. Record and file
            // change together, so the old version can still be found.
            ok = vfd >= 0 && ::renameat(parent_fd, name.c_str(), vfd, kept.c_str()) == 0;
            if (ok) {
                ItemVersion& old = it->second.versions.back();
                old.in_share = false;
                old.content = vrel + "/" + kept;
            }
        }
        if (ok && ::renameat(in_fd, staged_name.c_str(), parent_fd, name.c_str()) != 0) {
            ok = false;
            std::fprintf(stderr, "kexhold-lite: cannot place %s: %s\n", intent.path.c_str(),
                         std::strerror(errno));
            // Undoes the move so that the current version is back in the share. If that fails too,
            // the record still points into the versions folder, where the bytes really are.
            if (vfd >= 0 && ::renameat(vfd, kept.c_str(), parent_fd, name.c_str()) == 0) {
                ItemVersion& old = it->second.versions.back();
                old.in_share = true;
                old.content = intent.path;
            }
        }
        if (vfd >= 0) {
            ::close(vfd);
        }
        if (in_fd >= 0) {
            ::close(in_fd);
        }
        v.size = intent.size;
        v.hash = intent.hash;
    }
    ::close(parent_fd);
    if (!ok) {
        std::fprintf(stderr, "kexhold-lite: upload of %s not stored: %s\n", intent.path.c_str(),
                     std::strerror(errno));
        return plan;
    }
    // The index changes only after the disk steps have succeeded, so a client is never told of a
    // version whose file was not placed.
    recordVersion(share, intent.path, intent.is_dir, v);
    Item& item = share.items[intent.path];
    item.is_dir = intent.is_dir;
    item.versions.push_back(v);
    // Still under the lock: a pull woken by the new version waits for it, so the download that
    // follows finds the delta instead of making one anew from both versions.
    if (!delta.empty() && delta_base != 0) {
        // A delta that cannot be kept does not undo the upload; the file is stored and delta_kept
        // merely says so.
        const bool kept = keepDeltaLocked(delta, keptDeltaPath(view_id, delta_base, v.sync_id));
        if (delta_kept != nullptr) {
            *delta_kept = kept;
        }
    }
    plan.verdict = UploadPlan::kStore;
    plan.code = 0;
    plan.sync_id = v.sync_id;
    plan.max_id = maxIdLocked(share, intent.path);
    return plan;
}

// Moves the delta to its kept name by a rename. RENAME_NOREPLACE makes the call fail if that name
// is taken, and the delta then stays where it was and the result is false.
bool ServerState::keepDeltaLocked(const std::string& delta, const std::string& kept) {
    const std::string folder = root_ + "/deltas";
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "kexhold-lite: delta not kept: cannot make %s: %s\n", folder.c_str(),
                     std::strerror(errno));
        return false;
    }
    // Both lie in the state folder: one file system. A kept delta is never replaced.
    if (::renameat2(AT_FDCWD, delta.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) != 0) {
        std::fprintf(stderr, "kexhold-lite: delta not kept as %s: %s\n", kept.c_str(),
                     std::strerror(errno));
        return false;
    }
    return true;
}

uint64_t ServerState::fileIdOf(uint64_t view_id, const std::string& hash) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto share = shares_.find(view_id);
    if (share == shares_.end() || hash.empty()) {
        return 0;
    }
    for (const auto& [path, item] : share->second.items) {
        for (const ItemVersion& v : item.versions) {
            // A version whose content is empty has lost its bytes to an overwrite in place, so it
            // is passed over. Among several matches the first by path wins, and within one file
            // the oldest.
            if (!item.is_dir && v.hash == hash && !v.content.empty()) {
                return v.sync_id;
            }
        }
    }
    return 0;
}

std::optional<ItemVersion> ServerState::fileVersion(uint64_t view_id, uint64_t sync_id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto share = shares_.find(view_id);
    if (share == shares_.end()) {
        return std::nullopt;
    }
    for (const auto& [path, item] : share->second.items) {
        for (const ItemVersion& v : item.versions) {
            // Unlike fileIdOf this does not look at content, so a version found here may have no
            // bytes left; test content before opening it.
            if (!item.is_dir && v.sync_id == sync_id) {
                return v;
            }
        }
    }
    return std::nullopt;
}

std::vector<ChangeRecord> ServerState::changesAfter(uint64_t view_id, uint64_t after,
                                                    size_t most) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<ChangeRecord> out;
    auto share = shares_.find(view_id);
    if (share == shares_.end()) {
        return out;
    }
    const std::vector<ChangeRecord>& all = share->second.changes;
    // Finds the first record newer than after. With the ids 2, 3, 5, 8, after 3 and most 1 this is
    // 5, two records remain, and only 5 is returned. An after at or beyond the last id gives an
    // empty list.
    auto first =
        std::upper_bound(all.begin(), all.end(), after,
                         [](uint64_t id, const ChangeRecord& r) { return id < r.sync_id; });
    const size_t count = std::min(most, static_cast<size_t>(all.end() - first));
    out.assign(first, first + static_cast<std::ptrdiff_t>(count));
    return out;
}

std::optional<DownloadTransfer> ServerState::downloadOf(const std::string& token) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = downloads_.find(token);
    if (it == downloads_.end()) {
        return std::nullopt;
    }
    return it->second;
}

void ServerState::rememberDownload(const std::string& token, const DownloadTransfer& transfer) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A token forgotten meanwhile keeps nothing: its delta goes too.
    const bool known = resume_tokens_.count(token) != 0;
    // A transfer that sends the whole file has no use for a delta, so one left from an earlier
    // request of the same token is deleted. Mostly there is none, hence ENOENT is silent.
    if (!transfer.is_delta || !known) {
        const std::string kept = root_ + "/downloads/" + token;
        if (::unlink(kept.c_str()) != 0 && errno != ENOENT) {
            std::fprintf(stderr, "kexhold-lite: cannot delete %s: %s\n", kept.c_str(),
                         std::strerror(errno));
        }
    }
    if (known) {
        downloads_[token] = transfer;
    }
}

bool ServerState::takeDownloadFault(const std::string& kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = download_faults_.find(kind);
    if (it == download_faults_.end() || it->second == 0) {
        return false;
    }
    // Test and count-down happen under one lock, so two replies at the same time cannot both take
    // the last one. A count of 2 gives true twice and false from then on.
    --it->second;
    return true;
}

int ServerState::holdPulls(uint64_t seconds) {
    // The minimum is taken in 64 bits before the cast, so a huge request cannot overflow the int.
    // The value actually used is returned.
    const int held = static_cast<int>(std::min<uint64_t>(seconds, kMaxPullHoldSeconds));
    {
        std::lock_guard<std::mutex> lock(hold_mutex_);
        pulls_held_until_ = std::chrono::steady_clock::now() + std::chrono::seconds(held);
    }
    // Each call replaces the hold before it. Waking the waiters makes them read the new end, so
    // holdPulls(0) releases them at once.
    hold_changed_.notify_all();
    return held;
}

void ServerState::waitForChangeAfter(uint64_t view_id, uint64_t after, int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::unique_lock<std::mutex> lock(mutex_);
    // A change in any share wakes this wait, so the condition looks up the share and its last
    // record anew each time. Nothing is returned: after a change and after a timeout alike the
    // caller has to ask for the changes again. With seconds at 0 it checks once and goes on.
    changed_.wait_until(lock, until, [&] {
        auto share = shares_.find(view_id);
        // The change list, not the newest id: the top folder takes an id but is no change.
        return share == shares_.end() ||
               (!share->second.changes.empty() && share->second.changes.back().sync_id > after);
    });
}

bool ServerState::toldNothingNew(const std::string& waiter) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return told_nothing_new_.count(waiter) != 0;
}

void ServerState::tellNothingNew(const std::string& waiter) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Clearing the whole set bounds it without keeping an order. A waiter dropped this way merely
    // counts as not yet told.
    if (told_nothing_new_.size() >= kMaxWaiters) {
        told_nothing_new_.clear();
    }
    told_nothing_new_.insert(waiter);
}

void ServerState::waitWhilePullsHeld() {
    std::unique_lock<std::mutex> lock(hold_mutex_);
    // The end of the hold is read again after each wake-up, so a hold that was extended, shortened
    // or lifted meanwhile takes effect, and a spurious wake-up does no harm.
    while (std::chrono::steady_clock::now() < pulls_held_until_) {
        hold_changed_.wait_until(lock, pulls_held_until_);
    }
}

// Deletes the versions folder of path and, for a folder, the histories of everything below it.
// Only the disk is touched. If no earlier version was ever kept, the parent folder may not exist,
// and nothing is done.
void ServerState::dropVersionsLocked(const Share& share, const std::string& path) {
    const int root_fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int vparent_fd =
        root_fd < 0 ? -1 : openRelDir(root_fd, joinRel("versions/" + share.name, parentOf(path)));
    if (vparent_fd >= 0 && !removeTreeAt(vparent_fd, baseNameOf(path))) {
        std::fprintf(stderr, "kexhold-lite: earlier versions of %s not deleted: %s\n", path.c_str(),
                     std::strerror(errno));
    }
    for (int fd : {vparent_fd, root_fd}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

uint32_t ServerState::reindex(uint64_t view_id, uint64_t& before) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = shares_.find(view_id);
    if (found == shares_.end()) {
        return SPROTO_ERR_INVALID_VIEW_ID;
    }
    return reindexLocked(found->second, before);
}

uint32_t ServerState::reindexLocked(Share& share, uint64_t& before) {
    // The newest id before this pass. Whatever the pass finds gets higher ids, so changesAfter
    // with this value lists just that and later changes.
    before = share.next_sync_id - 1;
    const std::string folder = root_ + "/shares/" + share.name;
    const int share_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Returning here matters: an empty disk map would make every item look vanished, and the code
    // below would record removals for the whole share.
    if (share_fd < 0) {
        std::fprintf(stderr, "kexhold-lite: cannot index %s again: %s\n", folder.c_str(),
                     std::strerror(errno));
        return SPROTO_ERR_INTERNAL;
    }
    std::map<std::string, DiskEntry> disk;
    walkDisk(share_fd, "", disk);

    // Vanished items, and items of another kind now: one removal record for the topmost.
    std::vector<std::string> gone;
    for (const auto& [path, item] : share.items) {
        if (path.empty()) {
            continue;
        }
        auto now = disk.find(path);
        // A file that became a folder, or the reverse, counts as gone. The second pass then adds
        // it as a new item with a history of its own.
        if (now == disk.end() || now->second.is_dir != item.is_dir) {
            gone.push_back(path);
        }
    }
    // The loop below erases items as it goes, so whether an ancestor is gone is looked up in this
    // set and not in share.items. If "a", "a/b" and "a/b/c" are gone, only "a" gets a record,
    // though all three are erased.
    const std::set<std::string> gone_set(gone.begin(), gone.end());
    for (const std::string& path : gone) {
        bool below_gone = false;
        for (std::string up = parentOf(path); !up.empty() && !below_gone; up = parentOf(up)) {
            below_gone = gone_set.count(up) != 0;
        }
        if (!below_gone) {
            ChangeRecord record;
            record.sync_id = share.next_sync_id++;
            record.path = path;
            // Read before the erase below; afterwards operator[] would insert an empty item under
            // this path.
            record.is_dir = share.items[path].is_dir;
            record.is_removed = true;
            share.changes.push_back(record);
            changed_.notify_all();
            markChangedLocked();
            dropVersionsLocked(share, path);
        }
        share.items.erase(path);
    }

    // New and changed items, parents before their children.
    for (const auto& [path, entry] : disk) {
        auto it = share.items.find(path);
        const int parent_fd = openRelDir(share_fd, parentOf(path));
        if (parent_fd < 0) {
            continue; // changed again while this ran: the next re-index sees it
        }
        const std::string name = baseNameOf(path);
        if (entry.is_dir) {
            if (it == share.items.end()) {
                Item item;
                item.is_dir = true;
                ItemVersion v;
                v.mtime = static_cast<uint32_t>(entry.st.st_mtime);
                v.content = path;
                recordVersion(share, path, true, v);
                item.versions.push_back(v);
                share.items[path] = item;
            }
            ::close(parent_fd);
            continue;
        }
        ItemVersion now = versionOfStat(entry.st, std::string());
        now.content = path;
        ItemVersion* cur = it == share.items.end() ? nullptr : &it->second.versions.back();
        // Writing to a file or changing its mode moves its ctime, and setting the mtime back does
        // not hide that. If inode, ctime and size are all as last seen, the file is not read,
        // which keeps repeated passes cheap.
        if (cur != nullptr && cur->in_share && cur->ino == now.ino &&
            cur->ctime_ns == now.ctime_ns && cur->size == now.size) {
            ::close(parent_fd);
            continue; // untouched since it was last seen
        }
        now.hash = Md4HexOfFile(parent_fd, name);
        ::close(parent_fd);
        // An item that is already known keeps its last version, and the next pass tries the file
        // again.
        if (now.hash.empty()) {
            std::fprintf(stderr, "kexhold-lite: cannot hash %s\n", path.c_str());
            continue;
        }
        // The content is the same but the quick test failed, for instance after a rewrite with
        // equal bytes or for a version commitUpload stored without noting inode and ctime. Only
        // the two marks are refreshed; no sync id is used and no client hears of it. A different
        // time or execute bit does make a new version.
        if (cur != nullptr && cur->in_share && cur->hash == now.hash && cur->size == now.size &&
            cur->mtime == now.mtime && cur->exec_bit == now.exec_bit) {
            cur->ino = now.ino; // the same version, rewritten or moved back
            cur->ctime_ns = now.ctime_ns;
            continue;
        }
        if (cur != nullptr && cur->in_share) {
            // An edit in the share's folder leaves no copy in the versions folder. The empty
            // content marks the old version as one whose bytes are gone, while its id and hash
            // stay in the history.
            cur->content.clear(); // its bytes were overwritten in place
        }
        recordVersion(share, path, false, now);
        Item& item = share.items[path];
        item.is_dir = false;
        item.versions.push_back(now);
    }
    ::close(share_fd);
    return 0;
}
