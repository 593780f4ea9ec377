// A short text without a closing mark (the Status cell's) is closed with a full stop first, so
// that the steps read as a sentence of their own.
#include "desk/app/choose_folder_steps.h"

#include "desk/widgets/str_table.h"

QString WithChooseFolderSteps(const QString& text) {
    QString joined = text;
    if (!joined.isEmpty() && joined.back().isLetterOrNumber()) {
        joined += QLatin1Char('.');
    }
    return joined + QLatin1Char(' ') + StrTable::LoadStr(StrTable::status_desc_choose_folder_steps);
}
