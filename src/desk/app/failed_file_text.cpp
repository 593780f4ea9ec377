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

QString MediumFolderOf(const ustring& reason) {
    // The daemon's reason for a folder held while its medium is missing.
    static const QRegularExpression kReason(QRegularExpression::anchoredPattern(
        QStringLiteral("the medium of folder '(/.*)' is not mounted")));
    return folderIn(kReason, reason);
}

bool NamesAFolder(const ustring& reason) {
    return !UnwritableFolderOf(reason).isEmpty() || !MediumFolderOf(reason).isEmpty();
}

QString FailedFileText(const FileEvent& failed, const QString& sync_folder) {
    QString folder = UnwritableFolderOf(failed.m_error_reason);
    int text = StrTable::status_desc_folder_not_writable;
    if (folder.isEmpty()) {
        folder = MediumFolderOf(failed.m_error_reason);
        text = StrTable::status_desc_medium_not_mounted;
    }
    if (!folder.isEmpty()) {
        QString base = sync_folder;
        while (base.endsWith(QLatin1Char('/'))) {
            base.chop(1);
        }
        // "/" is the session folder itself.
        const QString local = folder == QLatin1String("/") ? (base.isEmpty() ? folder : base)
                                                            : base + folder;
        return StrTable::LoadStr(text).arg(local);
    }
    const QString path = QString::fromUtf8(failed.m_path.c_str());
    return StrTable::LoadStr(StrTable::label_locked_file).arg(path.mid(path.lastIndexOf('/') + 1));
}
