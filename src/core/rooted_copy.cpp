// The copy is written through the file operations' seam (write, fsync), so tests can watch its
// order: every byte written, the copy synced, then renamed. Its descriptor stays open until
// after the rename, so the close a watcher reports names the file in place, not the copy.
#include "core/rooted_copy.h"

#include "core/file_op_syscalls.h"
#include "core/rooted_path.h"
#include "core/tmp_name_gen.h"
#include "core/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

namespace {

// Bytes moved per read and write.
constexpr size_t kCopyChunk = 1u << 20;
// Random names tried before giving up on a folder full of them.
constexpr int kNameAttempts = 8;

// Copies that ended and are still taken for this process's own: the change detector reads
// what happened to a copy after the fact, a while after it was placed (a detector that falls
// this far behind reads a copy's leftover record as a person's file that is gone already).
constexpr size_t kEndedKept = 4096;

std::mutex g_copiesLock;
// Guarded by g_copiesLock. A multiset: a name drawn twice (the second finding the first's
// file) leaves the first listed.
std::multiset<std::string>& inFlight() {
    static std::multiset<std::string> names;
    return names;
}
// The last copies that ended, oldest first, and the same names for look-ups.
std::deque<std::string>& endedOrder() {
    static std::deque<std::string> names;
    return names;
}
std::multiset<std::string>& ended() {
    static std::multiset<std::string> names;
    return names;
}

void noteEndedLocked(const std::string& name) {
    endedOrder().push_back(name);
    ended().insert(name);
    if (endedOrder().size() > kEndedKept) {
        ended().erase(ended().find(endedOrder().front()));
        endedOrder().pop_front();
    }
}

// Keeps a copy's name on the in-flight list for as long as it lives, then among those ended.
class InFlight {
public:
    explicit InFlight(std::string name) : m_name(std::move(name)) {
        std::lock_guard<std::mutex> lock(g_copiesLock);
        inFlight().insert(m_name);
    }
    ~InFlight() {
        std::lock_guard<std::mutex> lock(g_copiesLock);
        inFlight().erase(inFlight().find(m_name));
        noteEndedLocked(m_name);
    }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

private:
    std::string m_name;
};

// Forgets the record of a copy that is gone (placed or removed); a failure is logged by the
// records and leaves a record naming nothing, which no walk acts on.
void forgetRecord(CopyRecords* records, const std::string& part) {
    if (records != nullptr) {
        (void)records->forgetCopy(ustring(part));
    }
}

// Every byte of in (from offset 0) appended to out. 0 or -errno.
int copyAll(int in, int out) {
    std::vector<char> buf(kCopyChunk);
    off_t at = 0;
    for (;;) {
        const ssize_t got = ::pread(in, buf.data(), buf.size(), at);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -errno;
        }
        if (got == 0)
            return 0;
        at += got;
        size_t done = 0;
        while (done < static_cast<size_t>(got)) {
            const ssize_t put =
                g_fileOpSyscalls.write(out, buf.data() + done, static_cast<size_t>(got) - done);
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0)
                return -errno;
            if (put == 0)
                return -ENOSPC; // no progress: taken as a full file system
            done += static_cast<size_t>(put);
        }
    }
}

} // namespace

bool IsPartFileInFlight(const std::string& name) {
    std::lock_guard<std::mutex> lock(g_copiesLock);
    return inFlight().count(name) != 0;
}

bool IsOwnCopyName(std::string_view name) {
    if (!IsPartFileName(name)) {
        return false;
    }
    const std::string key(name);
    std::lock_guard<std::mutex> lock(g_copiesLock);
    return inFlight().count(key) != 0 || ended().count(key) != 0;
}

void NoteLeftCopyRemoved(const std::string& name) {
    std::lock_guard<std::mutex> lock(g_copiesLock);
    noteEndedLocked(name);
}

bool IsPartFileName(std::string_view name) {
    constexpr std::string_view prefix(kPartFilePrefix);
    constexpr size_t kRandomSymbols = 8; // TmpNameGen's names
    if (name.size() != prefix.size() + kRandomSymbols || name.substr(0, prefix.size()) != prefix) {
        return false;
    }
    for (const char c : name.substr(prefix.size())) {
        const bool symbol = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                            (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
        if (!symbol) {
            return false;
        }
    }
    return true;
}

int RootedPlaceCopy(const ustring& root, int from_fd, const ustring& to, bool replace,
                    CopyRecords* records, const std::function<int()>& before_rename) {
    struct stat st {};
    if (::fstat(from_fd, &st) != 0)
        return -errno;
    if (!S_ISREG(st.st_mode))
        return -EINVAL;
    const std::string& text = to.str();
    const size_t slash = text.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : text.substr(0, slash);

    std::string part;
    UniqueFd out;
    // Listed before it exists and until it is gone: a walk that finds a recorded copy not
    // listed takes it for one a killed run left, and removes it.
    std::unique_ptr<InFlight> listed;
    for (int attempt = 0; attempt < kNameAttempts && out.get() < 0; ++attempt) {
        const std::string name =
            std::string(kPartFilePrefix) + TmpNameGen::getInstance().getTmpName().str();
        part = folder + "/" + name;
        listed = std::make_unique<InFlight>(name);
        // Recorded before it exists: a kill at any point after the create leaves a copy that
        // its record names.
        if (records != nullptr && records->noteCopy(ustring(part)) != 0)
            return -EIO;
        const int fd = RootedOpen(root, ustring(part), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) {
            out.reset(fd);
            continue;
        }
        // Not created: whatever is there (a file of the person's by that name) is not ours.
        forgetRecord(records, part);
        if (fd != -EEXIST)
            return fd;
    }
    if (out.get() < 0)
        return -EEXIST;

    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    int rc = copyAll(from_fd, out.get());
    if (rc == 0 &&
        (::fchmod(out.get(), st.st_mode & 07777) != 0 || ::futimens(out.get(), times) != 0)) {
        rc = -errno;
    }
    if (rc == 0 && g_fileOpSyscalls.fsync(out.get()) != 0)
        rc = -errno;
    // Closed under its part name: closed after the rename, the kernel would report the write at
    // the new name, where it reads as the person's edit.
    out.reset();
    if (rc == 0 && before_rename)
        rc = before_rename();
    if (rc == 0)
        rc = RootedRename(root, ustring(part), to, replace);
    if (rc == 0) {
        forgetRecord(records, part);
        return 0;
    }
    // The caller reports rc. A copy that could not be removed stays recorded: a later walk
    // removes it.
    if (RootedRemove(root, ustring(part)) == 0)
        forgetRecord(records, part);
    return rc;
}
