// Block preparation of an upload and the shared local-item checks. The item is read once,
// through a descriptor opened below the session folder, and that one pass gives the content
// hash, the new block signature and, against the stored version's signature, the delta. What
// was read is trusted only when the descriptor and the name still show the same, unchanged file
// afterwards.
#include "sync/worker.h"

#include "core/file_op.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "core/rooted_path.h"
#include "detect/extension_lists.h"
#include "detect/file_event_db.h"
#include "sync/delta/file_reader.h"
#include "sync/worker_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

const char* const kTag = "worker_debug";

// The delta file: created in the working folder through the rooted layer (so neither a link in
// place of the working folder nor one below it moves it elsewhere) and removed the same way
// when the handle goes, unless it became part of the request.
class DeltaFile {
public:
    explicit DeltaFile(const ustring& root) : m_root(root) {}
    ~DeltaFile() {
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_rel.empty() || m_keep)
            return;
        if (const int rc = RootedRemove(m_root, m_rel); rc != 0) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] worker(%d): PrepareFileBlock: cannot remove delta file '%s': %s\n",
                    EscapeForLog(path()).c_str(), std::strerror(-rc));
        }
    }
    DeltaFile(const DeltaFile&) = delete;
    DeltaFile& operator=(const DeltaFile&) = delete;

    // 0 or -errno.
    int create() {
        const int fd = RootedMakeTemp(m_root, kWorkingFolderName, m_rel);
        if (fd < 0)
            return fd;
        m_fd = fd;
        return 0;
    }
    bool created() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // Inside the working folder: the form the request clean-up recognises as ours.
    ustring path() const { return m_root + "/" + m_rel; }
    void keep() { m_keep = true; }

private:
    ustring m_root;
    ustring m_rel;
    int m_fd = -1;
    bool m_keep = false;
};

// The opened descriptor still shows what the name showed before it was opened.
bool matchesInfo(const struct stat& st, const FILE_INFO& info, bool msdos) {
    return S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) == info.size &&
           GrainedTime(st.st_mtim.tv_sec, msdos) == info.mtime;
}

bool isRegularFile(const ustring& path) {
    FILE_INFO info;
    return !path.empty() && GetFileInfo(path, info) == 0 && info.isExist && info.type == FT_FILE;
}

} // namespace

