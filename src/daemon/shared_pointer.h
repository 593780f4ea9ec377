// shared_pointer: the daemon's counted owner of per-session objects (black list, white list,
// event database, force-hash-check list, connections and their pools).
// Every copy owns a share; the object dies with the last share, whichever thread drops it.
// Thread-safe counting (the standard library's atomic count stands for the counter mutex); the
// object itself is not guarded: each shared object does its own locking.
#pragma once

#include <memory>

// The standard shared pointer keeps the contract the daemon relies on: construction from a raw
// pointer starts a count of 1, copies share it, the last release deletes the object (for the
// event database: closes it). Its deleter is fixed where the object is made, so a header may
// hold a shared_pointer of a type it only declares; that keeps the daemon library from
// linking change detection, which builds on it.
template <typename T> using shared_pointer = std::shared_ptr<T>;
