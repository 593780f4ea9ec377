// Fuzz target for the control request scanner (the daemon's pre-token check of a request's
// framing). Invariants: feeding the input in pieces gives the same verdict, frame length and
// token as feeding it whole; a frame the scanner calls whole is one the stream decoder takes;
// and a token the scanner picks out is the decoded object's "ipc_token", byte for byte.
#include "loopback/control_request.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr size_t kMaxBytes = 1 << 16;
constexpr size_t kMaxValues = 4096;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "control_request_fuzz: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte chooses the piece size of the second feeding; the rest is the input.
    const size_t piece = 1 + data[0] % 16;
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);

    ControlRequestScanner whole(kMaxBytes, kMaxValues);
    const auto verdict = whole.scan(input);

    ControlRequestScanner pieces(kMaxBytes, kMaxValues);
    auto stepwise = ControlRequestScanner::Result::NEED_MORE;
    std::string received;
    for (size_t at = 0; at < input.size(); at += piece) {
        received.append(input, at, piece);
        stepwise = pieces.scan(received);
        if (stepwise != ControlRequestScanner::Result::NEED_MORE) {
            break;
        }
    }
    if (stepwise != verdict) {
        fail("pieces and whole disagree on the verdict");
    }
    if (verdict != ControlRequestScanner::Result::WHOLE) {
        return 0;
    }
    if (pieces.frameLength() != whole.frameLength() || pieces.token() != whole.token()) {
        fail("pieces and whole disagree on the frame");
    }

    const std::string_view frame = std::string_view(input).substr(0, whole.frameLength());
    PObject decoded;
    if (!decodeControlRequest(frame, decoded)) {
        fail("a whole frame does not decode");
    }
    if (whole.token() == ControlRequestScanner::Token::TEXT) {
        const PObject& token = decoded["ipc_token"];
        if (!token.isString() || token.asString().str() != whole.tokenText(frame)) {
            fail("the scanned token is not the decoded one");
        }
    }
    return 0;
}
