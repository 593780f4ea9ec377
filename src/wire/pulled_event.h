// PulledEvent: one server change as the section-form event list carries it.
// A plain value; every holder owns its copy.
// Not thread-safe in itself: a copy belongs to one thread.
//
// It holds only what that list fills (type, folder and server bits, sync id, server path); the
// daemon's full event record takes these over when its events are built from the list.
#pragma once

#include "core/ustring.h"

#include <cstdint>

struct PulledEvent {
    // The kinds a server list produces (numbered as in the daemon's event record).
    enum Type : int32_t {
        EV_EMPTY = 0,
        EV_CREATE = 1, // the item exists on the server
        EV_REMOVE = 2, // the item was removed on the server
    };
    // Mode bits (numbered as in the daemon's event record).
    enum : uint32_t {
        F_DIR = 0x1,    // a folder
        F_SERVER = 0x2, // a change from the server
    };

    Type m_type = EV_EMPTY;
    uint32_t m_mode = 0;
    uint64_t m_sync_id = 0;
    // The server's path, as the server sent it: data, never a local path until the daemon has
    // checked it against its session folder.
    ustring m_path;

    bool isDir() const { return (m_mode & F_DIR) != 0; }
    bool isServerEvent() const { return (m_mode & F_SERVER) != 0; }
};
