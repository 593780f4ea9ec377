/*
 * Formats the message on the stack first, so prefix and text go out in one call.
 */
#include "sync/delta/diag.h"

#include <cstdarg>
#include <cstdio>

void DeltaDiag(const char* module, int line, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    // Text beyond 511 bytes is cut, still null-terminated.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fprintf(stderr, "%s (%d): %s\n", module, line, text);
}
