// Diagnostics of the delta engine and its file layer: one line on standard error per failure.
// Free function, no state; the engine reports through results, these lines only explain them.
// Thread-safe (one fprintf per line).
#pragma once

// Prints "<module> (<line>): <text>" on standard error. `module` is "api" for the engine and
// "xio" for the file layer.
void DeltaDiag(const char* module, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

#define DELTA_API_DIAG(...) DeltaDiag("api", __LINE__, __VA_ARGS__)
#define DELTA_XIO_DIAG(...) DeltaDiag("xio", __LINE__, __VA_ARGS__)
