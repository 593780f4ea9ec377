// rdiff runs as a child of its own: fork, then in the child only descriptor moves,
// resource limits and execv (nothing that could take a lock another thread holds). Its result
// goes to a file opened here, which the file-size limit bounds, so a delta that would rebuild
// more than the upload's declared size is stopped by the kernel rather than trusted.
#include "upload_content.h"

#include "server_state.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// How long and how much CPU one patch may take; uploads in tests patch in well under a second.
constexpr int kPatchSeconds = 300;
// Lower than the wall-clock limit, so a child that computes without pause is ended by the kernel
// at 240 s and reported as killed by a signal, while one that only waits meets the 300 s of
// kPatchSeconds.
constexpr rlim_t kPatchCpuSeconds = 240;
// Diagnostics of the patch program kept for the log.
constexpr size_t kPatchErrorBytes = 2048;
// The patch program's input and output buffers: 1 MiB moves a large file in a few hundred reads
// and writes instead of 32 KiB ones (256 MiB: about 0.30 s instead of 0.35 s here).
const std::string kPatchBufferBytes = "1048576";
// Descriptors handed to the child are first moved at or above this, clear of 0 to 3.
constexpr int kHighFd = 10;

// Taken by HeldBytes, AppendHeld, TakeHeld and DropHeld, so the size check and the write of one
// append cannot mix with another request's append or take. It is not recursive: none of the four
// may call another while holding it.
std::mutex g_held_lock;

// "in-" and 24 hex digits from 12 random bytes (0xA7 adds "a7"), or empty when OpenSSL gives no
// random bytes. With its 27 characters the name cannot pass IsTokenName.
std::string freshName() {
    unsigned char bytes[12];
    if (RAND_bytes(bytes, sizeof(bytes)) != 1) {
        return std::string();
    }
    static const char kDigits[] = "0123456789abcdef";
    std::string name = "in-";
    for (unsigned char b : bytes) {
        name += kDigits[b >> 4];
        name += kDigits[b & 0xF];
    }
    return name;
}

// A new file in folder, open for writing. The path with fd set, or empty with why.
std::string makeFile(const std::string& folder, int& fd, std::string& why) {
    // Only a name clash is worth another try with a fresh name; an error such as a missing folder
    // would come back each time, so it ends the loop at once.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::string name = freshName();
        // fd is not touched on this path, which is why callers set it to -1 beforehand.
        if (name.empty()) {
            why = "no random bytes for a name";
            return std::string();
        }
        const std::string path = folder + "/" + name;
        // O_EXCL makes an existing name fail, a symbolic link included, so no file already there
        // is opened or overwritten.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            return path;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    why = "cannot create a file in " + folder + ": " + std::strerror(errno);
    return std::string();
}

// Copies up to limit bytes of src from src_off to dst at dst_off. false with why.
bool copyBytes(int src, uint64_t src_off, int dst, uint64_t dst_off, uint64_t limit,
               std::string& why) {
    // Both ways of copying work with these offsets and leave the descriptors' own file positions
    // alone, so a change from one way to the other resumes at the right byte.
    loff_t in = static_cast<loff_t>(src_off);
    loff_t out = static_cast<loff_t>(dst_off);
    uint64_t left = limit;
    bool plain = false;
    std::vector<char> buf;
    while (left > 0) {
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(left, 1u << 30));
        ssize_t n = -1;
        if (!plain) {
            n = ::copy_file_range(src, &in, dst, &out, chunk, 0);
            if (n < 0 &&
                (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                // A refused copy_file_range has moved no offset and left is unchanged, so the
                // pread loop takes over at the same place. The switch holds for the rest of this
                // copy.
                plain = true;
                continue;
            }
        } else {
            buf.resize(1 << 20);
            n = ::pread(src, buf.data(), std::min(chunk, buf.size()), in);
            if (n > 0) {
                // pwrite may take less than it is given. The block is finished before in and out
                // advance, because out + done counts from the start of the block.
                ssize_t done = 0;
                while (done < n) {
                    const ssize_t w =
                        ::pwrite(dst, buf.data() + done, static_cast<size_t>(n - done), out + done);
                    if (w < 0 && errno == EINTR) {
                        continue;
                    }
                    if (w <= 0) {
                        why = std::string("write: ") + std::strerror(errno);
                        return false;
                    }
                    done += w;
                }
                in += n;
                // Only this branch advances the offsets by hand; copy_file_range has already moved
                // them by n itself.
                out += n;
            }
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            why = std::string("copy: ") + std::strerror(errno);
            return false;
        }
        if (n == 0) {
            break; // the source is shorter: what it has was copied
        }
        left -= static_cast<uint64_t>(n);
    }
    // Also true when the source ended early, so a caller that needs an exact length has to check
    // the size. After false, dst keeps whatever had been written.
    return true;
}

