// Fuzzes the patching reader with any bytes as a delta against a fixed basis, under an output
// cap, with a reverse delta requested. A patch that succeeds must stay within the cap, and its
// reverse delta must rebuild the basis from the output (decode, re-encode, compare).
#include "delta_fuzz_support.h"
#include "sync/delta/delta_file_reader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr uint64_t kCap = 1 << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace deltafuzz;
    const std::string& dir = workFolder();
    static const std::string basis = [&] {
        const std::string b = basisContent();
        writeFile(dir + "/basis", b.data(), b.size());
        return b;
    }();
    writeFile(dir + "/delta", data, size);

    DeltaFileReader reader;
    reader.setFile(dir + "/delta", dir + "/basis");
    reader.setNewFile(dir + "/out");
    reader.setReverseDeltaFile(dir + "/reverse");
    reader.setOutputLimit(kCap);
    const int rc = reader.readFile();
    const std::string out = readFile(dir + "/out");
    if (out.size() > kCap) {
        std::fprintf(stderr, "delta_patch_fuzz: output of %zu bytes exceeds the cap\n", out.size());
        std::abort();
    }
    if (rc != 0) {
        if (rc < FileReader::ERROR_FILE_FORMAT || rc == FileReader::ERROR_ARGUMENT) {
            std::fprintf(stderr, "delta_patch_fuzz: unexpected result %d\n", rc);
            std::abort();
        }
        return 0;
    }
    DeltaFileReader back;
    back.setFile(dir + "/reverse", dir + "/out");
    back.setNewFile(dir + "/back");
    back.setOutputLimit(basis.size());
    if (back.readFile() != 0 || readFile(dir + "/back") != basis) {
        std::fprintf(stderr, "delta_patch_fuzz: the reverse delta does not rebuild the basis\n");
        std::abort();
    }
    return 0;
}
