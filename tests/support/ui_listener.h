// UiListener: the tray application's stand-in (the ui_listener program) on a free loopback
// port, with what it printed read back line by line; UseUiPort points the daemon's settings at a
// port. The listener is owned by one test; its process ends with it.
// Used from the test's own thread.
#pragma once

#include "support/peer_process.h"

#include "daemon/notifier.h"
#include "daemon/settings.h"
#include "wire/pobject.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

class UiListener {
public:
    // Starts program (the ui_listener build) with its standard error in log; throws when it
    // does not name its port.
    void start(const std::string& program, const std::string& log) {
        m_proc.start({program, "--port", "0"}, log, true);
        const std::string first = m_proc.readLine(std::chrono::seconds(20));
        const std::string prefix = "listening on port ";
        if (first.compare(0, prefix.size(), prefix) != 0) {
            throw std::runtime_error("ui_listener did not start: '" + first + "'");
        }
        m_port = std::stoi(first.substr(prefix.size()));
    }
    int port() const { return m_port; }

    // The next line it printed ("received: <object>"), or "" after 20 s.
    std::string readLine() { return m_proc.readLine(std::chrono::seconds(20)); }

    // Every object received since the last call. A marker object closes the batch: the
    // listener handles connections one at a time in the order they were made, so whatever
    // was sent before the marker is printed before it.
    std::vector<std::string> drain() {
        PObject marker;
        marker["marker"] = static_cast<int32_t>(++m_markers);
        const std::string end = "received: " + marker.toString().str();
        std::vector<std::string> lines;
        if (UI_IPC::SendMessage(marker) != 0) {
            lines.push_back("marker not sent");
            return lines;
        }
        for (;;) {
            std::string line = readLine();
            if (line.empty() || line == end) {
                if (line.empty()) {
                    lines.push_back("marker not seen");
                }
                return lines;
            }
            lines.push_back(line);
        }
    }

private:
    peer::PeerProcess m_proc;
    int m_port = 0;
    int m_markers = 0;
};

// Loads settings whose tray application listens on port (0: none), written to conf_path.
inline void UseUiPort(const std::string& conf_path, int port) {
    std::ofstream(conf_path, std::ios::trunc) << "ui_port = " << port << "\n";
    ASSERT_EQ(Settings::getInstance().loadConfigSettings(conf_path), 0);
}

} // namespace testsupport
