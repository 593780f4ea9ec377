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
#include <vector>

namespace {

// Bytes moved per read and write.
constexpr size_t kCopyChunk = 1u << 20;
// Random names tried before giving up on a folder full of them.
constexpr int kNameAttempts = 8;

std::mutex g_inFlightLock;
std::set<std::string>& inFlight() {
    static std::set<std::string> names;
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
        inFlight().erase(m_name);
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

int RootedPlaceCopy(const ustring& root, int from_fd, const ustring& to, bool replace) {
    struct stat st {};
    if (::fstat(from_fd, &st) != 0)
        return -errno;
    if (!S_ISREG(st.st_mode))
        return -EINVAL;
    const std::string& text = to.str();
    const size_t slash = text.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : text.substr(0, slash);

    std::string name;
    std::string part;
    UniqueFd out;
    for (int attempt = 0; attempt < kNameAttempts && out.get() < 0; ++attempt) {
        name = std::string(kPartFilePrefix) + TmpNameGen::getInstance().getTmpName().str();
        part = folder + "/" + name;
        const int fd = RootedOpen(root, ustring(part), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) {
            out.reset(fd);
        } else if (fd != -EEXIST) {
            return fd;
        }
    }
    if (out.get() < 0)
        return -EEXIST;
    InFlight listed(name);

    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    int rc = copyAll(from_fd, out.get());
    if (rc == 0 &&
        (::fchmod(out.get(), st.st_mode & 07777) != 0 || ::futimens(out.get(), times) != 0)) {
        rc = -errno;
    }
    if (rc == 0 && g_fileOpSyscalls.fsync(out.get()) != 0)
        rc = -errno;
    if (rc == 0)
        rc = RootedRename(root, ustring(part), to, replace);
    if (rc != 0)
        (void)RootedRemove(root, ustring(part)); // the caller reports rc; a leftover is ours
    return rc;
}
