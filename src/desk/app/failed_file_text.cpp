#include "desk/app/failed_file_text.h"

#include "desk/widgets/str_table.h"

#include <QRegularExpression>

QString UnwritableFolderOf(const ustring& reason) {
    // The daemon's own wording (its lasting-failure reason), read as it stands.
    static const QRegularExpression kReason(
        QRegularExpression::anchoredPattern(QStringLiteral("the folder '(/.*)' cannot be written")));
    const QRegularExpressionMatch match = kReason.match(QString::fromUtf8(reason.c_str()));
    return match.hasMatch() ? match.captured(1) : QString();
}

QString FailedFileText(const FileEvent& failed, const QString& sync_folder) {
    const QString folder = UnwritableFolderOf(failed.m_error_reason);
    if (!folder.isEmpty()) {
        QString base = sync_folder;
        while (base.endsWith(QLatin1Char('/'))) {
            base.chop(1);
        }
        // "/" is the session folder itself.
        const QString local = folder == QLatin1String("/") ? (base.isEmpty() ? folder : base)
                                                            : base + folder;
        return StrTable::LoadStr(StrTable::status_desc_folder_not_writable).arg(local);
    }
    const QString path = QString::fromUtf8(failed.m_path.c_str());
    return StrTable::LoadStr(StrTable::label_locked_file).arg(path.mid(path.lastIndexOf('/') + 1));
}
