// Loopback token checks: every object on the daemon's control port and on the tray
// application's UI port carries the token from client.conf under the key "ipc_token".
// Free functions without state; the token is passed in by the caller (from Settings).
// Thread-safe.
#pragma once

#include "core/ustring.h"
#include "wire/pobject.h"

#include <string_view>

// The key the token travels under.
inline constexpr const char* kIpcTokenKey = "ipc_token";

// True when given is exactly expected: the same length and the same bytes, a zero byte being a
// byte like any other ("<token>\0junk" is not "<token>"). The bytes are compared in constant
// time, so a local peer cannot learn the token a byte at a time from how long a refusal takes.
[[nodiscard]] bool ipcTokenEquals(const ustring& expected, std::string_view given);

// True when expected is empty (no token configured) or msg is a map whose "ipc_token" is a
// string that ipcTokenEquals expected.
[[nodiscard]] bool ipcTokenAccepts(const ustring& expected, const PObject& msg);

// Adds "ipc_token" = token to msg when token is not empty; msg is left alone otherwise.
void stampIpcToken(const ustring& token, PObject& msg);
