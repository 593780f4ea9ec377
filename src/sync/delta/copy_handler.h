// CopyHandler: the reader handler that writes every chunk of the content into another file, one
// asynchronous write per chunk, starting the write-out of what it wrote as the file grows.
// Owned by its FileReader; the file is closed by end() or, at the latest, by the destructor.
// Runs on the reader's thread only.
#pragma once

#include "core/ustring.h"
#include "core/write_out_pacer.h"
#include "sync/delta/xio.h"

#include <cstddef>

class CopyHandler {
public:
    explicit CopyHandler(const ustring& path);
    ~CopyHandler();
    CopyHandler(const CopyHandler&) = delete;
    CopyHandler& operator=(const CopyHandler&) = delete;

    // Whether chunks go to the asynchronous-I/O thread (the default). The reader turns it off
    // when no other handler has work that the write could overlap: then the hand-over to that
    // thread and the wake-up on completion only add latency.
    void setAsync(bool async) { m_async = async; }

    [[nodiscard]] int begin();
    // Starts an asynchronous write of the chunk; the chunk must stay unchanged until wait().
    [[nodiscard]] int update(const void* data, size_t length);
    [[nodiscard]] int wait();
    // Closes the copy and clears its path. `complete` is false after a failed or aborted read.
    [[nodiscard]] int end(bool complete = true);

    ustring file;
    fd_t fd;
    fd_aio_t aio;

private:
    bool m_async = true;
    WriteOutPacer m_write_out;
};
