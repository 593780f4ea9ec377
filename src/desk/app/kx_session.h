// SessionObj: one sync session in the linked-server registry: its stored record plus the status,
// error and syncing-file count the daemon last reported.
// Owned by the registry (KXManager) from addSessionMember to its removal or the registry's clear.
// Not thread-safe: every access goes through the registry's session lock.
#pragma once

#include "clientdb/system_db_records.h"

#include <cstdint>

class SessionObj {
public:
    enum SessionStatus {
        SESSION_STAT_STOP = 0,
        SESSION_STAT_UPTODATE = 1,
        SESSION_STAT_SYNCING = 2,
        SESSION_STAT_PAUSE = 3,
        SESSION_STAT_UNKNOWN = 4,
    };
    enum SessionError {
        SESSION_ERR_OK = 0,
        SESSION_ERR_VIEW = -1,
        SESSION_ERR_PERMISSION = -2,
        SESSION_ERR_QUOTA = -3,
        SESSION_ERR_DISKFULL = -4,
        SESSION_ERR_LOCAL_DISKFULL = -5,
        SESSION_ERR_SYNCFOLDER_MISS = -6,
        SESSION_ERR_READ_ONLY = -7,
        SESSION_ERR_UNKNOWN = -8,
        // Not one of the daemon's codes: the daemon syncs the share but set files of it aside
        // that it cannot place (the failed-file list names them): the share needs the user's
        // attention, it is not up to date. Set and cleared from the status poll alone.
        SESSION_ERR_FILES_SET_ASIDE = -9,
        // Not one of the daemon's codes: a link, a file or anything but a folder stands at the
        // sync folder's name. The session is held (nothing is read from or written to what
        // stands there) until the folder is back.
        SESSION_ERR_SYNCFOLDER_REPLACED = -10,
        // Not one of the daemon's codes: the daemon found the sync folder empty, though the
        // share's records list files in it (an unmounted disk's mount point looks so). Held
        // until the folder changes, or offered again at a refused share's pace.
        SESSION_ERR_SYNCFOLDER_EMPTY = -11,
        // Not one of the daemon's codes: the daemon holds the sync folder because it was a disk
        // of its own and lies on its parent's disk now (the disk is not mounted). Held as the
        // empty folder is.
        SESSION_ERR_MEDIUM_MISSING = -12,
    };

    // The error's name for the logs ("SESSION_ERR_MEDIUM_MISSING"): the bare number reads as
    // another code of the same value (the tray's overall status -12 is a full local disk).
    static const char* errorName(SessionError error) {
        switch (error) {
        case SESSION_ERR_OK:
            return "SESSION_ERR_OK";
        case SESSION_ERR_VIEW:
            return "SESSION_ERR_VIEW";
        case SESSION_ERR_PERMISSION:
            return "SESSION_ERR_PERMISSION";
        case SESSION_ERR_QUOTA:
            return "SESSION_ERR_QUOTA";
        case SESSION_ERR_DISKFULL:
            return "SESSION_ERR_DISKFULL";
        case SESSION_ERR_LOCAL_DISKFULL:
            return "SESSION_ERR_LOCAL_DISKFULL";
        case SESSION_ERR_SYNCFOLDER_MISS:
            return "SESSION_ERR_SYNCFOLDER_MISS";
        case SESSION_ERR_READ_ONLY:
            return "SESSION_ERR_READ_ONLY";
        case SESSION_ERR_UNKNOWN:
            return "SESSION_ERR_UNKNOWN";
        case SESSION_ERR_FILES_SET_ASIDE:
            return "SESSION_ERR_FILES_SET_ASIDE";
        case SESSION_ERR_SYNCFOLDER_REPLACED:
            return "SESSION_ERR_SYNCFOLDER_REPLACED";
        case SESSION_ERR_SYNCFOLDER_EMPTY:
            return "SESSION_ERR_SYNCFOLDER_EMPTY";
        case SESSION_ERR_MEDIUM_MISSING:
            return "SESSION_ERR_MEDIUM_MISSING";
        }
        return "an unknown session error";
    }

    // The errors of a share held back from the daemon (its folder missing, empty, on an
    // unmounted disk or not writable, or refused): only its being added to the daemon again clears
    // them, never a pause or a resume.
    static bool isHoldError(SessionError error) {
        return error == SESSION_ERR_SYNCFOLDER_MISS || error == SESSION_ERR_READ_ONLY ||
               error == SESSION_ERR_UNKNOWN || error == SESSION_ERR_SYNCFOLDER_REPLACED ||
               error == SESSION_ERR_SYNCFOLDER_EMPTY || error == SESSION_ERR_MEDIUM_MISSING;
    }

    // A copy of the record; stopped, no error, no file syncing.
    explicit SessionObj(const SessionInfo& info) : m_session_info(info) {}

    SessionInfo getSessionEntryInfo() const { return m_session_info; }
    uint64_t getSessionId() const { return m_session_info.session_id; }
    uint64_t getBelongConnId() const { return m_session_info.conn_id; }
    SessionStatus getSessionStatus() const { return m_status; }
    SessionError getSessionError() const { return m_error; }

    // Written by the registry under its session lock.
    SessionInfo m_session_info;
    SessionStatus m_status = SESSION_STAT_STOP;
    SessionError m_error = SESSION_ERR_OK;
    uint32_t m_sync_count = 0; // files of the session being synced, as last reported
};
