#include "desk/app/failed_file_text.h"

#include "desk/widgets/str_table.h"

#include <QRegularExpression>

namespace {

// The folder a reason of the daemon's own wording names (read as it stands), or empty.
QString folderIn(const QRegularExpression& pattern, const ustring& reason) {
    const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(reason.c_str()));
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

QString UnwritableFolderOf(const ustring& reason) {
    // The daemon's lasting-failure reason.
    static const QRegularExpression kReason(
        QRegularExpression::anchoredPattern(QStringLiteral("the folder '(/.*)' cannot be written")));
    return folderIn(kReason, reason);
}

QString NoSpaceFolderOf(const ustring& reason) {
    // The daemon's lasting-failure reason for a full file system.
    static const QRegularExpression kReason(
        QRegularExpression::anchoredPattern(QStringLiteral("no space left in the folder '(/.*)'")));
    return folderIn(kReason, reason);
}

QString MediumFolderOf(const ustring& reason) {
    // The daemon's reason for a folder held while its medium is missing.
    static const QRegularExpression kReason(QRegularExpression::anchoredPattern(
        QStringLiteral("the medium of folder '(/.*)' is not mounted")));
    return folderIn(kReason, reason);
}

namespace {

struct FolderReason {
    QString (*folder_of)(const ustring&);
    int text;
};

const FolderReason kFolderReasons[] = {
    {UnwritableFolderOf, StrTable::status_desc_folder_not_writable},
    {NoSpaceFolderOf, StrTable::status_desc_folder_no_space},
    {MediumFolderOf, StrTable::status_desc_medium_not_mounted},
};

} // namespace

bool HasOwnReason(const FileEvent& failed) {
    if (failed.m_error_reason.empty()) {
        return false;
    }
    if (failed.m_set_aside) {
        return true;
    }
    // A reason naming a folder is the daemon's, whichever report carried it.
    for (const FolderReason& r : kFolderReasons) {
        if (!r.folder_of(failed.m_error_reason).isEmpty()) {
            return true;
        }
    }
    return false;
}

namespace {

// The path a person finds on disk of the daemon's session-relative one ("/" first; "/" is the
// session folder itself).
QString localPath(const QString& sync_folder, const QString& relative) {
    QString base = sync_folder;
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    if (relative == QLatin1String("/")) {
        return base.isEmpty() ? relative : base;
    }
    return base + relative;
}

} // namespace

QString FailedFileText(const FileEvent& failed, const QString& sync_folder) {
    for (const FolderReason& r : kFolderReasons) {
        const QString folder = r.folder_of(failed.m_error_reason);
        if (!folder.isEmpty()) {
            return StrTable::LoadStr(r.text).arg(localPath(sync_folder, folder));
        }
    }
    const QString path = QString::fromUtf8(failed.m_path.c_str());
    if (HasOwnReason(failed)) {
        // In the daemon's words, the path as it names it (stray bytes escaped); one arg() call,
        // so a "%1" in a name is never taken for a placeholder.
        return StrTable::LoadStr(StrTable::status_desc_item_set_aside)
            .arg(localPath(sync_folder, path), QString::fromUtf8(failed.m_error_reason.c_str()));
    }
    return StrTable::LoadStr(StrTable::label_locked_file).arg(path.mid(path.lastIndexOf('/') + 1));
}