// Moves fd to a close-on-exec descriptor at or above kHighFd (the original is closed).
int moveHigh(int fd) {
    // Passing a failed descriptor through lets a call such as open be wrapped directly. The
    // original is closed even when the duplication fails, so the caller has nothing left to close.
    if (fd < 0) {
        return -1;
    }
    const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, kHighFd);
    ::close(fd);
    return high;
}

} // namespace

// The file guarded so far is deleted before the other path is taken over. The self-assignment test
// keeps a guard from deleting its own file.
StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
    if (this != &other) {
        if (!m_path.empty()) {
            ::unlink(m_path.c_str());
        }
        m_path = std::move(other.m_path);
        // A moved-from string has no promised value; without the clear, both guards could delete
        // the same file.
        other.m_path.clear();
    }
    return *this;
}

StagedFile::~StagedFile() {
    // A file already gone is no error: it may have been renamed away while the guard still held
    // its old path.
    if (!m_path.empty() && ::unlink(m_path.c_str()) != 0 && errno != ENOENT) {
        std::fprintf(stderr, "kexhold-lite: cannot delete %s: %s\n", m_path.c_str(),
                     std::strerror(errno));
    }
}

StagedFile MakeStagedFile(const std::string& folder, std::string& why) {
    int fd = -1;
    const std::string path = makeFile(folder, fd, why);
    if (fd >= 0) {
        ::close(fd);
    }
    // The class has no move constructor, so this must return an unnamed temporary, which C++17
    // builds directly in the caller. A named local would not compile.
    return StagedFile(path);
}

