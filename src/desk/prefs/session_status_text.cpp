// The status text of a share-table row.
#include "desk/prefs/share_table.h"

#include "desk/app/choose_folder_steps.h"
#include "desk/app/kx_session.h"
#include "desk/app/system_info_manager.h"
#include "desk/widgets/str_table.h"

namespace {

// A code no row names: the share does not sync as far as we know, and the cell says so.
QString unmapped(int value) {
    return StrTable::LoadStr(StrTable::err_status_unknown).arg(value);
}

QString connectionErrorText(int error) {
    switch (error) {
    case -1:
        return StrTable::LoadStr(StrTable::err_disconn);
    case -2:
    case -3:
    case -4:
        return StrTable::LoadStr(StrTable::err_version_short);
    case -5:
        return StrTable::LoadStr(StrTable::tray_kx_change);
    case -6:
        return StrTable::LoadStr(StrTable::err_auth_short);
    case -7:
        return StrTable::LoadStr(StrTable::err_ssl_verify_fail);
    default:
        return unmapped(error);
    }
}

// A held share's text, which offers another folder, and the steps that choose one.
QString withSteps(int id) {
    return WithChooseFolderSteps(StrTable::LoadStr(id));
}

QString sessionErrorText(int error) {
    switch (error) { // the code as stored, which may be one no enumerator names
    case SessionObj::SESSION_ERR_VIEW:
        return StrTable::LoadStr(StrTable::err_share_nonexist_short);
    case SessionObj::SESSION_ERR_PERMISSION:
        return StrTable::LoadStr(StrTable::err_share_perm_short);
    case SessionObj::SESSION_ERR_QUOTA:
        return StrTable::LoadStr(StrTable::msg_quotafull);
    case SessionObj::SESSION_ERR_DISKFULL:
        return StrTable::LoadStr(StrTable::msg_diskfull);
    case SessionObj::SESSION_ERR_LOCAL_DISKFULL:
        return StrTable::LoadStr(StrTable::msg_localdiskfull);
    case SessionObj::SESSION_ERR_SYNCFOLDER_MISS:
        return withSteps(StrTable::err_folder_missing_short);
    case SessionObj::SESSION_ERR_READ_ONLY:
        return withSteps(StrTable::err_folder_read_only_short);
    case SessionObj::SESSION_ERR_UNKNOWN:
        return withSteps(StrTable::err_share_refused_short);
    case SessionObj::SESSION_ERR_FILES_SET_ASIDE:
        // Without the item itself (the share page names it when it has it).
        return StrTable::LoadStr(StrTable::notify_abnormal_short);
    case SessionObj::SESSION_ERR_SYNCFOLDER_REPLACED:
        return withSteps(StrTable::err_folder_replaced_short);
    case SessionObj::SESSION_ERR_SYNCFOLDER_EMPTY:
        return withSteps(StrTable::err_folder_empty_short);
    case SessionObj::SESSION_ERR_MEDIUM_MISSING:
        return withSteps(StrTable::err_folder_medium_short);
    case SessionObj::SESSION_ERR_OK:
        break;
    }
    return unmapped(error);
}

} // namespace

QString statCode2String(int session_status, int session_err, int connection_status,
                        int connection_err) {
    if (connection_err != 0) {
        return connectionErrorText(connection_err);
    }
    if (session_err != 0) {
        return sessionErrorText(session_err);
    }
    // A paused or linking server says so whatever its sessions report.
    if (connection_status == 2) {
        return StrTable::LoadStr(StrTable::tray_status_paused);
    }
    // A sync service given up on reaches no server until Exit and a new start: not "Connecting"
    // for ever (the Overview says what happened).
    if (SystemInfoManager::getInstance().getSysStatus() ==
        SystemInfoManager::SYS_ERR_SERVICE_STOPPED) {
        return StrTable::LoadStr(StrTable::notify_abnormal_short);
    }
    if (connection_status == 1) {
        return StrTable::LoadStr(StrTable::msg_linking);
    }
    switch (session_status) {
    case 0:
        return {};
    case 1:
        return StrTable::LoadStr(StrTable::tray_uptodate);
    case 2:
        return StrTable::LoadStr(StrTable::try_syncing);
    case 3:
        return StrTable::LoadStr(StrTable::tray_status_paused);
    default:
        return unmapped(session_status);
    }
}
