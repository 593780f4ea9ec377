// The two payload builders of every request that names a linked server or a sync session.
// Free functions without state.
// Thread-safe.
#pragma once

#include "clientdb/system_db_records.h"
#include "core/ustring.h"
#include "wire/pobject.h"

// Sets the 25 connection keys on obj (other keys stay). Numbers travel as the object's unsigned
// 64-bit integer, an int sign-extended, a bool as 0 or 1; ssl_allow_untrust is the connection's
// own flag, whatever its route; ssl_pin the fingerprint of the certificate its user accepted
// (empty when none).
void ConnectionEntryToPObject(const ConnectionEntry& entry, PObject& obj);
// Sets the 7 session keys on obj; config_path is the session folder under home, canonical when
// it resolves.
void SessionInfoToPObject(const SessionInfo& info, const ustring& home, PObject& obj);
// H/.Orvanta/Orvanta-data/session/<id>, as composed.
ustring sessionFolderPath(const ustring& home, uint64_t session_id);
