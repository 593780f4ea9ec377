// Unpacking is done by tar into a fresh mkdtemp folder; then every entry is examined without
// following links (fstatat with AT_SYMLINK_NOFOLLOW), and each link is resolved by the kernel
// with RESOLVE_BENEATH so that one leading out, directly or through other links, is found.
#include "desk/versions/upgrade_archive.h"

#include "core/log_text.h"
#include "core/logger.h"
#include "core/unique_fd.h"
#include "desk/versions/upgrade_folders.h"

#include <QFileInfo>
#include <QProcess>

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Turns a package file into a checked folder tree, or into a reason for refusing it.
// UnpackUpgradePackage derives the expected top folder from the file name, makes a new folder, and
// has listedInsideTop judge tar's two listings before a byte is unpacked. Only then does tar
// extract, after which examine walks the real tree and the upgrade program is tested. The first
// failure fills the reason, and once the new folder exists each refusal also tries to remove it.
// No state is kept between calls.
constexpr const char* kTag = "auto_upgrade";

std::string logText(const QString& text) {
    return EscapeForLog(text.toStdString());
}

// Opens rel below the root folder rootFd, following links only while they stay beneath it.
int openBeneath(int rootFd, const std::string& rel) {
    // O_PATH only locates the target, so a link to an unreadable file still resolves. From root,
    // the link top/bin/x to ../../y ends at root/y and is accepted, while ../../../y climbs above
    // root and fails. A dangling link fails too, and on a kernel that lacks openat2 every link
    // does. The caller reads errno for the reason.
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(syscall(SYS_openat2, rootFd, rel.c_str(), &how, sizeof(how)));
}

