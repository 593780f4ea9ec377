// Download placement: the reply's content becomes the local item. The new content is made in
// the working folder (the received payload itself, or the local file patched with a delta),
// checked against the announced hash in the same pass that writes its block signature, given
// its execute bits and time, and renamed into place once the conflict with the local item is
// settled. Every path below the session folder goes through the rooted layer, so no component
// is followed through a link; descriptors opened there are handed to the delta engine as
// /proc/self/fd paths, so what it reads and writes is what was opened.
//
// Placing, in order: the conflict test (which notes the local item's inode, size and time);
// the parent folders; the local item looked at again (changed: the test runs again); the new
// file synced; renamed (no-replace when the path is meant to be empty); the folder synced. A
// small file the loop batches stops before the conflict test and is placed with its batch
// (worker_download_batch.cpp): the same steps, with the fsyncs of the batch's files before any
// of them is placed and each folder synced once after all are.
#include "sync/worker.h"

#include "core/crash_point.h"
#include "core/error_codes.h"
#include "core/file_op.h"
#include "core/file_op_syscalls.h"
#include "core/late_close.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "core/rooted_copy.h"
#include "core/rooted_path.h"
#include "detect/event_manager.h"
#include "detect/file_event_db.h"
#include "sync/delta/delta_file_reader.h"
#include "sync/delta/file_reader.h"
#include "sync/worker_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

namespace {

const char* const kTag = "worker_debug";

// Times the conflict test is run again when the local item keeps changing under it.
constexpr int kPlaceAttempts = 5;

// From this size on, a file replaced by a download is freed on the closer's thread.
constexpr uint64_t kFreeAsideFrom = 1u << 20;

// The path through which a descriptor is opened again (the kernel's link to the open file).
std::string fdPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// full as a path below root without the leading "/" ("" when it is not below it, or is the
// root itself).
std::string relBelow(const ustring& root, const ustring& full) {
    const std::string rel = RelBelowRoot(root, full);
    return rel.empty() ? rel : rel.substr(1);
}

bool isRootPath(const ustring& rel) {
    return rel.str().find_first_not_of('/') == std::string::npos;
}

// root/rel opened as O_PATH (a file, or a folder), never through a link; the root itself for
// an empty rel. A descriptor or -errno.
int openItem(const ustring& root, const ustring& rel) {
    if (isRootPath(rel)) {
        return RootedOpenRoot(root, O_PATH);
    }
    const int fd = RootedOpen(root, rel, O_PATH | O_NONBLOCK);
    if (fd != -EISDIR)
        return fd;
    return RootedOpen(root, rel, O_PATH | O_NONBLOCK | O_DIRECTORY);
}

// The process's umask, read without changing it (changing it would race with other threads).
// Unknown: 077, which never widens anything.
mode_t readProcessUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "Umask:") == 0) {
            unsigned mask = 0;
            if (std::sscanf(line.c_str() + 6, "%o", &mask) == 1)
                return static_cast<mode_t>(mask & 0777);
        }
    }
    return 077;
}

// The daemon never changes its umask once it runs, so it is read for the first new file only
// (-1: not read yet).
std::atomic<int> g_processUmask{-1};

mode_t processUmask() {
    int mask = g_processUmask.load(std::memory_order_relaxed);
    if (mask < 0) {
        mask = static_cast<int>(readProcessUmask());
        g_processUmask.store(mask, std::memory_order_relaxed);
    }
    return static_cast<mode_t>(mask);
}

// The mode an item gets when only its execute bits follow `exec`: an existing one keeps its
// read and write bits (exec on: its execute bits as they are, or one per class that may read).
mode_t execBitsOnly(mode_t current, bool exec) {
    if (!exec)
        return current & ~mode_t{0111};
    if ((current & 0111) != 0)
        return current;
    return current | ((current & 0444) >> 2);
}

// The payload's path below the session folder when it is a file directly in the working
// folder; "" otherwise.
std::string payloadRel(const ustring& root, const ustring& path) {
    const std::string rel = relBelow(root, path);
    const std::string prefix = std::string(kWorkingFolderName) + "/";
    if (rel.size() <= prefix.size() || rel.compare(0, prefix.size(), prefix) != 0 ||
        rel.find('/', prefix.size()) != std::string::npos)
        return std::string();
    const std::string name = rel.substr(prefix.size());
    if (name == "." || name == "..")
        return std::string();
    return rel;
}

std::string parentOf(const std::string& rel) {
    const size_t slash = rel.find_last_of('/');
    return slash == std::string::npos ? std::string() : rel.substr(0, slash);
}

// fsync through the file operations' seam (tests watch the order).
int syncFd(int fd) {
    return g_fileOpSyscalls.fsync(fd) == 0 ? 0 : -errno;
}

} // namespace

