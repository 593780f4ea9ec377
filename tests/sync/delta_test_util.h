// Helpers of the delta engine tests: deterministic data, rdiff runs and small reader shims.
// Free functions and one tiny reader type; every test owns what it makes.
// Used from the test's own thread.
#pragma once

#include "core/legacy_crypto.h"
#include "support/child_process.h"
#include "support/rdiff_oracle.h"
#include "support/test_bytes.h"
#include "support/test_text.h"
#include "sync/delta/delta_file_reader.h"
#include "sync/delta/file_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace deltatest {

using testsupport::md4Hex;
using testsupport::randomBytes;

using testsupport::rdiffSignature;
using testsupport::rdiffSignatureBytes;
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
