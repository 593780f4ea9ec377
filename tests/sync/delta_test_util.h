// Helpers of the delta engine tests: deterministic data, rdiff runs and small reader shims.
// Free functions and one tiny reader type; every test owns what it makes.
// Used from the test's own thread.
#pragma once

#include "core/legacy_crypto.h"
#include "support/child_process.h"
#include "support/test_text.h"
#include "sync/delta/delta_file_reader.h"
#include "sync/delta/file_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace deltatest {

// Deterministic pseudo-random bytes (xorshift64), different for every seed.
inline std::string randomBytes(size_t n, uint64_t seed) {
    std::string out(n, '\0');
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        out[i] = static_cast<char>(x >> 24);
    }
    return out;
}

inline std::string md4Hex(const std::string& data) {
    return hex(Md4Digest(data));
}

// rdiff with the worker's parameters; true when it exits 0.
inline bool rdiffSignature(const std::string& in, const std::string& sig) {
    return testsupport::runCommand({"rdiff", "--force", "signature", "-H", "md4", "-R", "rollsum",
                                    "-b", "2048", "-S", "8", in, sig}) == 0;
}
inline bool rdiffSignature(const std::string& in, const std::string& sig, unsigned block,
                           unsigned hash) {
    return testsupport::runCommand({"rdiff", "--force", "signature", "-H", "md4", "-R", "rollsum",
                                    "-b", std::to_string(block), "-S", std::to_string(hash), in,
                                    sig}) == 0;
}
inline bool rdiffDelta(const std::string& sig, const std::string& in, const std::string& delta) {
    return testsupport::runCommand({"rdiff", "--force", "delta", sig, in, delta}) == 0;
}
inline bool rdiffPatch(const std::string& basis, const std::string& delta, const std::string& out) {
    return testsupport::runCommand({"rdiff", "--force", "patch", basis, delta, out}) == 0;
}

// Our signature of a file (worker parameters unless given).
inline int signFile(const std::string& in, const std::string& sig, unsigned block = 2048,
                    unsigned hash = 8) {
    SimpleFileReader reader;
    reader.setFile(in);
    reader.setSignature(sig, block, hash);
    return reader.readFile();
}

inline int deltaFile(const std::string& in, const std::string& sig, const std::string& delta) {
    SimpleFileReader reader;
    reader.setFile(in);
    reader.setDelta(delta, sig);
    return reader.readFile();
}

inline int patchFile(const std::string& basis, const std::string& delta, const std::string& out,
                     uint64_t cap = UINT64_MAX) {
    DeltaFileReader reader;
    reader.setFile(delta, basis);
    reader.setNewFile(out);
    reader.setOutputLimit(cap);
    return reader.readFile();
}

// A reader that feeds a string to the handlers in parts of a chosen size, so chunk
// boundaries can fall anywhere.
class SplitReader : public FileReader {
public:
    SplitReader(std::string data, size_t split) : m_data(std::move(data)), m_split(split) {}
    using FileReader::setDeltaHandler;
    using FileReader::setSignatureHandler;
    int readFile() override {
        int rc = begin();
        for (size_t pos = 0; rc == 0 && pos < m_data.size(); pos += m_split) {
            const size_t n = std::min(m_split, m_data.size() - pos);
            const int updated = update(m_data.data() + pos, n);
            const int waited = wait();
            rc = updated != 0 || waited != 0 ? ERROR_HANDLER_CALL : 0;
        }
        const int ended = end(rc == 0);
        return rc != 0 ? rc : ended;
    }

private:
    std::string m_data;
    size_t m_split;
};

} // namespace deltatest
