/*
 * Stamps and checks a message's shared token; an empty token turns both off: nothing is added and
 * every message passes.
 */
#include "daemon/ipc_token.h"

#include <openssl/crypto.h>

bool ipcTokenAccepts(const ustring& expected, const PObject& msg) {
    if (expected.empty()) {
        return true;
    }
    const PObject& given = msg[kIpcTokenKey];
    if (!given.isString()) {
        return false;
    }
    const std::string& a = expected.str();
    const std::string b = given.asString().str();
    // Only the length leaks, and the token's length is no secret.
    if (a.size() != b.size()) {
        return false;
    }
    // The equal sizes keep this from reading past b; its time does not depend on where bytes
    // differ.
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void stampIpcToken(const ustring& token, PObject& msg) {
    if (!token.empty()) {
        msg[kIpcTokenKey] = token;
    }
}
