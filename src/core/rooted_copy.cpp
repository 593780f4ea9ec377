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

std::mutex g_inFlightLock;
// A multiset: a name drawn twice (the second finding the first's file) leaves the first listed.
std::multiset<std::string>& inFlight() {
    static std::multiset<std::string> names;
    return names;
}

// Keeps a copy's name on the in-flight list for as long as it lives.
class InFlight {
public:
    explicit InFlight(std::string name) : m_name(std::move(name)) {
        std::lock_guard<std::mutex> lock(g_inFlightLock);
        inFlight().insert(m_name);
    }
    ~InFlight() {
        std::lock_guard<std::mutex> lock(g_inFlightLock);
        inFlight().erase(inFlight().find(m_name));
    }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

private:
    std::string m_name;
};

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
    std::lock_guard<std::mutex> lock(g_inFlightLock);
    return inFlight().count(name) != 0;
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
                    const std::function<int()>& before_rename) {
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
    // Listed before it exists and until it is gone: a walk that finds a copy not listed may
    // take it for one a killed run left, and remove it.
    std::unique_ptr<InFlight> listed;
    for (int attempt = 0; attempt < kNameAttempts && out.get() < 0; ++attempt) {
        const std::string name =
            std::string(kPartFilePrefix) + TmpNameGen::getInstance().getTmpName().str();
        part = folder + "/" + name;
        listed = std::make_unique<InFlight>(name);
        const int fd = RootedOpen(root, ustring(part), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) {
            out.reset(fd);
        } else if (fd != -EEXIST) {
            return fd;
        }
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
    if (rc == 0 && before_rename)
        rc = before_rename();
    if (rc == 0)
        rc = RootedRename(root, ustring(part), to, replace);
    if (rc != 0)
        (void)RootedRemove(root, ustring(part)); // the caller reports rc; a leftover is ours
    return rc;
}
