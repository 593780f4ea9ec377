// Folder removal and copy for the installer's work copy: removal through the rooted-path layer,
// copies by descriptors opened with O_NOFOLLOW, so a link planted in the folder leads nowhere.
#include "desk/versions/upgrade_folders.h"

#include "core/log_text.h"
#include "core/logger.h"
#include "core/rooted_path.h"
#include "core/unique_fd.h"

#include <QDir>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Removes and copies folder trees for the upgrade code. rmDir splits a path into parent and name
// and leaves the removal to RootedRemove; cpDir first clears the target with rmDir, then walks the
// source, calling itself for folders and CopyRegularFile for files. RemoveUpgradeLeftovers applies
// rmDir to each leftover it finds by name. Failures come back as false, and a copy that fails
// midway leaves what it has written so far.
constexpr const char* kTag = "auto_upgrade";

std::string logText(const QString& text) {
    return EscapeForLog(text.toStdString());
}

QByteArray local(const QString& path) {
    return path.toLocal8Bit();
}

} // namespace

bool rmDir(const QString& dirPath) {
    // cleanPath drops a trailing slash, so /a/b/ gives parent /a and name b instead of an empty
    // name. The root folder still has an empty name and is refused below, as is a path that ends
    // in "..".
    const QString clean = QDir::cleanPath(dirPath);
    const QFileInfo info(clean);
    const QString parent = info.path();
    const QString name = info.fileName();
    if (name.isEmpty() || name == QLatin1String("..") || name == QLatin1String(".")) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] upgrade-folders(%d): refusing to remove [%s]\n",
                logText(dirPath).c_str());
        return false;
    }
    const int rc = RootedRemove(ustring(parent.toStdString()), ustring(name.toStdString()));
    if (rc != 0) {
        // RootedRemove reports failure as a negative errno value, hence the sign change for
        // strerror.
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] upgrade-folders(%d): cannot remove [%s]: %s\n",
                logText(dirPath).c_str(), strerror(-rc));
        return false;
    }
    return true;
}

bool CopyRegularFile(const QString& src, const QString& dst, mode_t mode, QString& reason) {
    // With O_NOFOLLOW the open fails when src itself is a link. The type is then read from the
    // open descriptor, so the file that was checked is the file that gets copied.
    UniqueFd in(open(local(src).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (in.get() < 0 || fstat(in.get(), &st) != 0) {
        reason = QStringLiteral("%1: %2").arg(src, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        reason = QStringLiteral("%1 is not a regular file").arg(src);
        return false;
    }
    // O_EXCL makes an existing dst an error, so callers must clear the target first. This also
    // holds after a failed copy, whose partial dst stays in place.
    UniqueFd out(open(local(dst).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      mode));
    if (out.get() < 0) {
        reason = QStringLiteral("%1: %2").arg(dst, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    char block[64 * 1024];
    for (;;) {
        const ssize_t n = read(in.get(), block, sizeof(block));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            reason = QStringLiteral("read %1: %2").arg(src, QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        if (n == 0) {
            break;
        }
        // write may take less than it was offered: if 4096 of 65536 bytes go out, the next round
        // starts at block + 4096 with 61440 left.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(out.get(), block + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) {
                continue;
            }
            if (w < 0) {
                reason = QStringLiteral("write %1: %2").arg(dst, QString::fromLocal8Bit(strerror(errno)));
                return false;
            }
            done += w;
        }
    }
    // The mode given to open is reduced by the umask, for example 0664 to 0644 under 022. This
    // sets exactly the requested mode.
    if (fchmod(out.get(), mode) != 0) {
        reason = QStringLiteral("chmod %1: %2").arg(dst, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    return true;
}

bool cpDir(const QString& srcPath, const QString& dstPath) {
    // Only a warning, because a target that is still there makes the mkdir below fail, and the
    // copy ends there.
    if (!rmDir(dstPath)) {
        ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] upgrade-folders(%d): [%s] stays before the copy\n",
                logText(dstPath).c_str());
    }
    if (mkdir(local(dstPath).constData(), 0700) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] upgrade-folders(%d): cannot create [%s]: %s\n",
                logText(dstPath).c_str(), strerror(errno));
        return false;
    }
    // The source itself must be a folder, not a link to one.
    UniqueFd dirFd(open(local(srcPath).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dirFd.get() < 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] upgrade-folders(%d): cannot open [%s]: %s\n",
                logText(srcPath).c_str(), strerror(errno));
        return false;
    }
    // release() hands the descriptor to the DIR, and closedir closes it at the end.
    DIR* dir = fdopendir(dirFd.release());
    if (dir == nullptr) {
        return false;
    }
    bool ok = true;
    while (struct dirent* entry = readdir(dir)) {
        const QString name = QString::fromLocal8Bit(entry->d_name);
        if (name == QLatin1String(".") || name == QLatin1String("..")) {
            continue;
        }
        const QString src = srcPath + QLatin1Char('/') + name;
        const QString dst = dstPath + QLatin1Char('/') + name;
        struct stat st {};
        // Looks at the entry itself, not at what a link names. Both copy routines open their
        // source with O_NOFOLLOW again, so an entry that turns into a link after this test makes
        // the copy fail.
        if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            break;
        }
        if (S_ISDIR(st.st_mode)) {
            if (!cpDir(src, dst)) {
                ok = false;
                break;
            }
        } else if (S_ISREG(st.st_mode)) {
            QString reason;
            // Only the owner's execute bit is carried over: 0755 becomes 0700 and 0644 becomes
            // 0600.
            if (!CopyRegularFile(src, dst, (st.st_mode & 0100) ? 0700 : 0600, reason)) {
                ORV_LOG(Logger::L_ERR, kTag, "[ERROR] upgrade-folders(%d): copy: %s\n",
                        logText(reason).c_str());
                ok = false;
                break;
            }
        } else {
            // A skipped link or special file leaves ok true, so a successful copy may hold fewer
            // entries than its source.
            ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] upgrade-folders(%d): Unhandled item: [%s] in cpDir.\n",
                    logText(src).c_str());
        }
    }
    closedir(dir);
    return ok;
}

bool RemoveUpgradeLeftovers(const QString& downloadFolder) {
    const QDir folder(downloadFolder);
    bool ok = true;
    // Hidden and System widen the match to dot files, special files and links whose target is
    // gone.
    const QStringList names = folder.entryList(
        {QStringLiteral("unpack-*"), QStringLiteral("autoupgrade"), QStringLiteral("*.tar.gz")},
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        // rmDir stands before && so that the remaining names are still removed after one failure.
        ok = rmDir(folder.filePath(name)) && ok; // a link among them goes as itself
    }
    return ok;
}
