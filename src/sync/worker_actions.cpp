#include "sync/worker_actions.h"

#include "core/error_codes.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "sync/worker.h"

namespace {

// The worker's own actions. Those that carry changes to or from the server are not part of this
// build yet: every event they would run is handed back to its queue (ERR_INT), so nothing is lost
// or reported done meanwhile.
class EngineActions final : public WorkerActions {
public:
    int Rescan(Worker& w) override { return w.Rescan(); }
    int Expand(Worker& w) override { return w.Expand(); }
    int ExpandDeleteEvent(Worker& w) override { return w.ExpandDeleteEvent(); }
    int RemoveLocal(Worker& w) override { return w.RemoveLocal(); }
    int DownloadRemote(Worker& w) override { return pending(w, "download"); }
    int RemoveRemote(Worker& w) override { return w.RemoveRemote(); }
    int UploadLocal(Worker& w) override { return w.UploadLocal(); }
    void CreateDirSelfEvent(Worker& w) override { w.CreateDirSelfEvent(); }

private:
    static int pending(Worker& w, const char* what) {
        ORV_LOG(Logger::L_WARNING, "worker_debug",
                "[WARNING] worker(%d): Worker (%d): no %s action in this build; event '%s' "
                "waits in its queue\n",
                w.GetId(), what, EscapeForLog(w.GetPath()).c_str());
        return ERR_INT;
    }
};

} // namespace

WorkerActions& WorkerActions::Default() {
    static EngineActions actions;
    return actions;
}
