// UiPortRecorder: records what a MessageHandler emits, delivered queued onto the test's thread as
// the client manager receives it; sendToUiPort: one object on its own loopback connection, as
// the daemon and the command relay send them.
// Owned by one test; used from the test's (main) thread only.
#pragma once

#include "desk/app/message_handler.h"
#include "loopback/ipc_sender.h"
#include "wire/pobject.h"

#include <QObject>
#include <QTest>

#include <string>
#include <vector>

class UiPortRecorder {
public:
    // One emitted signal: "port:N", "command:{...}" or "notify:{...}", and its object.
    struct Event {
        std::string text;
        PObject msg;
    };

    explicit UiPortRecorder(MessageHandler& handler) {
        QObject::connect(
            &handler, &MessageHandler::setDaemonPort, &m_context,
            [this](int port) { m_events.push_back({"port:" + std::to_string(port), PObject()}); },
            Qt::QueuedConnection);
        QObject::connect(
            &handler, &MessageHandler::sigCommandDownloadManeger, &m_context,
            [this](PObject msg) {
                m_events.push_back({"command:" + msg.toString().str(), msg});
            },
            Qt::QueuedConnection);
        QObject::connect(
            &handler, &MessageHandler::sigNotifyDaemonMgr, &m_context,
            [this](PObject msg) { m_events.push_back({"notify:" + msg.toString().str(), msg}); },
            Qt::QueuedConnection);
    }

    // Waits (generously) until count events arrived.
    bool waitForCount(size_t count, int timeout_ms = 60000) {
        return QTest::qWaitFor([&] { return m_events.size() >= count; }, timeout_ms);
    }
    const std::vector<Event>& events() const { return m_events; }
    void clear() { m_events.clear(); }

private:
    QObject m_context;
    std::vector<Event> m_events;
};

// Sends msg to 127.0.0.1:port on a fresh connection and closes it. True when it was sent.
inline bool sendToUiPort(int port, const PObject& msg) {
    IPCSender sender;
    return sender.connect(port) == 0 && sender.send(msg) == 0;
}
