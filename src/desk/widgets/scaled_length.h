// scaledLength: one design length times the display factor, truncated toward zero.
// Free function; no state.
// Thread-safe.
#pragma once

#include <cmath>

// The tiny allowance keeps a product that is whole on paper whole in binary (20 x 1.15 is
// 22.999999999999996 in doubles and must give 23, not 22).
inline long long scaledLength(double base, double factor) {
    return static_cast<long long>(std::trunc(base * factor + (base * factor >= 0 ? 1e-9 : -1e-9)));
}
