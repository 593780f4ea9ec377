#include "sync/worker_actions.h"

#include "sync/worker.h"

namespace {

// The worker's own actions, each a member operation of the worker with its loaded context.
class EngineActions final : public WorkerActions {
public:
    int Rescan(Worker& w) override { return w.Rescan(); }
    int Expand(Worker& w) override { return w.Expand(); }
    int ExpandDeleteEvent(Worker& w) override { return w.ExpandDeleteEvent(); }
    int RemoveLocal(Worker& w) override { return w.RemoveLocal(); }
    int DownloadRemote(Worker& w) override { return w.DownloadRemote(); }
    int RemoveRemote(Worker& w) override { return w.RemoveRemote(); }
    int UploadLocal(Worker& w) override { return w.UploadLocal(); }
    void CreateDirSelfEvent(Worker& w) override { w.CreateDirSelfEvent(); }
};

} // namespace

WorkerActions& WorkerActions::Default() {
    static EngineActions actions;
    return actions;
}
