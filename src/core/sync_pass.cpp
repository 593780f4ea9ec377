/*
 * Scrambling runs Blowfish CFB64 and then Base64, and unscrambling takes the same two steps in
 * reverse; both read the key from one process-wide setting, so a value reads back only under the
 * key it was written with.
 */
#include "core/sync_pass.h"

#include "core/base64.h"
#include "core/legacy_crypto.h"

#include <cstring>
#include <vector>

const std::string kDefaultSyncPassKey("\x4f\x72\x76\x9a", 4);

namespace {

const std::string kZeroIv(8, '\0');

// The setting starts as a copy of the default key, made on the first call.
std::string& keySetting() {
    static std::string key = kDefaultSyncPassKey;
    return key;
}

} // namespace

int SetSyncPassKey(const std::string& key) {
    if (key.size() < 4 || key.size() > 56) {
        return -1;
    }
    keySetting() = key;
    return 0;
}

const std::string& GetSyncPassKey() { return keySetting(); }

void SyncPassEnc(const std::string& in, std::string& out) {
    // in and out must be different strings, because out is emptied before in is read.
    out.clear();
    if (in.empty()) {
        return;
    }
    std::string cipher;
    if (!BlowfishCfb64(GetSyncPassKey(), kZeroIv, in, cipher, true)) {
        return;
    }
    out = Base64Encode(reinterpret_cast<const unsigned char*>(cipher.data()), cipher.size());
}

void SyncPassDec(const std::string& in, std::string& out) {
    out.clear();
    // The extra byte keeps the buffer non-empty even for empty input.
    std::vector<char> decoded(in.size() + 1);
    unsigned len = static_cast<unsigned>(decoded.size());
    if (!EncBase64Dec(in.data(), static_cast<unsigned>(in.size()), decoded.data(), &len)) {
        return;
    }
    std::string plain;
    if (!BlowfishCfb64(GetSyncPassKey(), kZeroIv, std::string(decoded.data(), len), plain, false)) {
        return;
    }
    out.assign(plain.c_str(), strnlen(plain.c_str(), plain.size()));
}
