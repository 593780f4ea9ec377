/*
 * Checks and stamps the token of control objects: ipcTokenAccepts vets the object's shape, then
 * leaves the comparison to ipcTokenEquals, while stampIpcToken writes the key that the check
 * reads. An empty token turns both checking and stamping off.
 */
#include "loopback/ipc_token.h"

#include <openssl/crypto.h>

bool ipcTokenAccepts(const ustring& expected, const PObject& msg) {
    if (expected.empty()) {
        return true;
    }
    if (!msg.isMap()) {
        return false;
    }
    const PObject& given = msg[kIpcTokenKey];
    if (!given.isString()) {
        return false;
    }
    return ipcTokenEquals(expected, given.asString().str());
}

bool ipcTokenEquals(const ustring& expected, std::string_view given) {
    const std::string& a = expected.str();
    // Only the length leaks, and the token's length is no secret.
    if (a.size() != given.size()) {
        return false;
    }
    return CRYPTO_memcmp(a.data(), given.data(), a.size()) == 0;
}

void stampIpcToken(const ustring& token, PObject& msg) {
    if (!token.empty()) {
        msg[kIpcTokenKey] = token;
    }
}
