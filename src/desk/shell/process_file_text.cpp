// The display text of one file in transfer.
#include "desk/shell/short_file_name.h"
#include "desk/shell/sys_tray.h"
#include "desk/widgets/str_table.h"

QString formalizeProcessFileText(const QString& /*syncfolder*/, const QString& path,
                                 const QString& action, const QString& rate,
                                 const QString& progress) {
    // Section -1 is what follows the last '/': "/docs/a.txt" gives "a.txt", and a path without '/'
    // stays whole.
    const QString name = shortenFileName(path.section(QLatin1Char('/'), -1));
    if (action == QLatin1String("Preparing")) {
        return name + QStringLiteral(" (") + StrTable::LoadStr(StrTable::msg_progress) +
               QLatin1Char(')');
    }
    // The match is exact and case-sensitive: every action except "Preparing" and "uploading" is
    // labelled as a download. With rate "1.5" and progress "40", the text ends in ", 1.5MB/s,
    // 40%)".
    const int label = action == QLatin1String("uploading") ? StrTable::label_uploading
                                                            : StrTable::label_downloading;
    return name + QStringLiteral(" (") + StrTable::LoadStr(label) + QStringLiteral(", ") + rate +
           QStringLiteral("MB/s, ") + progress + QStringLiteral("%)");
}
