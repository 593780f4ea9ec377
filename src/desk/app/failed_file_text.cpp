#include "desk/app/failed_file_text.h"

#include "desk/widgets/str_table.h"

#include <QRegularExpression>

namespace {

// The folder the daemon's reason names by this wording ("(/.*)" in pattern), or "".
QString folderNamed(const ustring& reason, const QRegularExpression& pattern) {
    const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(reason.c_str()));
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

QString UnwritableFolderOf(const ustring& reason) {
    // The daemon's own wording (its lasting-failure reason), read as it stands.
    static const QRegularExpression kReason(
        QRegularExpression::anchoredPattern(QStringLiteral("the folder '(/.*)' cannot be written")));
    return folderNamed(reason, kReason);
}

QString NoSpaceFolderOf(const ustring& reason) {
    static const QRegularExpression kReason(
        QRegularExpression::anchoredPattern(QStringLiteral("no space left in the folder '(/.*)'")));
    return folderNamed(reason, kReason);
}

QString FailedFileText(const FileEvent& failed, const QString& sync_folder) {
    const QString unwritable = UnwritableFolderOf(failed.m_error_reason);
    const QString full = unwritable.isEmpty() ? NoSpaceFolderOf(failed.m_error_reason) : QString();
    const QString folder = unwritable.isEmpty() ? full : unwritable;
    if (!folder.isEmpty()) {
        QString base = sync_folder;
        while (base.endsWith(QLatin1Char('/'))) {
            base.chop(1);
        }
        // "/" is the session folder itself.
        const QString local = folder == QLatin1String("/") ? (base.isEmpty() ? folder : base)
                                                            : base + folder;
        return StrTable::LoadStr(unwritable.isEmpty() ? StrTable::status_desc_folder_no_space
                                                      : StrTable::status_desc_folder_not_writable)
            .arg(local);
    }
    const QString path = QString::fromUtf8(failed.m_path.c_str());
    return StrTable::LoadStr(StrTable::label_locked_file).arg(path.mid(path.lastIndexOf('/') + 1));
}
