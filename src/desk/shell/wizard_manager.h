// WizardManager: lists a server share's sub-folders for the wizard's selective-sync dialog on a
// thread of its own, one request at a time in arrival order, with the wizard's fresh
// connection. Requests and replies cross as queued signals carrying copies; the manager keeps
// no other state.
// Created by the wizard, which starts its thread at once and, in its destructor, joins the
// thread (a listing in progress delays that until the request's deadline) and deletes the
// manager; the manager deletes its thread object.
#pragma once

#include "clientdb/system_db_records.h"
#include "core/ustring.h"

#include <QObject>
#include <QThread>

#include <cstdint>
#include <list>

// A thread that runs its event loop until told to quit.
class WizardHandlerThread : public QThread {
    Q_OBJECT
public:
    using QThread::QThread;

protected:
    void run() override;
};

class WizardManager : public QObject {
    Q_OBJECT
public:
    // Makes the thread and moves the manager onto it (not started yet).
    WizardManager();
    ~WizardManager() override;

    // Starts the thread with the creator's priority.
    void startThread();
    // Ends the thread's event loop and waits for it without limit.
    void joinThread();

signals:
    // result: 0, or the listing's negative code; folders: whatever names it produced.
    void sigReturnSvrFolderList(uint64_t sess_id, ustring path, int error,
                                std::list<ustring> folders);

public slots:
    // Runs on the manager's thread.
    void getServerFolderList(ConnectionEntry conn_entry, uint64_t sess_id, uint64_t view_id,
                             ustring path);

private:
    WizardHandlerThread* m_handler_thread;
};
