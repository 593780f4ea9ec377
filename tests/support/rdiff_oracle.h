// rdiff as the signature oracle: the block signature rdiff writes with the worker's parameters
// (MD4, rollsum, 2048-byte blocks, 8-byte strong sums), to compare ours with byte for byte.
// Free functions; each run is a child process of its own.
// Used from the test's own thread.
#pragma once

#include "support/child_process.h"
#include "support/test_text.h"

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

// rdiff's signature of in written at sig (replaced); true when rdiff exits 0.
inline bool rdiffSignature(const std::string& in, const std::string& sig, unsigned block = 2048,
                           unsigned hash = 8) {
    return runCommand({"rdiff", "--force", "signature", "-H", "md4", "-R", "rollsum", "-b",
                       std::to_string(block), "-S", std::to_string(hash), in, sig}) == 0;
}

// The same, as bytes (the run's failure is a test failure).
inline std::string rdiffSignatureBytes(const std::string& in, const std::string& sig) {
    EXPECT_TRUE(rdiffSignature(in, sig)) << in;
    return readText(sig);
}

} // namespace testsupport
