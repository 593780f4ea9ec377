// The wizard's sub-folder lister and its thread.
#include "desk/shell/wizard_manager.h"

#include "core/logger.h"
#include "desk/app/ui_server_requests.h"

#include <QMetaType>

namespace {

// Turns each folder-listing request into one reply from a worker thread. The constructor moves the
// object to that thread, so queued requests run there once startThread is called. The listing call
// holds up only that thread, and a failed listing is answered too.
constexpr const char* kLogComponent = "wizard_debug";

} // namespace

void WizardHandlerThread::run() {
    exec();
}

WizardManager::WizardManager() : m_handler_thread(new WizardHandlerThread) {
    // The request and its reply cross threads: their argument types must be known by name.
    qRegisterMetaType<ConnectionEntry>("ConnectionEntry");
    qRegisterMetaType<uint64_t>("uint64_t");
    qRegisterMetaType<quint64>("quint64");
    qRegisterMetaType<ustring>("ustring");
    qRegisterMetaType<std::list<ustring>>("std::list<ustring>");
    moveToThread(m_handler_thread);
}

WizardManager::~WizardManager() {
    // Deleting a QThread that is still running aborts the program, so the thread must have ended
    // first.
    if (m_handler_thread->isRunning()) {
        joinThread();
    }
    delete m_handler_thread;
}

void WizardManager::startThread() {
    m_handler_thread->start(QThread::InheritPriority);
}

void WizardManager::joinThread() {
    // quit() takes effect only once the current slot returns to the event loop, hence the wait
    // after it.
    m_handler_thread->quit();
    m_handler_thread->wait();
}

void WizardManager::getServerFolderList(ConnectionEntry conn_entry, uint64_t sess_id,
                                        uint64_t view_id, ustring path) {
    ORV_LOG(Logger::L_DEBUG, kLogComponent,
            "[DEBUG] wizard-manager(%d): Recieve List Folder request for path '%s'.\n",
            path.c_str());
    std::list<ustring> folders;
    const int result = ProKXGetSubFolderListBySession(folders, conn_entry, view_id, path);
    if (result < 0) {
        ORV_LOG(Logger::L_ERR, kLogComponent,
                "[ERROR] wizard-manager(%d): Failed to ProKXGetSubFolderListBySession '%d'.\n",
                result);
    }
    // A positive result is reported as 0, while -3 stays -3. The session and path go back
    // unchanged, so the receiver can match the reply to its request.
    emit sigReturnSvrFolderList(sess_id, path, result < 0 ? result : 0, folders);
}
