// CrashPoint: a named place where a test build can make the process kill itself, so that a
// test can see what a kill at exactly that moment leaves behind.
//
// ORVANTA_CRASH_AT=name:n in the environment makes the n-th pass (counting from 1, over all
// threads) through CrashPoint("name") write "orvanta: crash point name reached (pass n)" to
// standard error and send the process SIGKILL. The variable is read once, at the first pass
// through any point. Without it, or with a malformed value, every point does nothing.
//
// Only builds with ORVANTA_CRASH_POINTS defined (the test build) carry the seam; in any other
// build CrashPoint is an empty inline function that the compiler removes.
// Thread-safe: any thread may pass a point.
#pragma once

#ifdef ORVANTA_CRASH_POINTS
void CrashPoint(const char* name);
#else
inline void CrashPoint(const char*) {}
#endif

// What ORVANTA_CRASH_AT asks for; parsed by ParseCrashAt.
struct CrashAt {
    char name[64] = {};
    unsigned long long pass = 0; // 0: nothing is asked
};
// Reads "name:n" (name 1 to 63 characters of [a-z0-9-], n a decimal number from 1). False, with
// out left asking nothing, when text is empty or malformed.
bool ParseCrashAt(const char* text, CrashAt& out);
