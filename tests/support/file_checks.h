// Test helpers over real files: checked whole-file writes, presence and link checks (no follow),
// a folder's names.
// Free functions without state.
// Thread-safe; a failed assertion reports to the calling test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

// Replaces the file by exactly these bytes; a file that cannot be opened or written fails
// the test.
inline void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(out.good()) << path;
    out << content;
    ASSERT_TRUE(out.good()) << path;
}

// Whether anything is at path; a link counts as itself, whatever it points to.
inline bool pathExists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Whether path is a symbolic link.
inline bool isLink(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The names in a folder, sorted (none when it cannot be listed).
inline std::vector<std::string> folderNames(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        out.push_back(e.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}
