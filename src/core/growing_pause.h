// GrowingPause: the wait before the next try of something that keeps failing: first, then twice
// that at each further step, never more than most.
// Free function without state; thread-safe.
#pragma once

#include <chrono>

// The pause of the step-th try in a row (1 for the first): first, 2 x first, 4 x first ... up to
// most. The doubling stops once it reaches most, so it never overflows.
inline std::chrono::milliseconds GrowingPause(std::chrono::milliseconds first,
                                              std::chrono::milliseconds most, unsigned step) {
    std::chrono::milliseconds p = first;
    for (unsigned i = 1; i < step && p < most; ++i) {
        p *= 2;
    }
    return p < most ? p : most;
}
