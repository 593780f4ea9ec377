// SIGPIPE set to a handler for one scope: ignored, as in the programs that send payloads
// straight from their files (sendfile cannot ask for the signal to be left out); at its
// default, a channel sends them through its buffer.
#pragma once

#include <signal.h>

namespace testsupport {

class PipeSignalAs {
public:
    explicit PipeSignalAs(void (*handler)(int)) {
        struct sigaction act {};
        act.sa_handler = handler;
        sigaction(SIGPIPE, &act, &m_old);
    }
    ~PipeSignalAs() { sigaction(SIGPIPE, &m_old, nullptr); }
    PipeSignalAs(const PipeSignalAs&) = delete;
    PipeSignalAs& operator=(const PipeSignalAs&) = delete;

private:
    struct sigaction m_old {};
};

} // namespace testsupport
