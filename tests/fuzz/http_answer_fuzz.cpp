// Fuzz target: a proxy's answer head. What parses is written out again and must parse back to
// the same status and headers; the framing queries must not fail on any parsed head.
#include "wire/proxy/http_answer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void check(bool ok) {
    if (!ok) {
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    HttpAnswerHead head;
    size_t consumed = 0;
    int rc = ParseHttpAnswerHead(reinterpret_cast<const char*>(data), size, head, consumed);
    if (rc != 0) {
        return 0;
    }
    check(consumed <= size);
    check(head.code >= 0 && head.code <= 999);
    check(head.headers.size() <= kHttpMaxHeaders);
    uint64_t length = 0;
    (void)head.contentLength(length);
    (void)head.closesConnection();
    (void)head.isChunked();
    (void)head.authSchemes();

    std::string text = head.serialize();
    HttpAnswerHead again;
    size_t again_consumed = 0;
    // Folded values joined into one line, and the ": " and "\r\n" written in full, can pass a
    // bound that the input kept; only such heads may fail to parse back.
    if (ParseHttpAnswerHead(text.data(), text.size(), again, again_consumed) != 0) {
        size_t longest = 0;
        for (size_t start = 0; start < text.size();) {
            size_t end = text.find('\n', start);
            longest = std::max(longest, end - start + 1);
            start = end + 1;
        }
        check(longest > kHttpMaxHeaderLine || text.size() > kHttpMaxHeadBytes);
        return 0;
    }
    check(again_consumed == text.size());
    check(again.code == head.code && again.major == head.major && again.minor == head.minor);
    check(again.headers.size() == head.headers.size());
    for (size_t i = 0; i < head.headers.size(); ++i) {
        check(again.headers.entries()[i].szKey == head.headers.entries()[i].szKey);
        check(again.headers.entries()[i].szValue == head.headers.entries()[i].szValue);
    }
    return 0;
}
