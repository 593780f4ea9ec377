// Checksum form and MD5 of a file in blocks, so a package of any size costs one buffer.
#include "desk/versions/upgrade_checksum.h"

#include <QCryptographicHash>

#include <cerrno>
#include <unistd.h>

// Checks a checksum text, makes a file name from it and hashes an open file; since only hex digits
// pass the check, the name holds no slash or dot, and its lower case matches the form of the
// computed hash.
bool IsWellFormedChecksum(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.size() != 32) {
        return false;
    }
    for (QChar c : trimmed) {
        const char16_t u = c.unicode();
        const bool hex = (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') ||
                         (u >= u'A' && u <= u'F');
        if (!hex) {
            return false;
        }
    }
    return true;
}

QString ChecksumFileName(const QString& text) {
    return text.trimmed().toLower();
}

QString Md5HexOfDescriptor(int fd) {
    QCryptographicHash hash(QCryptographicHash::Md5);
    char block[64 * 1024];
    off_t offset = 0;
    for (;;) {
        // pread with its own offset starts at byte 0 wherever earlier reads or writes left the
        // descriptor, and does not move its position.
        const ssize_t n = pread(fd, block, sizeof(block), offset);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return QString();
        }
        if (n == 0) {
            break;
        }
        hash.addData(QByteArrayView(block, n));
        offset += n;
    }
    return QString::fromLatin1(hash.result().toHex());
}