// Examines the folder dirFd (at rel below the root) and everything in it. False with reason
// at the first entry that is not allowed.
bool examine(int rootFd, int dirFd, const std::string& rel, QString& reason) {
    // closedir closes the descriptor it was given, so the listing gets a duplicate and dirFd stays
    // open for its owner. For the top call dirFd is also rootFd, which later link checks still
    // need.
    DIR* dir = fdopendir(dup(dirFd));
    if (dir == nullptr) {
        reason = QStringLiteral("cannot list %1").arg(QString::fromStdString(rel));
        return false;
    }
    bool ok = true;
    while (struct dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        const std::string path = rel.empty() ? name : rel + "/" + name;
        const QString shown = QString::fromStdString(EscapeForLog(path));
        struct stat st {};
        if (fstatat(dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            reason = QStringLiteral("cannot read %1").arg(shown);
            ok = false;
        } else if ((st.st_mode & (S_ISUID | S_ISGID)) != 0) {
            // Tested before the type, so a folder with a set-id bit is refused as well as a file.
            reason = QStringLiteral("%1 has a set-id bit").arg(shown);
            ok = false;
        } else if (S_ISDIR(st.st_mode)) {
            UniqueFd sub(openat(dirfd(dir), name.c_str(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            // A nested examine sets its own reason; only a failed open leaves it unset, and the
            // next test fills that in. rootFd is passed down unchanged, because links are judged
            // against the whole unpack folder and not the folder they lie in.
            ok = sub.get() >= 0 && examine(rootFd, sub.get(), path, reason);
            if (sub.get() < 0) {
                reason = QStringLiteral("cannot open %1").arg(shown);
            }
        } else if (S_ISREG(st.st_mode)) {
            // A freshly unpacked file has one name. A count of 2 means that a second name for the
            // same data exists, inside the tree or elsewhere, so both cases are refused.
            if (st.st_nlink != 1) {
                reason = QStringLiteral("%1 is a hard link").arg(shown);
                ok = false;
            }
        } else if (S_ISLNK(st.st_mode)) {
            UniqueFd target(openBeneath(rootFd, path));
            if (target.get() < 0) {
                reason = QStringLiteral("%1 is a link leading out of the package or to nothing (%2)")
                             .arg(shown, QString::fromLocal8Bit(strerror(errno)));
                ok = false;
            }
        } else {
            reason = QStringLiteral("%1 is a device, fifo or socket").arg(shown);
            ok = false;
        }
        if (!ok) {
            break;
        }
    }
    closedir(dir);
    return ok;
}

// Runs tar with args (a listing) under the limit; its standard output, or false.
bool listArchive(const QStringList& args, int limitMs, QByteArray& out) {
    const QString program = TarProgram();
    if (program.isEmpty()) {
        return false;
    }
    QProcess tar;
    // tar's messages go to this process's error output, so the captured standard output holds
    // nothing but listing lines.
    tar.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tar.start(program, args);
    // waitForFinished is false on a timeout and also when tar could not start. The kill and the
    // second wait reap a tar that still runs before the QProcess is destroyed.
    if (!tar.waitForFinished(limitMs) || tar.exitStatus() != QProcess::NormalExit ||
        tar.exitCode() != 0) {
        tar.kill();
        tar.waitForFinished(5000);
        return false;
    }
    out = tar.readAllStandardOutput();
    return true;
}

// Lists the archive's member names (tar escapes odd bytes, one name a line): each must be the
// top folder or below it, with no ".." component. tar itself would strip a leading "/" and
// unpack such a member all the same.
bool listedInsideTop(const QString& packagePath, const QString& top, int limitMs,
                     qint64 maxUnpackedBytes, QString& reason) {
    // The long listing first: each line starts with the member's type and mode, so a device,
    // fifo, hard link or set-id bit is refused here, whatever tar would make of it on unpacking.
    // Its third field (owners shown as numbers, so without blanks) is the member's size: tar
    // writes what the headers say, so their sum is what unpacking would take.
    QByteArray listing;
    // --force-local keeps a colon in the path from being read as host:file. The escape quoting
    // writes a line break inside a name as \n, which keeps one member to one line.
    if (!listArchive({QStringLiteral("--force-local"), QStringLiteral("--numeric-owner"),
                      QStringLiteral("--quoting-style=escape"), QStringLiteral("-tvzf"), packagePath},
                     limitMs, listing)) {
        reason = QStringLiteral("tar cannot list the package");
        return false;
    }
    qint64 total = 0;
    for (const QByteArray& line : listing.split('\n')) {
        if (line.isEmpty()) {
            continue;
        }
        // Position 0 is the type, and positions 3 and 6 are the execute places of owner and group.
        // So -rwxr-xr-x passes, -rwsr-xr-x is refused for its s, and a hard link is refused
        // because tar shows its type as h. A capital S is a set-id bit without the execute bit.
        const bool plainType = line.size() >= 10 && (line[0] == '-' || line[0] == 'd' || line[0] == 'l');
        const bool setId = line.size() >= 10 && (line[3] == 's' || line[3] == 'S' ||
                                                 line[6] == 's' || line[6] == 'S');
        if (!plainType || setId) {
            reason = QStringLiteral("the member [%1] is not a plain folder, file or link")
                         .arg(QString::fromStdString(EscapeForLog(line.toStdString())));
            return false;
        }
        // tar pads the size column with blanks; simplified() folds each run into one, so
        // "-rw-r--r-- 0/0   5120 ..." splits with 5120 at index 2. A line with fewer than three
        // fields leaves number false and is refused below.
        const QList<QByteArray> fields = line.simplified().split(' ');
        bool number = false;
        const qint64 size = fields.size() > 2 ? fields[2].toLongLong(&number) : 0;
        if (!number || size < 0) {
            reason = QStringLiteral("the member [%1] has no size")
                         .arg(QString::fromStdString(EscapeForLog(line.toStdString())));
            return false;
        }
        total += size;
        // Checked after each member, so the loop stops at the first one that goes over. A sum
        // equal to the bound still passes.
        if (total > maxUnpackedBytes) {
            reason = QStringLiteral("the package unpacks to more than %1 bytes").arg(maxUnpackedBytes);
            return false;
        }
    }
    // A second listing, of names alone: the long form puts other fields before the name and adds
    // the target after a link's name, so a name could not be cut out of it reliably. This call
    // replaces the contents of listing.
    if (!listArchive({QStringLiteral("--force-local"), QStringLiteral("--quoting-style=escape"),
                      QStringLiteral("-tzf"), packagePath},
                     limitMs, listing)) {
        reason = QStringLiteral("tar cannot list the package");
        return false;
    }
    // Limits the work of the name loop below to 16777216 bytes of listing.
    if (listing.size() > 16 * 1024 * 1024) {
        reason = QStringLiteral("the package lists too many members");
        return false;
    }
    for (const QByteArray& line : listing.split('\n')) {
        if (line.isEmpty()) {
            continue;
        }
        QString name = QString::fromUtf8(line);
        // Archives made from "." write ./top/file, which becomes top/file here. A bare "./" member
        // becomes empty and is refused below for having no parts.
        while (name.startsWith(QStringLiteral("./"))) {
            name = name.mid(2);
        }
        const QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // The leading slash is tested on the name itself, because SkipEmptyParts would hide it.
        // With top "desk", desk/bin/a passes, while desk2/a, /desk/a and desk/../a are refused:
        // whole components are compared, not prefixes.
        if (name.startsWith(QLatin1Char('/')) || parts.isEmpty() || parts.first() != top ||
            parts.contains(QStringLiteral(".."))) {
            reason = QStringLiteral("the member [%1] lies outside the folder %2")
                         .arg(QString::fromStdString(EscapeForLog(line.toStdString())), top);
            return false;
        }
    }
    return true;
}

} // namespace

QString TarProgram() {
    // Fixed absolute paths mean that PATH has no say in which tar runs. With neither present,
    // listArchive fails, so a package is refused before the extraction step.
    for (const char* candidate : {"/usr/bin/tar", "/bin/tar"}) {
        if (::access(candidate, X_OK) == 0) {
            return QString::fromLatin1(candidate);
        }
    }
    return QString();
}

qint64 UnpackBound(qint64 packageBytes, const QString& downloadFolder) {
    const qint64 most = std::numeric_limits<qint64>::max();
    // Dividing first keeps the product from overflowing. A 50 MB package gives 400 MB; with 300 MB
    // free, the result is 300 MB.
    qint64 bound = packageBytes > most / kUnpackFactor ? most : packageBytes * kUnpackFactor;
    struct statvfs fs {};
    if (statvfs(downloadFolder.toLocal8Bit().constData(), &fs) == 0) {
        // f_bavail counts the blocks open to unprivileged users, in units of f_frsize, so space
        // reserved for root is left out.
        bound = std::min(bound, static_cast<qint64>(fs.f_bavail) * static_cast<qint64>(fs.f_frsize));
    } else {
        bound = 0; // no room known: nothing is unpacked
    }
    return bound;
}

// On success the caller owns result.folder, and nothing here removes it later. After an early
// refusal, for the name or a failed mkdtemp, folder is empty. The time limit applies to each tar
// run separately: two listings and one extraction, so about six minutes at most with the default
// 120000 ms, besides the short waits after a kill.
UnpackedPackage UnpackUpgradePackage(const QString& packagePath, const QString& downloadFolder,
                                     int tarLimitMs, qint64 maxUnpackedBytes) {
    UnpackedPackage result;
    if (maxUnpackedBytes < 0) {
        maxUnpackedBytes = UnpackBound(QFileInfo(packagePath).size(), downloadFolder);
    }
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] upgrade-unpack(%d): %s\n", logText(packagePath).c_str());
    const QString fileName = QFileInfo(packagePath).fileName();
    const QString top = fileName.left(fileName.size() - kPackageSuffixLength);
    // A 20-character name gives a 9-character top, and one of exactly 11 gives an empty one. An
    // empty top, "." or ".." would make the program path below point at something other than a
    // folder of the package.
    if (fileName.size() <= kPackageSuffixLength || top == QLatin1String(".") ||
        top == QLatin1String("..")) {
        result.reason = QStringLiteral("the package name [%1] names no folder").arg(fileName);
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] upgrade-unpack(%d): %s\n", logText(result.reason).c_str());
        return result;
    }
    // mkdtemp replaces the X's in this buffer and creates the folder with mode 0700. The unpack-
    // prefix must keep matching the pattern in RemoveUpgradeLeftovers, which clears folders from
    // earlier attempts.
    QByteArray pattern = (downloadFolder + QStringLiteral("/unpack-XXXXXX")).toLocal8Bit();
    if (mkdtemp(pattern.data()) == nullptr) {
        result.reason = QStringLiteral("cannot create a folder to unpack into: %1")
                            .arg(QString::fromLocal8Bit(strerror(errno)));
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] upgrade-unpack(%d): %s\n", logText(result.reason).c_str());
        return result;
    }
    result.folder = QString::fromLocal8Bit(pattern);

    if (!listedInsideTop(packagePath, top, tarLimitMs, maxUnpackedBytes, result.reason)) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] upgrade-unpack(%d): package refused: %s\n",
                logText(result.reason).c_str());
        if (!rmDir(result.folder)) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] upgrade-unpack(%d): cannot remove %s\n",
                    logText(result.folder).c_str());
        }
        return result;
    }

    QProcess tar;
    tar.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tar.setStandardOutputFile(QProcess::nullDevice());
    // The tree belongs to the user who runs this, not to the owners named in the archive, and the
    // umask applies to the modes. A package path with blanks needs no quoting, since no shell is
    // involved.
    tar.start(TarProgram(),
              {QStringLiteral("--force-local"), QStringLiteral("--no-same-owner"),
               QStringLiteral("--no-same-permissions"),
               QStringLiteral("-zxf"), packagePath, QStringLiteral("-C"), result.folder});
    const bool ended = tar.waitForFinished(tarLimitMs);
    if (!ended) {
        tar.kill();
        tar.waitForFinished(5000);
    }
    UniqueFd root(open(pattern.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const QString program = result.folder + QLatin1Char('/') + top + QStringLiteral("/autoupgrade");
    struct stat st {};
    // tar's outcome is tested first, because a killed or failed run can leave a partial tree that
    // would otherwise pass examine.
    if (!ended || tar.exitStatus() != QProcess::NormalExit || tar.exitCode() != 0) {
        result.reason = QStringLiteral("tar did not unpack the package (exit %1)").arg(tar.exitCode());
    } else if (root.get() < 0) {
        result.reason = QStringLiteral("the unpack folder is gone");
    } else if (!examine(root.get(), root.get(), std::string(), result.reason)) {
        // reason set
    } else if (lstat(program.toLocal8Bit().constData(), &st) != 0 || !S_ISREG(st.st_mode) ||
               (st.st_mode & S_IXUSR) == 0) {
        // lstat is used because examine accepts links that stay inside; a link named autoupgrade
        // is still refused here. The owner's execute bit is the one that counts.
        result.reason = QStringLiteral("%1/autoupgrade is not a regular executable").arg(top);
    } else {
        result.ok = true;
        result.program = program;
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] upgrade-unpack(%d): upgrade program %s\n",
                logText(program).c_str());
        return result;
    }
    ORV_LOG(Logger::L_ERR, kTag, "[ERROR] upgrade-unpack(%d): package refused: %s\n",
            logText(result.reason).c_str());
    if (!rmDir(result.folder)) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] upgrade-unpack(%d): the refused tree stays at %s\n",
                logText(result.folder).c_str());
    }
    return result;
}
