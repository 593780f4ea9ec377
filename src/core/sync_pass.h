// Password scrambling for the settings database and the scrambled fields of server requests:
// Blowfish CFB64 under a short key, then Base64. It hides a password from a casual look; it is
// not encryption against anyone who has the key.
// The key is a process-wide setting (default: the built-in value every program shares, so
// stored values keep reading back); set it once at start-up, before other threads run.
#pragma once

#include <string>

// The built-in 4-byte key, the default of the setting.
extern const std::string kDefaultSyncPassKey;

// Replaces the scrambling key (4 to 56 bytes). 0, or -1 with the key unchanged.
[[nodiscard]] int SetSyncPassKey(const std::string& key);
// The key in use.
const std::string& GetSyncPassKey();

void SyncPassEnc(const std::string& in, std::string& out);
// Restores a scrambled password up to its first zero byte; empty when `in` is not Base64.
void SyncPassDec(const std::string& in, std::string& out);