void Worker::ForgetProcessUmask() {
    g_processUmask.store(-1, std::memory_order_relaxed);
}

void Worker::AdjustMtimeForMSDOS(PObject& response) {
    if (response.hasMember("mtime")) {
        const uint32_t t = response["mtime"]["mtime"].asUInt32();
        response["mtime"]["mtime"] = static_cast<uint32_t>(t & ~uint32_t{1});
    } else if (response.hasMember("common_attribute")) {
        const uint32_t t = response["common_attribute"]["mtime"].asUInt32();
        response["common_attribute"]["mtime"] = static_cast<uint32_t>(t & ~uint32_t{1});
    }
}

int Worker::UpdateModifyTime(const ustring& full_path, const PObject& response, int opened) {
    if (!response.hasMember("mtime")) {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] worker(%d): last motify time is not provided\n");
        return 0;
    }
    if (response["mtime"]["refer"].asBool()) {
        ORV_LOG(Logger::L_INFO, kTag, "[INFO] worker(%d): last motify time is not changed\n");
        return 0;
    }
    const time_t t = response["mtime"]["mtime"].asUInt32();
    const struct timespec times[2] = {{t, 0}, {t, 0}};
    int err = 0;
    if (opened >= 0) {
        err = ::futimens(opened, times) == 0 ? 0 : errno;
    } else {
        const ustring& root = context.root_entry.local_path;
        const std::string rel = full_path == GetFullPath() ? context.current_event.m_path.str()
                                                           : relBelow(root, full_path);
        ScopedFd fd(rel.empty() ? -EINVAL : openItem(root, ustring(rel)));
        if (fd.get() < 0) {
            err = -fd.get();
        } else if (::utimensat(AT_FDCWD, fdPath(fd.get()).c_str(), times, 0) != 0) {
            err = errno;
        }
    }
    if (err != 0) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): cannot set the modification time of '%s': %s\n",
                EscapeForLog(full_path).c_str(), std::strerror(err));
    }
    return 0;
}

int Worker::UpdateExecBit(const ustring& target, const PObject& response, int opened,
                          const RootedItem* at) {
    const ustring& root = context.root_entry.local_path;
    const ustring& event_rel = context.current_event.m_path;
    if (isRootPath(event_rel)) {
        return 0; // the session folder's own mode is the user's
    }
    const bool in_place = target == GetFullPath();
    const bool has_exec = response.hasMember("exec_bit");
    if (!has_exec && in_place) {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] worker(%d): server does not send exec bit\n");
        return 0;
    }
    bool exec = false;
    if (response["is_dir"].asBool()) {
        exec = true;
    } else if (!has_exec || response["exec_bit"]["refer"].asBool()) {
        exec = context.database_record.execBit != 0;
    } else {
        exec = response["exec_bit"]["exec_bit"].asBool();
    }

    // A mode that cannot be read and one that cannot be set are reported alike.
    const auto outOfSync = [&](int err) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] worker(%d): chmod(%s): %s (%d)\n",
                EscapeForLog(target).c_str(), std::strerror(err), err);
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): The execution bit of '%s' might get out of sync\n",
                EscapeForLog(GetFullPath()).c_str());
        return -1;
    };
    const std::string rel = in_place ? event_rel.str() : relBelow(root, target);
    ScopedFd walked(opened >= 0 ? -1 : rel.empty() ? -EINVAL : openItem(root, ustring(rel)));
    const int fd = opened >= 0 ? opened : walked.get();
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        return outOfSync(fd < 0 ? -fd : errno);
    }
    if (response["is_dir"].asBool() && !S_ISDIR(st.st_mode)) {
        return outOfSync(ENOTDIR); // what stands there now is not the folder: left as it is
    }

    mode_t mode = 0;
    if (in_place || S_ISDIR(st.st_mode)) {
        mode = execBitsOnly(st.st_mode & 07777, exec);
    } else {
        // New content for the path: it takes the read and write bits of the file it replaces,
        // or, for a new item, what the umask allows. Only the mode is read there: placing
        // judges the path again.
        struct stat old {};
        const int seen =
            at != nullptr && at->error() == 0 ? at->stat(old) : RootedStat(root, event_rel, old);
        if (seen == 0 && S_ISREG(old.st_mode)) {
            mode = execBitsOnly(old.st_mode & 0777, exec);
        } else {
            mode = (exec ? 0777 : 0666) & ~processUmask();
        }
    }
    if (mode == (st.st_mode & 07777)) {
        return 0;
    }
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] worker(%d): changing mode to (%x)\n",
            static_cast<unsigned>(mode));
    // An O_PATH descriptor takes no fchmod: the change goes through the kernel's link to it.
    const int changed = opened >= 0 ? ::fchmod(fd, mode) : ::chmod(fdPath(fd).c_str(), mode);
    if (changed != 0) {
        return outOfSync(errno);
    }
    return 0;
}

