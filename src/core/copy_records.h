// CopyRecords: where the daemon records the copies it writes below a session folder (a file
// placed into another file system is copied beside its target under a private name, then
// renamed into place). A copy is recorded before it is created and forgotten once it is placed
// or removed, so that one a kill left behind is known for the daemon's own by its record, never
// by the shape of its name: any other file of that shape is the person's.
// An interface; the session's event database implements it. Thread-safe as the implementation.
#pragma once

#include "core/ustring.h"

class CopyRecords {
public:
    virtual ~CopyRecords() = default;

    // Each takes a copy's path relative to the session folder ("/m/.orvanta-part-Ab3dEf9h").
    // Records the copy before it is created. 0, or -1 (logged): then it must not be made.
    [[nodiscard]] virtual int noteCopy(const ustring& path) = 0;
    // Forgets the copy once it is placed or removed. 0 or -1 (logged).
    [[nodiscard]] virtual int forgetCopy(const ustring& path) = 0;
    // Whether a copy is recorded at path: 1, 0, or -1 (logged).
    [[nodiscard]] virtual int isCopy(const ustring& path) = 0;
};
