// Fuzz target for the rule-file reader and writer: parse the input, write the rules back,
// parse that text again and compare. Whatever the reader accepts, the writer must write, and
// the reader must read back unchanged; the path tests then run on the input itself.
#include "core/rule_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Parses `text` into a fresh record; false when the parser refused it.
bool parseInto(std::string text, Filter* out, parse_result* result) {
    if (text.empty()) {
        text = "\n"; // fmemopen refuses an empty buffer; a lone newline reads the same
    }
    FILE* fp = fmemopen(text.data(), text.size(), "r");
    if (fp == nullptr) {
        std::abort();
    }
    *result = parse_stream(fp, &ov_filter_schema, out);
    std::fclose(fp);
    return *result != PARSE_ERROR;
}

void fail(const char* what) {
    std::fprintf(stderr, "rule_file_fuzz: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    Filter first;
    if (filter_init(&first) != 0) {
        return 0;
    }
    parse_result r;
    if (parseInto(input, &first, &r)) {
        std::string text;
        if (filter_format(&first, text) != 0) {
            fail("the writer refused rules the reader accepted");
        }
        Filter second;
        if (filter_init(&second) != 0) {
            filter_destroy(&first);
            return 0;
        }
        parse_result r2;
        if (!parseInto(text, &second, &r2) || r2 != PARSE_DONE) {
            fail("written rules do not read back");
        }
        if (!filter_equal(&first, &second)) {
            fail("rules changed on the way through the file");
        }
        std::string again;
        if (filter_format(&second, again) != 0 || again != text) {
            fail("writing the same rules twice gave different text");
        }
        filter_destroy(&second);
    }
    // The input as a path, against whatever rules came in (also a partial parse).
    const std::string path(input.c_str());
    (void)filter_test_path(&first, 0, path.c_str());
    (void)filter_test_path(&first, 1, path.c_str());
    (void)filter_test_ea(&first, path.c_str());
    filter_destroy(&first);
    return 0;
}
