// The shared item helpers of the worker's actions.
#include "sync/worker_files.h"

#include "core/rooted_path.h"

#include "sync/delta/file_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

std::string TrimmedRoot(const ustring& root) {
    std::string r = root.str();
    // Stopping at one character keeps "/" as it is, and an empty root passes through without
    // back() being called on it.
    while (r.size() > 1 && r.back() == '/')
        r.pop_back();
    return r;
}

std::string RelBelowRoot(const ustring& root, const ustring& full) {
    const std::string r = TrimmedRoot(root);
    const std::string& p = full.str();
    // The character after the prefix must be a slash, so with root "/data/s" the path "/data/s2/a"
    // is refused although its first 7 characters match, while "/data/s/a" gives "/a".
    if (r.empty() || p.size() <= r.size() + 1 || p.compare(0, r.size(), r) != 0 ||
        p[r.size()] != '/')
        return std::string();
    return p.substr(r.size());
}

bool SameFileState(const struct stat& a, const struct stat& b) {
    // The change time also shows a write whose modification time was set back afterwards; a mere
    // chmod or rename counts as a change too.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

uint32_t GrainedTime(time_t seconds, bool msdos) {
    const uint32_t t = static_cast<uint32_t>(seconds);
    // FAT keeps modification times in steps of two seconds, so 1001 becomes 1000 and 1000 stays.
    return msdos ? t & ~uint32_t{1} : t;
}

void SetUpHashAndSignature(SimpleFileReader& reader, int* abort_flag, const ustring& path, int fd,
                           ustring& hash, const ustring& sig_path) {
    // Nothing is read here: hash and abort_flag are used during the caller's later read and must
    // live until it ends.
    reader.setAbortFlag(abort_flag);
    reader.setFile(path);
    reader.setInput(fd);
    reader.setHashString(hash);
    reader.setSignature(sig_path, kSignatureBlockSize, kSignatureHashSize);
}

int OpenFolderOf(const ustring& root, const std::string& rel) {
    const size_t slash = rel.find_last_of('/');
    const std::string parent = slash == std::string::npos ? std::string() : rel.substr(0, slash);
    // "/name" leaves an empty parent and "//name" leaves "/"; both mean the root, while "/a/b/c"
    // opens "/a/b".
    if (parent.find_first_not_of('/') == std::string::npos) {
        return RootedOpenRoot(root, O_RDONLY);
    }
    return RootedOpen(root, ustring(parent), O_RDONLY | O_DIRECTORY);
}

bool ItemLocked(const ustring& root, const ustring& rel, int mode) {
    if (rel.str().find_first_not_of('/') == std::string::npos) {
        return isFileLocked(root, mode);
    }
    RootedItem item;
    int rc = item.open(root, rel);
    if (rc == 0) {
        rc = item.access(mode);
    }
    // Only a refusal counts as locked; a missing item (-ENOENT) or another error gives false.
    return rc == -EACCES || rc == -EPERM;
}

int LookAtItem(const RootedItem* at, const ustring& root, const ustring& rel, bool msdos,
               FILE_INFO& info) {
    int rc = 0;
    if (at != nullptr && at->error() == 0) {
        const std::string& r = rel.str();
        // The slash is added only when rel lacks its own, so "a" and "/a" give the same full path.
        rc = GetRootedItemInfo(*at, root + (!r.empty() && r[0] == '/' ? "" : "/") + rel, info);
    } else {
        rc = GetRootedFileInfo(root, rel, info);
    }
    if (rc != 0)
        return -1;
    info.mtime = GrainedTime(static_cast<time_t>(info.mtime), msdos);
    return 0;
}

bool StillNamed(const RootedItem* at, const ustring& root, const ustring& rel,
                const struct stat& now) {
    struct stat named {};
    if (at != nullptr && at->error() == 0) {
        // A folder moved away still answers through its open descriptor, so its place is checked
        // before the name in it.
        if (at->stillLeadsHere() != 0 || at->stat(named) != 0)
            return false;
    } else if (RootedStat(root, rel, named) != 0) {
        return false;
    }
    return named.st_dev == now.st_dev && named.st_ino == now.st_ino;
}
