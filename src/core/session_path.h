// How session paths ("/" followed by names; "/" the session folder itself) nest: by whole
// components, so "/ab" and "/a.b" lie beside "/a", never below it. The one rule every "at or
// below a folder" question asks.
// Pure functions; thread-safe.
#pragma once

#include <set>
#include <string>
#include <string_view>

// Whether path is folder or lies below it. "/" (and "", the compared folder itself where paths
// are relative to it) holds every path.
constexpr bool IsAtOrBelow(std::string_view path, std::string_view folder) {
    if (folder.empty() || folder == "/" || path == folder) {
        return true;
    }
    return path.size() > folder.size() && path.substr(0, folder.size()) == folder &&
           path[folder.size()] == '/';
}

// Whether folders holds path or a folder it lies below (by IsAtOrBelow), asked of the set one
// ancestor at a time: the sets asked are large (every item of a folder seen removed), the depth
// of a path is small.
inline bool HoldsAtOrAbove(const std::set<std::string>& folders, std::string_view path) {
    if (folders.empty()) {
        return false;
    }
    if (folders.count("/") != 0 || folders.count("") != 0) {
        return true;
    }
    for (size_t end = path.size(); end != std::string_view::npos && end > 0;
         end = path.rfind('/', end - 1)) {
        if (folders.count(std::string(path.substr(0, end))) != 0) {
            return true;
        }
    }
    return false;
}
