// The private-folder check reads the entry itself (lstat), so a link planted in its place fails.
#include "desk/versions/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// On success reason keeps whatever text the caller passed in.
bool CheckPrivateFolder(const QString& path, QString& reason) {
    if (path.isEmpty()) {
        reason = QStringLiteral("no private folder is set");
        return false;
    }
    struct stat st {};
    if (lstat(path.toLocal8Bit().constData(), &st) != 0) {
        reason = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    // A link would fail the folder test below as well; it is tested first to get a reason of its
    // own.
    if (S_ISLNK(st.st_mode)) {
        reason = QStringLiteral("%1 is a symbolic link").arg(path);
    } else if (!S_ISDIR(st.st_mode)) {
        reason = QStringLiteral("%1 is not a folder").arg(path);
    } else if (st.st_uid != geteuid()) {
        reason = QStringLiteral("%1 belongs to user id %2").arg(path).arg(st.st_uid);
    } else if ((st.st_mode & 07077) != 0) {
        // The mask also covers the set-id and sticky bits. Mode 0750 leaves 0050 and is refused,
        // shown as four octal digits; 0700 leaves 0 and passes.
        reason = QStringLiteral("%1 has mode %2, not 0700")
                     .arg(path)
                     .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    } else {
        return true;
    }
    return false;
}