int Worker::UpdatePermission(const ustring& target, PObject& response, int opened,
                             const RootedItem* at) {
    if (UpdateExecBit(target, response, opened, at) < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): failed to update execution bit, system error\n");
        return ERR_SYS;
    }
    return 0;
}

int Worker::PrepareDownloadFile(const PObject& response, ustring& new_file, TempFile& sign_file,
                                UniqueFd* opened_new) {
    const ustring& root = context.root_entry.local_path;
    const ustring& rel = context.current_event.m_path;
    const ustring full = GetFullPath();
    const std::string shown = EscapeForLog(full);
    const PObject& file = response["file"];

    const bool refer = response.hasMember("file") ? file["refer"].asBool() : true;
    if (refer) {
        // Unchanged content needs a version to be unchanged from: the recorded file, there.
        const DBFileInfo& basis = context.database_record;
        FILE_INFO local;
        if (basis.syncID == 0 || basis.fileType != 0 || GetFilesystemInfo(local) != 0 ||
            !local.isExist || local.type != FT_FILE) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): PrepareDownloadFile: the reply refers to the content of "
                    "'%s', but there is no basis to refer to; malformed reply\n",
                    shown.c_str());
            return ERR_PROTO;
        }
        new_file = full;
        return 0;
    }

    const std::string payload_rel = payloadRel(root, file["data"].asBinary().path);
    if (payload_rel.empty()) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): PrepareDownloadFile: the payload '%s' of '%s' is not a file "
                "of the working folder; malformed reply\n",
                EscapeForLog(file["data"].asBinary().path).c_str(), shown.c_str());
        return ERR_PROTO;
    }
    // The signature is made in the worker's staging folder, made on first use.
    const auto makeSignFile = [&] {
        if (!sign_file.getPath().empty()) {
            return true;
        }
        // A staging folder removed behind our back is made again once.
        bool made = false;
        for (int attempt = 0; attempt < 2 && !made; ++attempt) {
            ustring folder;
            if (attempt > 0) {
                m_download_sign_dir.clear();
            }
            if (DownloadSignDirectory(folder) == 0) {
                sign_file.setPrefix(folder);
                made = sign_file.create() == 0;
            }
        }
        if (!made) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): PrepareDownloadFile: failed to prepare temporary file\n");
            return false;
        }
        return true;
    };
    ScopedFd payload(RootedOpen(root, ustring(payload_rel), O_RDONLY));
    struct stat payload_st {};
    if (payload.get() < 0 || ::fstat(payload.get(), &payload_st) != 0) {
        const int err = payload.get() < 0 ? -payload.get() : errno;
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): PrepareDownloadFile: cannot open the payload '%s': %s\n",
                EscapeForLog(payload_rel).c_str(), std::strerror(err));
        return ERR_SYS;
    }

    const uint64_t size = file["size"].asUInt64();
    const ustring hash = file["hash"].asString();
    ustring computed;
    std::string patched_rel; // the patched file, when a delta made one

    if (file["is_delta"].asBool()) {
        ORV_LOG(Logger::L_DEBUG, kTag,
                "[DEBUG] worker(%d): PrepareDownloadFile: download patch file\n");
        ustring made;
        ScopedFd out(RootedMakeTemp(root, kWorkingFolderName, made));
        if (out.get() < 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): PrepareDownloadFile: failed to prepare temporary file "
                    "(%s)\n",
                    std::strerror(-out.get()));
            return ERR_SYS;
        }
        patched_rel = made.str();
        new_file = ustring(TrimmedRoot(root) + "/" + patched_rel);
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] worker(%d): new file will be generated at %s\n",
                EscapeForLog(new_file).c_str());
        if (!makeSignFile()) {
            return ERR_SYS;
        }
        ScopedFd basis(RootedOpen(root, rel, O_RDONLY));
        int rc = -1;
        if (basis.get() < 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): PrepareDownloadFile: cannot open the basis '%s': %s\n",
                    shown.c_str(), std::strerror(-basis.get()));
        } else {
            DeltaFileReader reader;
            reader.setAbortFlag(abortFlag().channelFlag());
            reader.setFile(ustring(fdPath(payload.get())), ustring(fdPath(basis.get())));
            reader.setNewFile(ustring(fdPath(out.get())));
            reader.setHashString(computed);
            reader.setSignature(sign_file.getPath(), kSignatureBlockSize, kSignatureHashSize);
            // The recorded signature describes the opened basis only while the basis is still
            // the recorded version: same size and time, and not changed in the second the
            // signature was written (a same-size rewrite then shows in neither). The reader
            // checks every entry it takes against the weak sum of the bytes it read.
            const DBFileInfo& record = context.database_record;
            const bool msdos = context.root_entry.isMSDOS;
            struct stat basis_st {};
            struct stat sig_st {};
            const bool basis_stat = ::fstat(basis.get(), &basis_st) == 0;
            // The conflict test before placing hashes a basis of the recorded size; that read
            // runs now, beside the patch, which reads the same bytes.
            if (record.syncID != 0 && record.fileType == 0 && basis_stat &&
                static_cast<uint64_t>(basis_st.st_size) == record.fileSize) {
                // Not started (a small file, no thread): the test reads the file itself.
                (void)m_basis_digest.start(basis.get(), abortFlag().channelFlag());
            }
            if (record.syncID != 0 && record.fileType == 0 && !record.signaturePath.empty() &&
                basis_stat && S_ISREG(basis_st.st_mode) &&
                static_cast<uint64_t>(basis_st.st_size) == record.fileSize &&
                GrainedTime(basis_st.st_mtim.tv_sec, msdos) == record.fileModTime &&
                ::stat(record.signaturePath.c_str(), &sig_st) == 0 && S_ISREG(sig_st.st_mode) &&
                record.fileModTime < GrainedTime(sig_st.st_mtim.tv_sec, msdos)) {
                reader.setBasisSignature(record.signaturePath);
            } else {
                ORV_LOG(Logger::L_DEBUG, kTag,
                        "[DEBUG] worker(%d): PrepareDownloadFile: the recorded signature of '%s' "
                        "may not be the basis'; every block of the new file is hashed\n",
                        shown.c_str());
            }
            // Never more than the server announced: a delta cannot fill the disk.
            reader.setOutputLimit(size);
            rc = reader.readFile();
            if (rc < 0) {
                m_basis_digest.clear(); // the placing that would use it does not come
            }
        }
        if (rc < 0 && isAborted()) {
            // Stopped, not failed: the delta is not to blame.
            ORV_LOG(Logger::L_NOTICE, kTag,
                    "[NOTE] worker(%d): PrepareDownloadFile: interrupted while patching '%s'\n",
                    shown.c_str());
            return ERR_INT;
        }
        if (rc < 0) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): PrepareDownloadFile: Check basis file of (%s) after "
                    "patching failure ...\n",
                    shown.c_str());
            const int r = HandleDownloadPatchError(response);
            if (r < 0) {
                return r; // the caller deletes the patched file
            }
            computed = ustring(); // fall back to the local file below
        }
    } else {
        ORV_LOG(Logger::L_DEBUG, kTag,
                "[DEBUG] worker(%d): PrepareDownloadFile: download whole file\n");
        new_file = ustring(TrimmedRoot(root) + "/" + payload_rel);
        if (m_payload_hasher->takeResult(payload.get(), computed, sign_file)) {
            ORV_LOG(Logger::L_DEBUG, kTag,
                    "[DEBUG] worker(%d): PrepareDownloadFile: '%s' was hashed as it arrived\n",
                    EscapeForLog(new_file).c_str());
        } else {
            // Not followed while it arrived (or changed since): read once for the hashes.
            ORV_LOG(Logger::L_DEBUG, kTag,
                    "[DEBUG] worker(%d): PrepareDownloadFile: reading '%s' for its hashes\n",
                    EscapeForLog(new_file).c_str());
            if (!makeSignFile()) {
                return ERR_SYS;
            }
            SimpleFileReader reader;
            SetUpHashAndSignature(reader, abortFlag().channelFlag(), new_file, payload.get(),
                                  computed, sign_file.getPath());
            if (reader.readFile() < 0) {
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] worker(%d): PrepareDownloadFile: Failed to verify new file, try "
                        "it again.\n");
                return isAborted() ? ERR_INT : ERR_SYS;
            }
        }
        if (static_cast<uint64_t>(payload_st.st_size) != size) {
            computed = ustring(); // not the announced content, whatever its hash
        }
    }

    if (!computed.empty() && computed == hash) {
        if (opened_new != nullptr && !file["is_delta"].asBool()) {
            opened_new->reset(payload.release()); // the file just checked is new_file
        }
        return 0;
    }
    if (!file["is_delta"].asBool()) {
        // The whole file came and is not what the reply promised: asking again brings the
        // same unless the server changes; the policy sets the event aside if it keeps failing.
        lasting_hint = LastingHint::kContentMismatch;
    }
    if (!computed.empty() || !file["is_delta"].asBool()) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): PrepareDownloadFile: Check basis file of (%s) after incorrect "
                "patch file ...\n",
                shown.c_str());
        const int r = HandleDownloadPatchError(response);
        if (r < 0) {
            return r;
        }
    }

    // The local file already is the new version: it stays, and what is recorded for it must be
    // its own signature, not that of the content that failed.
    ORV_LOG(Logger::L_INFO, kTag,
            "[INFO] worker(%d): PrepareDownloadFile: basis file is the same as the new file...\n");
    if (!patched_rel.empty()) {
        if (const int rc = RootedRemove(root, ustring(patched_rel)); rc != 0) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] worker(%d): PrepareDownloadFile: cannot remove '%s': %s\n",
                    EscapeForLog(patched_rel).c_str(), std::strerror(-rc));
        }
    }
    new_file = full;
    ScopedFd local(RootedOpen(root, rel, O_RDONLY));
    if (local.get() < 0) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): PrepareDownloadFile: '%s' cannot be read again: %s\n",
                shown.c_str(), std::strerror(-local.get()));
        return ERR_INT;
    }
    if (!makeSignFile()) {
        return ERR_SYS;
    }
    ustring local_hash;
    SimpleFileReader reader;
    SetUpHashAndSignature(reader, abortFlag().channelFlag(), full, local.get(), local_hash,
                          sign_file.getPath());
    if (reader.readFile() < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): PrepareDownloadFile: cannot read '%s' for its signature\n",
                shown.c_str());
        return ERR_SYS;
    }
    if (local_hash != hash) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): PrepareDownloadFile: '%s' changed while it was read; try it "
                "again\n",
                shown.c_str());
        return ERR_INT;
    }
    return 0;
}