int Worker::PrepareFileBlock(PObject& request, TempFile& signature, int item_fd,
                             const RootedItem* at, bool* named_after_read) {
    if (named_after_read != nullptr)
        *named_after_read = false;
    const DBFileInfo row = context.database_record;
    const ustring& root = context.root_entry.local_path;
    const ustring& rel = context.current_event.m_path;
    const bool msdos = context.root_entry.isMSDOS;
    const ustring full = GetFullPath();
    const std::string shown = EscapeForLog(full);

    FILE_INFO first;
    if (LookAtItem(at, root, rel, msdos, first) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): PrepareFileBlock: Failed to get file status for '%s', redo\n",
                shown.c_str());
        return -3;
    }
    // A weak check of a vanished item or of a link in its place would refer content that is
    // not there.
    if (!first.isExist || first.type != FT_FILE) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): PrepareFileBlock: '%s' is not a regular file now, redo\n",
                shown.c_str());
        return -3;
    }

    ustring hash;
    bool refer = false;
    DeltaFile delta(root);
    FILE_INFO second = first;

    const WeakCheck weak = WeakCheckOf(first, row, rel);
    if (weak == WeakCheck::kRacy) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): PrepareFileBlock: '%s' was recorded in the second of its last "
                "change; its content decides\n",
                shown.c_str());
    }
    if (weak == WeakCheck::kSame) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): PrepareFileBlock: File '%s' is not modified (weak check)\n",
                shown.c_str());
        hash = row.fileCheckSum;
        refer = true;
    } else {
        if (signature.create() != 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): PrepareFileBlock: Failed to create signature \n");
            return -3;
        }
        // Opened below the session folder (here or by the caller): no link on the way is
        // followed, and what is read stays the file that was opened whatever happens to its
        // name.
        ScopedFd own;
        if (item_fd < 0)
            own.reset(RootedOpen(root, rel, O_RDONLY));
        const int in = item_fd >= 0 ? item_fd : own.get();
        struct stat opened {};
        if (in < 0 || ::fstat(in, &opened) != 0) {
            const int err = in < 0 ? -in : errno;
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): PrepareFileBlock: cannot open '%s' below the session "
                    "folder: %s\n",
                    shown.c_str(), std::strerror(err));
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): PrepareFileBlock: Failed to read file for '%s', try it "
                    "again\n",
                    shown.c_str());
            return -3;
        }
        if (!matchesInfo(opened, first, msdos)) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): PrepareFileBlock: File '%s' is modified while preparing "
                    "upload (file system), try it again\n",
                    shown.c_str());
            return -1;
        }

        ustring computed;
        SimpleFileReader reader;
        SetUpHashAndSignature(reader, abortFlag().channelFlag(), full, in, computed,
                              signature.getPath());
        if (row.syncID != 0 && row.fileType == 0 && row.fileSize != 0 &&
            isRegularFile(row.signaturePath)) {
            if (const int rc = delta.create(); rc != 0) {
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] worker(%d): PrepareFileBlock: cannot create a file in '%s': %s\n",
                        EscapeForLog(GetWorkingDirectory()).c_str(), std::strerror(-rc));
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] worker(%d): PrepareFileBlock: Failed to create temporary delta "
                        "file, try it again\n");
                return -3;
            }
            ORV_LOG(Logger::L_DEBUG, kTag,
                    "[DEBUG] worker(%d): PrepareFileBlock: prepare delta file at '%s'\n",
                    EscapeForLog(delta.path()).c_str());
            reader.setDelta(delta.fd(), row.signaturePath);
        } else {
            ORV_LOG(Logger::L_DEBUG, kTag,
                    "[DEBUG] worker(%d): PrepareFileBlock: Cannot retrieve base event info for "
                    "file '%s'\n",
                    shown.c_str());
        }
        if (reader.readFile() < 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): PrepareFileBlock: Failed to read file for '%s', try it "
                    "again\n",
                    shown.c_str());
            return -3;
        }
        if (s_afterBlockRead != nullptr)
            s_afterBlockRead(*this);

        // Checked for referred content too: its new signature replaces the stored one, so it
        // must come from one unchanged version.
        if (LookAtItem(at, root, rel, msdos, second) != 0) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): PrepareFileBlock: Failed to get file status for '%s', "
                    "undo\n",
                    shown.c_str());
            return -3;
        }
        struct stat after {};
        if (::fstat(in, &after) != 0) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] worker(%d): PrepareFileBlock: fstat(%s): %s\n",
                    shown.c_str(), std::strerror(errno));
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] worker(%d): PrepareFileBlock: Failed to get file status for '%s', "
                    "undo\n",
                    shown.c_str());
            return -3;
        }
        // The name must still lead to the file that was read (not one renamed over it).
        const bool same_name = StillNamed(at, root, rel, after);
        if (second != first || !SameFileState(opened, after) || !same_name) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): PrepareFileBlock: File '%s' is modified while preparing "
                    "upload (file system), try it again\n",
                    shown.c_str());
            return -1;
        }
        if (named_after_read != nullptr)
            *named_after_read = true;
        hash = computed;
        if (hash == row.fileCheckSum) {
            ORV_LOG(Logger::L_INFO, kTag,
                    "[INFO] worker(%d): PrepareFileBlock: File content of '%s' is not changed, "
                    "do refer\n",
                    shown.c_str());
            refer = true;
        }
    }

    PObject file;
    file["size"] = first.size;
    file["hash"] = hash;
    file["refer"] = refer;
    if (!refer) {
        PObject::binary_type data;
        data.offset = 0;
        if (delta.created()) {
            struct stat st {};
            if (::fstat(delta.fd(), &st) != 0) {
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] worker(%d): PrepareFileBlock: FSStat(%s) returns %d\n",
                        EscapeForLog(delta.path()).c_str(), -errno);
                return -3;
            }
            data.length = static_cast<uint64_t>(st.st_size);
            data.path = delta.path();
        } else {
            // The item itself: the slice names it by its path below the session folder, and
            // the sending side opens it there again.
            data.length = second.size;
            data.path = full;
        }
        file["is_delta"] = delta.created();
        file["data"] = data;
        delta.keep(); // deleted with the request from now on
    }
    request["file"] = file;
    return 0;
}

