// Fuzzes the signature loader: any bytes as the old version's signature, a fixed new content
// run through the delta handler. An accepted signature must have passed every header check,
// and the delta written against it must be whole and must rebuild the new content from a basis
// made of the blocks the signature describes (a zero basis of its block count, since only the
// structure can be checked: literal bytes and in-range copies).
#include "delta_fuzz_support.h"
#include "sync/delta/delta_file_reader.h"
#include "sync/delta/file_reader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace deltafuzz;
    const std::string& dir = workFolder();
    static const std::string fresh = [&] {
        // The basis the seeds describe, edited: so accepted seeds give COPY and LITERAL commands.
        std::string f = basisContent();
        f.insert(1000, "inserted");
        f += "tail";
        writeFile(dir + "/new", f.data(), f.size());
        return f;
    }();
    writeFile(dir + "/sig", data, size);

    SimpleFileReader reader;
    reader.setFile(dir + "/new");
    reader.setDelta(dir + "/delta", dir + "/sig");
    const int rc = reader.readFile();
    if (rc != 0) {
        if (rc != FileReader::ERROR_HANDLER_CALL) {
            std::fprintf(stderr, "delta_signature_fuzz: unexpected result %d\n", rc);
            std::abort();
        }
        return 0;
    }
    const uint32_t block = size >= 12 ? be32(data + 4) : 0;
    const uint32_t hash = size >= 12 ? be32(data + 8) : 0;
    if (size < 12 || block == 0 || block > (1u << 20) || hash < 1 || hash > 16 ||
        (size - 12) % (4 + hash) != 0) {
        std::fprintf(stderr, "delta_signature_fuzz: accepted a malformed signature\n");
        std::abort();
    }
    // Every COPY must lie within the blocks the signature describes; the basis here holds the
    // basis content the seeds were made from, padded to that many blocks.
    const uint64_t blocks = (size - 12) / (4 + hash);
    std::string basis = basisContent();
    if (blocks * block > (64u << 20)) {
        return 0; // too big to rebuild cheaply; the structure was checked above
    }
    basis.resize(static_cast<size_t>(blocks * block), '\0');
    writeFile(dir + "/basis", basis.data(), basis.size());
    DeltaFileReader patch;
    patch.setFile(dir + "/delta", dir + "/basis");
    patch.setNewFile(dir + "/out");
    patch.setOutputLimit(fresh.size());
    if (patch.readFile() != 0) {
        std::fprintf(stderr, "delta_signature_fuzz: the delta written is not whole\n");
        std::abort();
    }
    return 0;
}
