// The seam behind CrashPoint: the parsed request and one pass counter, both set up once.
#include "core/crash_point.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool ParseCrashAt(const char* text, CrashAt& out) {
    out = CrashAt();
    if (text == nullptr) {
        return false;
    }
    const char* colon = std::strchr(text, ':');
    const size_t len = colon == nullptr ? 0 : static_cast<size_t>(colon - text);
    if (len == 0 || len >= sizeof(out.name)) {
        return false;
    }
    for (size_t i = 0; i < len; ++i) {
        const char c = text[i];
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) {
            return false;
        }
    }
    const char* digits = colon + 1;
    if (*digits < '1' || *digits > '9' || std::strlen(digits) > 18) {
        return false; // no sign, no leading zero, no overflow
    }
    unsigned long long pass = 0;
    for (const char* d = digits; *d != 0; ++d) {
        if (*d < '0' || *d > '9') {
            return false;
        }
        pass = pass * 10 + static_cast<unsigned long long>(*d - '0');
    }
    std::memcpy(out.name, text, len);
    out.name[len] = 0;
    out.pass = pass;
    return true;
}

#ifdef ORVANTA_CRASH_POINTS

namespace {

const CrashAt& Request() {
    static const CrashAt request = [] {
        CrashAt r;
        const char* text = std::getenv("ORVANTA_CRASH_AT");
        if (text != nullptr && *text != 0 && !ParseCrashAt(text, r)) {
            std::fprintf(stderr, "orvanta: ORVANTA_CRASH_AT '%s' is not name:n; ignored\n", text);
        }
        return r;
    }();
    return request;
}

std::atomic<unsigned long long> g_passes{0};

} // namespace

void CrashPoint(const char* name) {
    const CrashAt& request = Request();
    if (request.pass == 0 || std::strcmp(name, request.name) != 0) {
        return;
    }
    const unsigned long long pass = g_passes.fetch_add(1) + 1;
    if (pass != request.pass) {
        return;
    }
    // One write, no buffering: the line is out before the signal lands.
    char line[128];
    const int n = std::snprintf(line, sizeof(line), "orvanta: crash point %s reached (pass %llu)\n",
                                name, pass);
    if (n > 0) {
        (void)!::write(STDERR_FILENO, line, static_cast<size_t>(n));
    }
    ::kill(::getpid(), SIGKILL);
    for (;;) {
        ::pause(); // the signal is on its way: this thread goes no further meanwhile
    }
}

#endif