int Worker::ProcessDownloadFile(PObject& response, TempFile& sign_file, const RootedItem* at) {
    const ustring& root = context.root_entry.local_path;
    const ustring full = GetFullPath();
    const std::string shown = EscapeForLog(full);

    ustring new_file;
    // The basis' digest serves this placing only.
    struct DigestScope {
        BasisDigest& digest;
        ~DigestScope() { digest.clear(); }
    } digest_scope{m_basis_digest};
    UniqueFd checked;
    int r = PrepareDownloadFile(response, new_file, sign_file, &checked);
    const std::string new_rel =
        new_file.empty() || new_file == full ? std::string() : relBelow(root, new_file);
    // The staging file goes on every exit but the rename into place.
    auto discard = [&](int result) {
        if (!new_rel.empty()) {
            DiscardStaged(new_rel, new_file);
        }
        return result;
    };
    if (r < 0) {
        return discard(r);
    }
    if (new_file != full && new_rel.empty()) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): ProcessDownloadFile: '%s' is not below the session folder\n",
                EscapeForLog(new_file).c_str());
        return ERR_SYS;
    }
    // The staged file is opened once for its write-out and its fsync before the rename: its
    // data is on its way to the disk while the mode, the time and the conflict are settled,
    // so the fsync that must come before the rename waits less.
    // The payload the preparation checked is that file, already open; a patched file is opened.
    ScopedFd staged(new_rel.empty()      ? -ENOENT
                    : checked.get() >= 0 ? checked.release()
                                         : RootedOpen(root, ustring(new_rel), O_RDONLY));
    if (!new_rel.empty()) {
        if (staged.get() < 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): ProcessDownloadFile: cannot open '%s': %s\n",
                    EscapeForLog(new_file).c_str(), std::strerror(-staged.get()));
            return discard(ERR_SYS);
        }
        if (g_fileOpSyscalls.start_write_out(staged.get(), 0, 0) != 0) {
            // Only a head start: the fsync below still makes it durable.
            ORV_LOG(Logger::L_DEBUG, kTag,
                    "[DEBUG] worker(%d): ProcessDownloadFile: no early write-out of '%s': %s\n",
                    EscapeForLog(new_file).c_str(), std::strerror(errno));
        }
    }

    const bool referred = !response.hasMember("file") || response["file"]["refer"].asBool();
    if (referred) {
        // Content unchanged. A local edit made since the basis keeps its own time (the next
        // upload finds it by that); only the basis itself is brought to the new attributes.
        const DBFileInfo& basis = context.database_record;
        FILE_INFO local;
        if (GetFilesystemInfo(local) == 0 && local.isExist &&
            (local.size != basis.fileSize || local.mtime != basis.fileModTime)) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): ProcessDownloadFile: '%s' was edited locally; its mode "
                    "and time stay as they are\n",
                    shown.c_str());
            return 0;
        }
    }
    // The staged file is changed through the descriptor opened above, not walked to again.
    r = UpdatePermission(new_file, response, staged.get(), at);
    if (r < 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] worker(%d): failed to apply permission\n");
        return discard(r);
    }
    (void)UpdateModifyTime(new_file, response, staged.get());
    if (new_file == full) {
        return 0;
    }
    if (m_parking != nullptr && response["file"]["size"].asUInt64() < kParkBelowBytes) {
        // The loop finishes this file with the others of its batch: their fsyncs back to back,
        // then each one placed, then each folder synced once.
        m_parking->staged = std::make_unique<UniqueFd>(staged.release());
        m_parking->new_rel = new_rel;
        m_parking->new_file = new_file;
        return kParkedForBatch;
    }
    return PlaceStagedFile(response, staged.get(), new_rel, new_file, false, nullptr, false);
}

