// TempFile: a handle to a private temporary file; handles copied by assignment share one
// count, and the last holder deletes the file unless it was made permanent.
// Owned by value; the file lives until its last non-permanent holder goes.
// Not thread-safe: handles that share a file are used by one thread (the count is not locked).
#pragma once

#include "core/ustring.h"

#include <memory>

class TempFile {
public:
    // Folder = prefix, or default_prefix when prefix is empty. No file yet.
    explicit TempFile(const ustring& prefix = ustring());
    TempFile(const TempFile&) = delete; // copies are made by assignment only
    // Lets go of this handle's file as the destructor does, then shares other's file.
    TempFile& operator=(const TempFile& other);
    ~TempFile();

    // Sets the folder used when no prefix is given. Always 0.
    static int initialize(const ustring& prefix);

    void setPrefix(const ustring& prefix) { tmp_prefix = prefix; }
    const ustring& getPath() const { return path; }

    // Creates the file (0600, unique name in the folder). 0; -1 when it exists already or
    // creation failed.
    [[nodiscard]] int create();
    // Deletes the file now, for every handle that shares it.
    void remove();
    // The file then survives this handle.
    void convert_permanent() { permanent = true; }

    static ustring default_prefix;

private:
    void release();

    ustring tmp_prefix;
    ustring path;
    // Shared by the handles of one file: 0 before creation (or after remove), then the number
    // of handles sharing it. shared_ptr frees the counter itself with its last sharer.
    std::shared_ptr<int> ref;
    bool permanent = false;
};
