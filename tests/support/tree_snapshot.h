// TreeSnapshot: everything below a folder as a map, to compare a folder before and after an
// operation (links are listed, never followed).
// Free function without state.
// Thread-safe as long as nothing changes the folder while it is read.
#pragma once

#include "support/test_text.h"

#include <filesystem>
#include <map>
#include <string>
#include <system_error>

namespace testsupport {

// Relative path -> "d", "l:<target>" or "f:<content>".
inline std::map<std::string, std::string> TreeSnapshot(const std::string& folder) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string rel = fs::relative(it->path(), folder).string();
        if (it->is_symlink())
            out[rel] = "l:" + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            out[rel] = "d";
        else
            out[rel] = "f:" + readText(it->path().string());
    }
    return out;
}

} // namespace testsupport