int Worker::PlaceStagedFile(PObject& response, int staged_fd, const std::string& new_rel,
                            const ustring& new_file, bool staged_synced,
                            std::vector<std::string>* folders_to_sync, bool placing_noted) {
    const ustring& root = context.root_entry.local_path;
    const ustring& rel = context.current_event.m_path;
    const std::string shown = EscapeForLog(GetFullPath());
    // What is placed, recorded before the rename (see worker_placing.cpp) unless the batch
    // recorded it already.
    const FileEventDB::Placing placing = PlacingFor(response);
    bool noted = placing_noted;
    bool folders_noted = placing_noted; // the batch recorded its folders with it
    // The staging file goes on every exit but the rename into place.
    auto discard = [&](int result) {
        DiscardStaged(new_rel, new_file);
        if (noted) {
            ForgetPlacing();
        }
        return result;
    };
    int r = 0;
    const std::string parent = parentOf(rel.str());
    for (int attempt = 0; attempt < kPlaceAttempts; ++attempt) {
        LocalSeen seen;
        r = SettleDownloadConflict(response, seen);
        if (r < 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): ProcessDownloadFile: HandleDownloadConflict(%s) failed\n",
                    shown.c_str());
            return discard(r);
        }
        if (!isRootPath(ustring(parent))) {
            if (!folders_noted) {
                FileEventDB* db = GetEventDatabase();
                if (db == nullptr ||
                    db->notePlacings(FolderPlacings(FoldersMissingAbove(rel), response)) != 0) {
                    ORV_LOG(Logger::L_ERR, kTag,
                            "[ERROR] worker(%d): the folders of '%s' are not made: they cannot "
                            "be recorded\n",
                            shown.c_str());
                    return discard(ERR_SYS);
                }
                folders_noted = true;
            }
            if (const int rc = RootedMakeFolder(root, ustring(parent), 0777, true); rc != 0) {
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] worker(%d): DownloadRemote: Cannot create parent directory of "
                        "'%s' (%s)\n",
                        shown.c_str(), std::strerror(-rc));
                if (RefusedByFolder(rc)) {
                    lasting_hint = LastingHint::kUnwritableFolder;
                }
                return discard(rc == -EXDEV || rc == -EINVAL ? ERR_PROTO
                               : rc == -ENAMETOOLONG         ? -100
                                                             : ERR_SYS);
            }
        }
        if (s_beforePlace != nullptr) {
            s_beforePlace(*this, false);
        }
        // The local item must still be what the test judged; otherwise it is judged again.
        struct stat now {};
        const int st_rc = RootedStat(root, rel, now);
        const bool present = st_rc == 0;
        if ((st_rc != 0 && st_rc != -ENOENT && st_rc != -ENAMETOOLONG) || present != seen.present ||
            (present && ItemStamp::of(now) != seen.stamp)) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): ProcessDownloadFile: '%s' changed after the conflict "
                    "test; testing again\n",
                    shown.c_str());
            continue;
        }
        if (s_beforePlace != nullptr) {
            s_beforePlace(*this, true);
        }

        if (!staged_synced) {
            const int synced = syncFd(staged_fd);
            if (synced != 0) {
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] worker(%d): ProcessDownloadFile: cannot sync '%s': %s\n",
                        EscapeForLog(new_file).c_str(), std::strerror(-synced));
                return discard(ERR_SYS);
            }
        }
        CrashPoint("download-complete");
        if (!noted) {
            if (NotePlacing(placing.fileSize, placing.fileCheckSum, placing.syncID,
                            placing.maxSyncID) != ERR_OK) {
                return discard(ERR_SYS);
            }
            noted = true;
        }
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] worker(%d): rename %s -> %s\n",
                EscapeForLog(new_file).c_str(), shown.c_str());
        // A large item replaced stays referenced here across the rename, so that freeing it is
        // left to the closer's thread instead of holding up this download.
        ScopedFd replaced(seen.present && seen.stamp.size >= kFreeAsideFrom
                              ? RootedOpen(root, rel, O_PATH | O_NONBLOCK)
                              : -1);
        // Replacing is the job only where the test left the item it judged; a path it emptied
        // (or found empty) is never taken from something that appeared since.
        int rc = RootedRename(root, ustring(new_rel), rel, seen.present);
        if (rc == -EXDEV) {
            // The item's folder is on another file system (a mount point below the session
            // folder): the content is copied there and renamed into place in that folder. The
            // copy takes a while: the item it replaces must still be the one judged when it
            // is placed, or the person's file made or written meanwhile would be replaced.
            rc = RootedPlaceCopy(root, staged_fd, rel, seen.present, GetEventDatabase(), [&]() {
                CrashPoint("copy-synced"); // the copy whole and synced beside its target
                struct stat after {};
                const int after_rc = RootedStat(root, rel, after);
                const bool there = after_rc == 0;
                if ((after_rc != 0 && after_rc != -ENOENT) || there != seen.present ||
                    (there && ItemStamp::of(after) != seen.stamp)) {
                    return -EAGAIN;
                }
                return 0;
            });
            if (rc == 0) {
                CloseLater(replaced.release());
                return PlacedByCopy(new_rel, new_file);
            }
            if (rc == -EAGAIN) {
                CloseLater(replaced.release());
                ORV_LOG(Logger::L_INFO, kTag,
                        "[INFO] worker(%d): ProcessDownloadFile: '%s' changed while its copy "
                        "was made; testing again\n",
                        shown.c_str());
                continue;
            }
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): ProcessDownloadFile: cannot copy '%s' into the other "
                    "file system of '%s': %s\n",
                    EscapeForLog(new_file).c_str(), shown.c_str(), std::strerror(-rc));
            if (NoSpaceLeft(rc)) {
                lasting_hint = LastingHint::kNoSpaceInFolder; // until space may be free
            }
        }
        CloseLater(replaced.release());
        if (rc == -EEXIST && !seen.present) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): ProcessDownloadFile: '%s' appeared before the rename; "
                    "testing again\n",
                    shown.c_str());
            continue;
        }
        if (rc == 0 && folders_to_sync != nullptr) {
            folders_to_sync->push_back(rel.str()); // its folder is synced once for the batch
            return 0;
        }
        if (rc == 0) {
            ScopedFd dir(OpenFolderOf(root, rel.str()));
            const int synced = dir.get() < 0 ? dir.get() : syncFd(dir.get());
            if (synced != 0) {
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] worker(%d): ProcessDownloadFile: '%s' is in place, but its "
                        "folder cannot be synced: %s\n",
                        shown.c_str(), std::strerror(-synced));
            }
            return 0;
        }
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): MoveFile: fail to rename '%s' -> '%s'. (%s)\n",
                EscapeForLog(new_file).c_str(), shown.c_str(), std::strerror(-rc));
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): DownloadRemote: Cannot rename from %s -> %s\n",
                EscapeForLog(new_file).c_str(), shown.c_str());
        if (rc == -ENAMETOOLONG) {
            return discard(-100);
        }
        if (RefusedByFolder(rc)) {
            lasting_hint = LastingHint::kUnwritableFolder;
        }
        // Kept where local reuse finds it by its hash on the next attempt, once.
        KeepForReuse(new_file, response["file"]["size"].asUInt64(),
                     response["file"]["hash"].asString(),
                     response["mac_attribute"]["hash"].asString());
        return discard(ERR_SYS);
    }
    ORV_LOG(Logger::L_ERR, kTag,
            "[ERROR] worker(%d): ProcessDownloadFile: '%s' kept changing while it was placed; "
            "tried %d times\n",
            shown.c_str(), kPlaceAttempts);
    return discard(ERR_SYS);
}

