// Small system helpers: host name, Windows-style user names, native string conversions.
// Free functions without state.
// Thread-safe.
#pragma once

#include "core/ustring.h"

#include <string>

// The machine's host name (empty when it cannot be read). Always 0.
int GetSysHostName(std::string& host);
// Splits DOMAIN/name or DOMAIN\name in place at the last separator ("/" first).
void ParseUsrName(std::string& user, std::string& domain);

// The native string form is UTF-8, so these are byte copies. Each gives 0.
int UTF8ToNativeStr(const std::string& in, ustring& out);
int NativeStrToUTF8(const ustring& in, std::string& out);
int CodePageToNativeStr(const std::string& in, ustring& out);
int NativeStrToCodePage(const ustring& in, std::string& out);