bool CopyIntoStaged(int src_fd, const std::string& folder, StagedFile& out, std::string& why) {
    int fd = -1;
    // The new file exists before the assignment deletes the one out guarded until now. From here
    // out owns the new file, so a copy that fails halfway is cleaned up by the guard.
    out = StagedFile(makeFile(folder, fd, why));
    if (out.empty()) {
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(src_fd, &st) == 0;
    if (!ok) {
        why = std::string("fstat: ") + std::strerror(errno);
    }
    // The size read above bounds the copy: bytes appended to the source after the fstat are left
    // out.
    ok = ok && copyBytes(src_fd, 0, fd, 0, static_cast<uint64_t>(st.st_size), why);
    ::close(fd);
    return ok;
}

// Prepares descriptors, arguments and limits, forks, drains the child's standard error through a
// pipe, then reaps the child and turns its status into a result or a reason. fd3 and out_fd stay
// open and belong to the caller throughout.
bool RunRdiff(const std::string& rdiff, const std::vector<std::string>& args, int fd3, int out_fd,
              uint64_t max_out, std::string& why) {
    int pipe_fds[2] = {-1, -1};
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        why = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    const int err_read = pipe_fds[0];
    // The child fills 0 to 3 one after the other, so a source lying in that range could be
    // overwritten before its turn: an out_fd of 0 would be lost to the first dup2. moveHigh closes
    // the original, while the caller's descriptors below are only duplicated.
    const int err_write = moveHigh(pipe_fds[1]);
    const int fd3_high = fd3 < 0 ? -1 : ::fcntl(fd3, F_DUPFD_CLOEXEC, kHighFd);
    const int out_high = ::fcntl(out_fd, F_DUPFD_CLOEXEC, kHighFd);
    const int null_fd = moveHigh(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    // Everything the child needs is made before the fork.
    std::vector<std::string> all = {rdiff};
    all.insert(all.end(), args.begin(), args.end());
    // These pointers lead into the strings of all, which must not change until execv. Building the
    // list here keeps allocation, and so the allocator's lock, out of the child.
    std::vector<char*> argv;
    for (std::string& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    // Soft and hard limits are equal, so an unprivileged child cannot raise them again. With
    // max_out 1000, a write starting at offset 1000 brings SIGXFSZ, which is recognised further
    // down.
    const rlimit fsize{static_cast<rlim_t>(max_out), static_cast<rlim_t>(max_out)};
    const rlimit cpu{kPatchCpuSeconds, kPatchCpuSeconds};
    const rlimit core{0, 0};
    const std::string verb = args.empty() ? std::string("rdiff") : "rdiff " + args[0];

    pid_t pid = -1;
    // If any needed descriptor is missing, pid stays -1 and the failure takes the same path as a
    // failed fork.
    if (err_write >= 0 && (fd3 < 0 || fd3_high >= 0) && out_high >= 0 && null_fd >= 0) {
        pid = ::fork();
    }
    if (pid == 0) {
        // dup2 clears close-on-exec on 0 to 3, so just these survive execv out of the descriptors
        // made here. A failed setup exits 126 and a failed execv 127; _exit skips the parent's
        // exit handlers and buffered output.
        if (::dup2(null_fd, 0) < 0 || ::dup2(out_high, 1) < 0 || ::dup2(err_write, 2) < 0 ||
            (fd3_high >= 0 && ::dup2(fd3_high, 3) < 0) || ::setrlimit(RLIMIT_FSIZE, &fsize) != 0 ||
            ::setrlimit(RLIMIT_CPU, &cpu) != 0 || ::setrlimit(RLIMIT_CORE, &core) != 0) {
            ::_exit(126);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // Saved at once, since the closes below may change errno before the message is built.
    const int fork_errno = errno;
    // The parent has to give up its write end before reading: while it held one, the pipe would
    // not report its end after the child exits.
    for (int fd : {err_write, fd3_high, out_high, null_fd}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    if (pid < 0) {
        why = std::string("cannot start ") + rdiff + ": " + std::strerror(fork_errno);
        ::close(err_read);
        return false;
    }

    // Its diagnostics, until it closes them or the time is up.
    std::string diag;
    // The steady clock keeps the limit right when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kPatchSeconds);
    bool timed_out = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        pollfd p{err_read, POLLIN, 0};
        // Waiting at most a second at a time keeps the value within int; a quiet second only leads
        // back to the deadline test.
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            if (ready < 0) {
                break;
            }
            continue;
        }
        char buf[512];
        const ssize_t n = ::read(err_read, buf, sizeof(buf));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        // Reading goes on after the kept part is full, or the child would block on a full pipe.
        // With 2000 bytes kept and 512 read, 48 are added and the rest is dropped.
        if (diag.size() < kPatchErrorBytes) {
            diag.append(buf, std::min(static_cast<size_t>(n), kPatchErrorBytes - diag.size()));
        }
    }
    ::close(err_read);
    if (timed_out) {
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child that exits 0 just as the deadline passes still counts as failed.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && !timed_out) {
        return true;
    }
    std::replace(diag.begin(), diag.end(), '\n', ' ');
    // Tested first because our own SIGKILL would otherwise be reported as an unexplained signal 9.
    if (timed_out) {
        why = verb + " took longer than " + std::to_string(kPatchSeconds) + " s";
    } else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) {
        // PatchIntoStaged searches for "would write more than" in this text; change both together.
        why = verb + " would write more than " + std::to_string(max_out) + " bytes";
    } else if (WIFSIGNALED(status)) {
        why = verb + " killed by signal " + std::to_string(WTERMSIG(status));
    } else {
        why = verb + " exited " + std::to_string(WEXITSTATUS(status)) + ": " + diag;
    }
    return false;
}

bool PatchIntoStaged(const std::string& rdiff, int basis_fd, const std::string& delta,
                     const std::string& folder, uint64_t max_out, StagedFile& out,
                     std::optional<KnownContent>& known, std::string& why) {
    // Cleared first so that no failure can leave the hash of an earlier file with the caller.
    known.reset();
    int out_fd = -1;
    out = StagedFile(makeFile(folder, out_fd, why));
    if (out.empty()) {
        return false;
    }
    ContentFollower follower;
    // Started before the child runs, so the file is followed from its first byte.
    follower.start(out.path());
    // The basis is named through /proc/self/fd/3, which resolves inside the child to the
    // descriptor RunRdiff put there. The final "-" sends the result to standard output, which is
    // out_fd.
    const bool ok = RunRdiff(
        rdiff,
        {"patch", "-I", kPatchBufferBytes, "-O", kPatchBufferBytes, "/proc/self/fd/3", delta, "-"},
        basis_fd, out_fd, max_out, why);
    ::close(out_fd);
    if (ok) {
        known = follower.finish(); // the program has exited: its output is complete
    }
    if (!ok && why.find("would write more than") != std::string::npos) {
        why = "the delta rebuilds more than the declared " + std::to_string(max_out) + " bytes";
    }
    return ok;
}

bool CopyRangeIntoStaged(int src_fd, uint64_t offset, uint64_t length, const std::string& folder,
                         StagedFile& out, std::string& why) {
    int fd = -1;
    out = StagedFile(makeFile(folder, fd, why));
    if (out.empty()) {
        return false;
    }
    // A short source is no failure: 100 bytes asked at offset 950 of a 1000-byte file give 50
    // bytes and true.
    const bool ok = copyBytes(src_fd, offset, fd, 0, length, why);
    ::close(fd);
    return ok;
}

bool ContentMatches(const std::string& path, uint64_t size, const std::string& hash,
                    const std::optional<KnownContent>& known) {
    struct stat st {};
    // The cheap tests come first, so a wrong size costs no read. lstat does not follow a link, so
    // a link fails the regular-file test.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_size) != size) {
        return false;
    }
    // The hash taken during writing counts only if it describes the file as it is now; otherwise
    // the file is read again.
    if (known && known->describes(st)) {
        return HexOf(known->md4, sizeof known->md4) == hash;
    }
    return Md4HexOfFile(AT_FDCWD, path) == hash;
}

// Exactly 32 lowercase hex digits. Without "/" or "." a token cannot lead out of the uploads
// folder, so the held-bytes functions check this before using a path.
bool IsTokenName(const std::string& token) {
    return token.size() == 32 && std::all_of(token.begin(), token.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

uint64_t HeldBytes(const std::string& uploads_dir, const std::string& token, bool& exists) {
    std::lock_guard<std::mutex> lock(g_held_lock);
    struct stat st {};
    // exists tells an empty held file (0, true) from no file (0, false); a malformed token gives
    // the latter without touching the disk.
    exists = IsTokenName(token) && ::lstat((uploads_dir + "/" + token).c_str(), &st) == 0 &&
             S_ISREG(st.st_mode);
    return exists ? static_cast<uint64_t>(st.st_size) : 0;
}

bool AppendHeld(const std::string& uploads_dir, const std::string& token,
                const std::string& payload, uint64_t keep, uint64_t max_bytes, std::string& why) {
    if (!IsTokenName(token)) {
        why = "not a token";
        return false;
    }
    std::lock_guard<std::mutex> lock(g_held_lock);
    const std::string held = uploads_dir + "/" + token;
    const int src = ::open(payload.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat src_st {};
    if (src < 0 || ::fstat(src, &src_st) != 0) {
        why = "cannot open the payload " + payload + ": " + std::strerror(errno);
        if (src >= 0) {
            ::close(src);
        }
        return false;
    }
    // keep is cut to the payload's size: 500 asked of a 300-byte payload means 300.
    keep = std::min<uint64_t>(keep, static_cast<uint64_t>(src_st.st_size));
    // Checked before the rename, which takes over the whole payload without looking at the limit
    // again.
    if (keep > max_bytes) {
        ::close(src);
        why = "the upload would hold more than " + std::to_string(max_bytes) + " bytes";
        return false;
    }
    // A whole first payload becomes the held file itself: a large upload is not copied.
    if (keep == static_cast<uint64_t>(src_st.st_size) &&
        ::renameat2(AT_FDCWD, payload.c_str(), AT_FDCWD, held.c_str(), RENAME_NOREPLACE) == 0) {
        ::close(src);
        // The payload's old path is gone now. A StagedFile still guarding it finds nothing to
        // delete and stays quiet about it.
        return true;
    }
    // Reached when only part of the payload counts, when the token already holds bytes
    // (RENAME_NOREPLACE refuses), or when the rename failed otherwise. There is no O_TRUNC, so the
    // held bytes stay.
    const int dst = ::open(held.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat dst_st {};
    bool ok = dst >= 0 && ::fstat(dst, &dst_st) == 0;
    if (!ok) {
        why = "cannot open " + held + ": " + std::strerror(errno);
    }
    const uint64_t have = ok ? static_cast<uint64_t>(dst_st.st_size) : 0;
    // Subtracting instead of adding avoids overflow, and the first test keeps the subtraction from
    // wrapping. With max_bytes 1000 and keep 300, 700 held bytes pass and 701 are refused.
    if (ok && (keep > max_bytes || have > max_bytes - keep)) {
        why = "the upload would hold more than " + std::to_string(max_bytes) + " bytes";
        ok = false;
    }
    ok = ok && copyBytes(src, 0, dst, have, keep, why);
    ::close(src);
    if (dst >= 0) {
        ::close(dst);
    }
    return ok;
}

bool TakeHeld(const std::string& uploads_dir, const std::string& token, const std::string& folder,
              StagedFile& out, std::string& why) {
    if (!IsTokenName(token)) {
        why = "not a token";
        return false;
    }
    std::lock_guard<std::mutex> lock(g_held_lock);
    const std::string name = freshName();
    if (name.empty()) {
        why = "no random bytes for a name";
        return false;
    }
    const std::string target = folder + "/" + name;
    // Both folders lie in the state folder: one file system.
    if (::renameat2(AT_FDCWD, (uploads_dir + "/" + token).c_str(), AT_FDCWD, target.c_str(),
                    RENAME_NOREPLACE) != 0) {
        why = "nothing held for the token: " + std::string(std::strerror(errno));
        return false;
    }
    // Assigned only after the rename, so on failure out still guards what it had before.
    out = StagedFile(target);
    return true;
}

void DropHeld(const std::string& uploads_dir, const std::string& token) {
    if (!IsTokenName(token)) {
        return;
    }
    std::lock_guard<std::mutex> lock(g_held_lock);
    const std::string held = uploads_dir + "/" + token;
    // Nothing held is the wanted end state, so dropping a token twice is silent.
    if (::unlink(held.c_str()) != 0 && errno != ENOENT) {
        std::fprintf(stderr, "kexhold-lite: cannot delete %s: %s\n", held.c_str(),
                     std::strerror(errno));
    }
}