int Worker::PlacedByCopy(const std::string& new_rel, const ustring& new_file) {
    // The staged file goes only once its copy is durable in place, in a batch too.
    const ustring& rel = context.current_event.m_path;
    ScopedFd dir(OpenFolderOf(context.root_entry.local_path, rel.str()));
    const int synced = dir.get() < 0 ? dir.get() : syncFd(dir.get());
    if (synced != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): ProcessDownloadFile: '%s' is in place, but its folder "
                "cannot be synced: %s\n",
                EscapeForLog(GetFullPath()).c_str(), std::strerror(-synced));
    }
    DiscardStaged(new_rel, new_file);
    return 0;
}

void Worker::KeepForReuse(const ustring& new_file, unsigned long long size, const ustring& hash,
                          const ustring& mac_hash) {
    // One copy of a content is enough for reuse: a try that fails again keeps none more.
    FileEventDB* db = GetEventDatabase();
    ustring kept;
    if (db != nullptr && !hash.empty() &&
        db->getFilePathByHashFromRecycle(hash, mac_hash, kept) == 1) {
        ORV_LOG(Logger::L_DEBUG, kTag,
                "[DEBUG] worker(%d): the recycle folder holds the content of '%s' already\n",
                EscapeForLog(new_file).c_str());
        return; // the caller discards the staged file
    }
    (void)moveFileToRecycleBin(new_file, size, hash, mac_hash);
}

