// IconNotifier: the commands that tell the file manager's extension, over its Unix socket in
// the user's home folder, which paths are syncing, up to date or read-only, and to clear them.
// Class-wide functions only; every command opens its own connection and closes it at once.
// Thread-safe: workers, the event manager and the message thread call it without a lock; the
// shared state (the socket path, the notices' back-off) is under one mutex (a leaf).
#pragma once

#include "core/ustring.h"
#include "wire/pobject.h"

#include <chrono>
#include <cstdint>

class IconNotifier {
public:
    IconNotifier() = delete;

    // The socket's name below the home folder.
    static constexpr const char* kSocketName = "/.orvanta-ipc-socket";
    // The extension is local and answers nothing: a send that makes no progress for this long
    // is given up (a stuck extension must not hold up the event manager).
    static constexpr uint32_t kSendTimeoutSeconds = 5;

    // The full path of a file or folder whose status changed, and its session's local folder.
    // Failures are logged only; the status update is then lost (nothing retries). After a
    // failure these notices are not even tried for a while (1 s, doubling up to 60 s while
    // they keep failing; a success or SetSocketPath ends it): they are dropped unsent.
    static void SyncingEvent2Module(const ustring& path, const ustring& sync_folder);
    static void UptodateEvent2Module(const ustring& path, const ustring& sync_folder);
    static void ReadOnlyEvent2Module(const ustring& path, const ustring& sync_folder);
    // {"command": "stop"}: the extension forgets every status (sent when the daemon links).
    static void ClearFileStatu2Module();

    // Send's result when nothing listens at the socket (no file or no listener: the extension
    // is not installed or not running), an ordinary state logged at debug level only.
    static constexpr int kNoExtension = -2;
    // Sends one command to the socket. 0; kNoExtension; or -1 (logged under component): no home
    // folder, a path too long for a Unix socket address (refused, never cut short), a listener
    // that takes no connection or no bytes within limit, or the write failed.
    [[nodiscard]] static int Send(const PObject& command);
    [[nodiscard]] static int Send(const PObject& command, std::chrono::milliseconds limit,
                                  const char* component);

    // The socket path: the home folder of the real user id from the user database (not from
    // the environment) followed by kSocketName, or the path set by SetSocketPath. 0, or -1
    // when the user has no entry.
    [[nodiscard]] static int SocketPath(ustring& out);
    // Tests (and callers that know better) put the socket elsewhere; empty: the default again.
    static void SetSocketPath(const ustring& path);

private:
    static void sendLogged(const PObject& command);
    static PObject refresh(const char* status, const ustring& path, const ustring& sync_folder);
};
