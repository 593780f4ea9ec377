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
#include "daemon/registry.h"
#include "daemon/settings.h"
#include "daemon/task.h"
#include "sync/worker.h"
#include "wire/pobject.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

class Detector;
class Syncer;

class OrvantaApp {
public:
    // The task array: slot 0 the detector, 1 the recycle-bin cleaner, 2 the syncer, 3 the
    // progress syncer, 4 and up the workers.
    static constexpr size_t kDetectorSlot = 0;
    static constexpr size_t kSyncerSlot = 2;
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

    // The syncer, or null while unlinked. Tests read the first rescan a session queued there.
    Syncer* syncer() const;

    // The get_status reply (besides "ack"), on any thread: built from the stores' own short
    // locks and the workers' status, never from the message thread, so that a status poll is
    // answered at once however long a control action or the sync work takes.
    void status_report(PObject& reply);

private:
    using Action = void (OrvantaApp::*)(const PObject& request, PObject& reply);
    struct ActionEntry {
        const char* name;
        Action action;
        // The action can make a session ready for the pullers (resumed, added, its
        // connection linked): their not-ready waits end at once afterwards.
        bool wakes_pullers;
    };
    // The control actions in the order they are matched; "stop" is handled before the table.
    static const ActionEntry kActions[];

    // Link and unlink (app.cpp).
    void link_action(const PObject& request, PObject& reply);
    void unlink_action(const PObject& request, PObject& reply);
    int do_link(const PObject& request, PObject& reply);
    int do_unlink();
    int init_env();
    // Undoes what a failed init_env set up (filter database, file status database, system
    // rules); registered sessions and connections are not touched.
    void undo_env();
    void destroy_env();
    void print_settings();
    int init_members();
    int init_tasks();
    void start_all();
    int stop_all();
    void destroy_tasks();
    bool isLinked() const { return !m_tasks.empty(); }

    // The worker protocol around a change to a session or connection.
    void pause_worker();
    void resume_worker();
    // Interrupts the matching busy workers and waits until each has let go of its event.
    void interrupt_worker(const Worker::AbortFilter& filter);

    // Connections (app_connection.cpp).
    void add_connection(const PObject& request, PObject& reply);
    void reload_connection(const PObject& request, PObject& reply);
    void remove_connection(const PObject& request, PObject& reply);

    // Sessions (app_session.cpp).
    void add_session(const PObject& request, PObject& reply);
    void remove_session(const PObject& request, PObject& reply);
    void pause_session(const PObject& request, PObject& reply);
    void resume_session(const PObject& request, PObject& reply);
    // Whether the record's folder may be synced (see session_folder_check.h); logs why not.
    bool session_folder_allowed(const PObject& record);
    // Whether the record's folder stands for itself: false (logged, the reply saying why) when
    // it was recorded as a medium of its own and lies on its parent's disk now.
    bool session_medium_present(const PObject& record, PObject& reply);
    int create_registry_entry(const PObject& record);
    int create_session_environment(const ustring& local_path, const ustring& config_path);
    int load_resume_condition(uint64_t sess_id);
    void remove_one_session(uint64_t sess_id, PObject& reply);
    // A reply error and false when no task array exists (before link, after unlink).
    bool requireLinked(const char* action, const char* error, PObject& reply);

    // Session reload (app_reload.cpp).
    void reload_session(const PObject& request, PObject& reply);
    void change_permission(Registry::Entry& entry, bool read_only);
    void change_recursive(Registry::Entry& entry, bool recursive);
    void change_permission_mode(Registry::Entry& entry, PermissionMode mode);
    void reload_filter(Registry::Entry& entry, PObject& reply);
    void reload_local_events(Registry::Entry& entry);

    // Status and injected events (app_status.cpp).
    void get_status(const PObject& request, PObject& reply);
    void get_session_status(PObject& list);
    void get_connection_status(PObject& list);
    void get_worker_status(PObject& list);
    void add_event(const PObject& request, PObject& reply);

    // The fixed slots, or null while unlinked.
    Detector* detector() const;
    // The worker in a slot from kFirstWorkerSlot on, or null.
    Worker* workerAt(size_t slot) const;

    // Immutable after construction.
    Settings& m_settings;

    // Message thread only.
    std::vector<std::unique_ptr<Task>> m_tasks; // empty while unlinked

    // The workers of m_tasks for the status report, which any thread makes: set once the
    // task array is built and emptied before it is destroyed, both under m_status_lock, which
    // the report holds while it asks the workers (a leaf: the workers' own locks are short).
    std::mutex m_status_lock;
    std::vector<Worker*> m_status_workers; // guarded by m_status_lock

    // Last member: destroyed (and so joined) first, while everything above still exists.
    MessageThread m_thread;
};