void Worker::DiscardStaged(const std::string& new_rel, const ustring& new_file) {
    if (const int rc = RootedRemove(context.root_entry.local_path, ustring(new_rel)); rc != 0) {
        ORV_LOG(Logger::L_WARNING, kTag,
                "[WARNING] worker(%d): ProcessDownloadFile: cannot remove '%s': %s\n",
                EscapeForLog(new_file).c_str(), std::strerror(-rc));
    }
}

void Worker::SyncFoldersOf(const std::vector<std::string>& placed) {
    const ustring& root = context.root_entry.local_path;
    std::set<std::string> done;
    for (const std::string& rel : placed) {
        if (!done.insert(parentOf(rel)).second) {
            continue;
        }
        ScopedFd dir(OpenFolderOf(root, rel));
        const int synced = dir.get() < 0 ? dir.get() : syncFd(dir.get());
        if (synced != 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): ProcessDownloadFile: '%s' is in place, but its folder "
                    "cannot be synced: %s\n",
                    EscapeForLog(TrimmedRoot(root) + rel).c_str(), std::strerror(-synced));
        }
    }
}

int Worker::ProcessDownloadDirectory(PObject& response) {
    const ustring& root = context.root_entry.local_path;
    const ustring& rel = context.current_event.m_path;
    const std::string shown = EscapeForLog(GetFullPath());

    bool made = isRootPath(rel); // the session folder itself is never created here
    for (int attempt = 0; attempt < kPlaceAttempts && !made; ++attempt) {
        LocalSeen seen;
        const int r = SettleDownloadConflict(response, seen);
        if (r < 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): ProcessDownloadDirectory: HandleDownloadConflict(%s) "
                    "failed\n",
                    shown.c_str());
            return r;
        }
        if (s_beforePlace != nullptr) {
            s_beforePlace(*this, false);
        }
        // Made here: its creation's expansion is told so before the detector can report it.
        const uint64_t sess_id = context.root_entry.sess_id;
        if (!seen.present) {
            // Recorded before it is made, with the folders on the way: a kill before its row
            // leaves it the server's.
            FileEventDB* db = GetEventDatabase();
            std::vector<ustring> folders = FoldersMissingAbove(rel);
            folders.push_back(rel);
            if (db == nullptr || db->notePlacings(FolderPlacings(folders, response)) != 0) {
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] worker(%d): ProcessDownloadDirectory: %s is not made: it cannot "
                        "be recorded\n",
                        shown.c_str());
                return ERR_SYS;
            }
            events().NoteFolderMade(sess_id, rel);
        }
        const int rc = RootedMakeFolder(root, rel, 0777, true);
        if (rc != 0 && !seen.present) {
            events().ForgetFolderMade(sess_id, rel);
        }
        if (rc == -EEXIST) {
            // Something other than a folder appeared since the test: it is judged again.
            continue;
        }
        if (rc != 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): ProcessDownloadDirectory: Cannot create directory %s "
                    "(%s)\n",
                    shown.c_str(), std::strerror(-rc));
            return rc == -EXDEV || rc == -EINVAL ? ERR_PROTO : ERR_SYS;
        }
        made = true;
    }
    if (!made) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): ProcessDownloadDirectory: Cannot create directory %s (the "
                "path kept changing)\n",
                shown.c_str());
        return ERR_SYS;
    }
    if (s_afterMade != nullptr) {
        s_afterMade(*this);
    }
    const int r = UpdatePermission(GetFullPath(), response);
    if (r < 0) {
        // Made, and at once removed or replaced (by a link, say) before its mode was set: that
        // is the person's change, which the detector reports against the record this placement
        // commits. Failing here would leave no record, and the folder would come down again in
        // place of what the person put there.
        FILE_INFO now;
        if (GetFilesystemInfo(now) == 0 && !(now.isExist && now.type == FT_DIR)) {
            ORV_LOG(Logger::L_NOTICE, kTag,
                    "[NOTICE] worker(%d): ProcessDownloadDirectory: %s was removed or replaced "
                    "right after it was made; it is recorded as made, and the change is judged "
                    "as the person's\n",
                    shown.c_str());
            return 0;
        }
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): ProcessDownloadDirectory: Cannot apply permission to %s\n",
                shown.c_str());
        return r;
    }
    (void)UpdateModifyTime(GetFullPath(), response);
    return 0;
}
