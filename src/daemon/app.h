// OrvantaApp: the daemon's application object: it owns the task array and the message thread
// that carries out control requests (link, sessions, connections, status) one at a time.
// Built by the daemon's entry point, which owns it for the whole run; the Settings it is given
// must outlive it. kill() (or the destructor) ends the message thread.
// Thread-safe through the message thread: any thread may call send_message; every action, and
// so every change of the task array, runs on the message thread alone (no lock needed for
// m_tasks). The task threads read shared state through those stores' own locks.
#pragma once

#include "core/ustring.h"
#include "daemon/message_thread.h"
#include "daemon/settings.h"
#include "daemon/task.h"
#include "wire/pobject.h"

#include <cstddef>
#include <memory>
#include <vector>

class Worker;

class OrvantaApp {
public:
    // The task array: slot 0 the detector, 1 the recycle-bin cleaner, 2 the syncer, 3 the
    // progress syncer, 4 and up the workers.
    static constexpr size_t kFirstWorkerSlot = 4;

    explicit OrvantaApp(Settings& settings);
    ~OrvantaApp();
    OrvantaApp(const OrvantaApp&) = delete;
    OrvantaApp& operator=(const OrvantaApp&) = delete;

    // Starts the message thread. 0; -1 when it runs already or could not be created.
    [[nodiscard]] int run();
    // Queues request, waits until the message thread has run it; reply then holds the action's
    // keys and "ack" = "ok". 0; -1 when the message thread is not running or ended before
    // running this request (a request queued behind "stop").
    [[nodiscard]] int send_message(const PObject& request, PObject& reply);
    [[nodiscard]] int send_message(const PObject& request);
    // Queues a final {"action": "stop"} and joins the message thread (which unlinks); a thread
    // that ended already (after a "stop" request) is only joined.
    void kill();

    // Runs one request on the calling thread, which must be the message thread. reply is null
    // for a request nobody waits for. Returns false after "stop" (the loop then ends).
    bool handle_control(const PObject& request, PObject* reply);

private:
    using Action = void (OrvantaApp::*)(const PObject& request, PObject& reply);
    struct ActionEntry {
        const char* name;
        Action action;
    };
    // The control actions in the order they are matched; "stop" is handled before the table.
    static const ActionEntry kActions[];

    // Link and unlink.
    void link_action(const PObject& request, PObject& reply);
    void unlink_action(const PObject& request, PObject& reply);
    int do_link(const PObject& request, PObject& reply);
    int do_unlink();
    int init_env();
    void destroy_env();
    void print_settings();
    int stop_all();
    void destroy_tasks();

    // Connections and sessions.
    void add_connection(const PObject& request, PObject& reply);
    void reload_connection(const PObject& request, PObject& reply);
    void remove_connection(const PObject& request, PObject& reply);
    void add_session(const PObject& request, PObject& reply);
    void remove_session(const PObject& request, PObject& reply);
    void pause_session(const PObject& request, PObject& reply);
    void resume_session(const PObject& request, PObject& reply);
    void reload_session(const PObject& request, PObject& reply);

    // Status and injected events (app_status.cpp).
    void get_status(const PObject& request, PObject& reply);
    void get_session_status(PObject& list);
    void get_connection_status(PObject& list);
    void get_worker_status(PObject& list);
    void add_event(const PObject& request, PObject& reply);

    // The worker in a slot from kFirstWorkerSlot on, or null.
    Worker* workerAt(size_t slot) const;

    // Immutable after construction.
    Settings& m_settings;

    // Message thread only.
    std::vector<std::unique_ptr<Task>> m_tasks; // empty while unlinked

    // Last member: destroyed (and so joined) first, while everything above still exists.
    MessageThread m_thread;
};
