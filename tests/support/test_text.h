// Small helpers for tests that read and write whole files, compare bytes as hex and build long
// strings.
// Free functions without state.
// Thread-safe.
#pragma once

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>

// The whole file as bytes; empty when it cannot be read.
inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Replaces the file by exactly these bytes.
inline void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Lower-case hex of the bytes, two digits each, no separators.
inline std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// prefix, then n copies of c, then suffix. Appended piece by piece: GCC's optimizer warns
// (-Wrestrict, a false positive) on an operator+ that puts a literal before a temporary string.
inline std::string repeated(const char* prefix, size_t n, char c, const char* suffix = "") {
    std::string out(prefix);
    out.append(n, c);
    out += suffix;
    return out;
}