int Worker::PrepareMtime(const FILE_INFO& info, const DBFileInfo& row, PObject& request) {
    PObject mtime;
    if (row.syncID != 0 && row.fileModTime == info.mtime) {
        mtime["refer"] = true;
        ORV_LOG(Logger::L_DEBUG, kTag,
                "[DEBUG] worker(%d): modify time: same as the base version\n");
    } else {
        mtime["refer"] = false;
        mtime["mtime"] = info.mtime;
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] worker(%d): modify time: %u\n", info.mtime);
    }
    request["mtime"] = mtime;
    return 0;
}

int Worker::PrepareExecBit(const DBFileInfo& row, PObject& request, const struct stat* item) {
    // The item itself, below the session folder: a link there is never followed out of it.
    struct stat st {};
    if (item != nullptr) {
        st = *item;
    } else if (const int rc =
                   RootedStat(context.root_entry.local_path, context.current_event.m_path, st);
               rc != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] worker(%d): stat(%s): %s (%d)\n",
                EscapeForLog(GetFullPath()).c_str(), std::strerror(-rc), -rc);
        return -3;
    }
    const uint32_t bit = (st.st_mode & 0111) != 0 ? 1 : 0;
    PObject exec;
    if (row.syncID != 0 && row.execBit == bit) {
        exec["refer"] = true;
        ORV_LOG(Logger::L_DEBUG, kTag,
                "[DEBUG] worker(%d): execution bit: same as the base version\n");
    } else {
        exec["refer"] = false;
        exec["exec_bit"] = bit;
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] worker(%d): execution bit: %u\n", bit);
    }
    request["exec_bit"] = exec;
    return 0;
}

bool Worker::LocallyModified(const FILE_INFO& info, const DBFileInfo& row, const ustring& hash) {
    return LocallyModified(info, row, hash, context.current_event.m_path);
}

bool Worker::LocallyModified(const FILE_INFO& info, const DBFileInfo& row, const ustring& hash,
                             const ustring& rel) {
    const std::string shown = EscapeForLog(info.path);
    if (info.type == FT_DIR) {
        if (row.fileType != 0)
            return false;
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): ModificationCheck: '%s' appears as FILE in database, but now "
                "it is a directory\n",
                shown.c_str());
        return true;
    }
    if (row.fileType == 1) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): ModificationCheck: '%s' appears as DIR in database, but now it "
                "is a file\n",
                shown.c_str());
        return true;
    }
    if (info.type != FT_FILE)
        return false;
    if (info.size != row.fileSize || info.mtime != row.fileModTime) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): ModificationCheck: '%s' is modified (size and mtime not "
                "match)\n",
                shown.c_str());
        return true;
    }
    if (!hash.empty() && hash != row.fileCheckSum) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): ModificationCheck: '%s' is modified (hash does not match)\n",
                shown.c_str());
        return true;
    }
    if (TestForceHash(rel) >= 1) {
        ORV_LOG(Logger::L_INFO, kTag,
                "[INFO] worker(%d): ModificationCheck: '%s' is modified (force hash check "
                "needed)\n",
                shown.c_str());
        return true;
    }
    return false;
}

int Worker::TestForceHash() {
    return TestForceHash(context.current_event.m_path);
}

int Worker::TestForceHash(const ustring& rel) {
    const std::string& path = rel.str();
    if (path.empty() || path == "/")
        return -1;
    ForceHashCheckListCpp* list = GetForceHashCheckList();
    if (list == nullptr)
        return 0;
    const size_t slash = path.find_last_of('/');
    const ustring base(slash == std::string::npos ? path : path.substr(slash + 1));
    return list->Test(base) == 1 ? 1 : 0;
}

int Worker::CalculateMD4(const ustring& path, ustring& hash) {
    ustring computed;
    SimpleFileReader reader;
    reader.setAbortFlag(abortFlag().channelFlag());
    reader.setFile(path);
    reader.setHashString(computed);

    // A path below the session folder is opened through the rooted layer.
    const ustring& root = context.root_entry.local_path;
    const std::string rel = RelBelowRoot(root, path);
    const bool below_root = !rel.empty();
    ScopedFd in(below_root ? RootedOpen(ustring(TrimmedRoot(root)), ustring(rel), O_RDONLY) : -1);
    int rc = 0;
    if (below_root && in.get() < 0) {
        rc = in.get();
    } else {
        if (below_root)
            reader.setInput(in.get());
        rc = reader.readFile();
    }
    if (rc < 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] worker(%d): Worker (%d): CaculateMD4: Failed to calculate checksum for "
                "'%s'\n",
                GetId(), EscapeForLog(path).c_str());
        return -1;
    }
    hash = computed;
    return 0;
}
