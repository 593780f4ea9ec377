// QtMessageRoute: sends the toolkit's messages (qDebug, qWarning and the toolkit's own, such as
// its note that XDG_RUNTIME_DIR is not set) to our log, component "qt_debug", never to standard
// error. Until the log is open they wait, at most kMaxWaiting of them; logOpened() writes them to
// the log. A route that ends before the log opened (a second start hands over and exits) writes
// the waiting warnings and errors to standard error and drops debug and information lines.
// main() makes one before the application object, so that the toolkit's first words are caught.
// Thread-safe: messages may come from any thread; one route per process.
#pragma once

#include <cstddef>

class QtMessageRoute {
public:
    static constexpr size_t kMaxWaiting = 100;

    QtMessageRoute();  // installs the handler
    ~QtMessageRoute(); // puts the earlier handler back, after the flush described above
    QtMessageRoute(const QtMessageRoute&) = delete;
    QtMessageRoute& operator=(const QtMessageRoute&) = delete;

    // The log is open: the waiting messages go to it in order, later ones straight away.
    static void logOpened();
};
