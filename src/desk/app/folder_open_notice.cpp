// The file manager is looked up again after a failure, so that a folder refused for another
// reason (a relative path, env not started) is not reported as a missing file manager.
#include "desk/app/folder_open_notice.h"

#include "desk/app/shell_api.h"
#include "desk/widgets/prompts.h"
#include "desk/widgets/str_table.h"

bool OpenFolderOrTell(const QString& folder, QWidget* parent) {
    if (SHAPIOpenFolder(folder)) {
        return true;
    }
    if (folderOpener().isEmpty()) {
        Prompts::current().warning(StrTable::LoadStr(StrTable::app_name),
                                   StrTable::LoadStr(StrTable::msg_no_file_manager).arg(folder),
                                   parent);
    }
    return false;
}
