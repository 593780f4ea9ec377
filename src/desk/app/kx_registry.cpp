/*
 * Wires five KXManager signals to DaemonManager slots, so that news raised on a monitor's thread
 * is handled later in the daemon manager's own event loop.
 */
#include "desk/app/kx_registry.h"

#include "desk/app/daemon_manager.h"

// Call once per pair: a second call would connect again and run each slot twice per signal.
void connectRegistryToDaemonManager(KXManager& kx, DaemonManager& mgr) {
    // Queued, because a slot run directly on a monitor's thread could ask the registry to stop
    // that same monitor, which would then wait to join itself.
    QObject::connect(&kx, &KXManager::sigReportAutoConnResult, &mgr,
                     &DaemonManager::handleAutoConnResult, Qt::QueuedConnection);
    QObject::connect(&kx, &KXManager::sigRemoveSessions, &mgr,
                     &DaemonManager::handleRemoveSessionEnvList, Qt::QueuedConnection);
    QObject::connect(&kx, &KXManager::sigPermChangeSessions, &mgr,
                     &DaemonManager::slotHandleSessionPermChanged, Qt::QueuedConnection);
    QObject::connect(&kx, &KXManager::sigListShareDone, &mgr,
                     &DaemonManager::emitListShareDoneSignalIfNeed, Qt::QueuedConnection);
    QObject::connect(&kx, &KXManager::sigConnectionHasNewShare, &mgr,
                     &DaemonManager::handleConnectionHasNewShare, Qt::QueuedConnection);
}
