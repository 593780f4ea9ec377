// SFFile: a handle to a private file created in a folder with a unique name; copies refer to
// the same file, nothing is counted and nothing is deleted automatically.
// Owned by value; the file outlives every handle until remove() is called.
// Not thread-safe: each handle is used by one thread at a time.
#pragma once

#include "core/ustring.h"

#include <cstdint>

class SFFile {
public:
    // Folder = prefix, or default_prefix when prefix is empty. No file yet.
    explicit SFFile(const ustring& prefix = ustring());
    SFFile(const SFFile&) = default;
    SFFile& operator=(const SFFile&) = default;
    ~SFFile() = default; // deletes nothing

    // Sets the folder used when no prefix is given. Always 0.
    static int initialize(const ustring& prefix);

    void setPrefix(const ustring& prefix) { m_prefix = prefix; }
    const ustring& getPath() const { return m_path; }

    // 0 when a file is already set or was created (0600, unique name); -1 on failure.
    [[nodiscard]] int create();
    // Deletes the file and forgets its path.
    void remove();
    // The file's size; 0 when it cannot be examined.
    [[nodiscard]] uint64_t getSize() const;

    static ustring default_prefix;

private:
    ustring m_prefix;
    ustring m_path;
};
