// WorkerActions: what a worker does with the event it holds (upload, download, removals,
// expansion, rescan), one operation per kind, each run on the worker's thread with the
// worker's loaded context and answering one shared error code.
// Owned by whoever builds the worker (the process-wide default lives for the whole run); it must
// outlive every worker it is given to.
// Called only from worker threads; an implementation keeps no state of its own between calls
// unless it guards it.
#pragma once

class Worker;

class WorkerActions {
public:
    virtual ~WorkerActions() = default;

    // Mode F_RESCAN and F_EXPAND: the session folder's comparison with its records, and the
    // expansion of a folder into events for what it holds.
    virtual int Rescan(Worker& w) = 0;
    virtual int Expand(Worker& w) = 0;
    // A subfolder rescan (any of the F_*SUBDIR_RESCAN* bits).
    virtual int ExpandDeleteEvent(Worker& w) = 0;
    // Server changes: a removal, anything else.
    virtual int RemoveLocal(Worker& w) = 0;
    virtual int DownloadRemote(Worker& w) = 0;
    // Local changes: a removal, anything else.
    virtual int RemoveRemote(Worker& w) = 0;
    virtual int UploadLocal(Worker& w) = 0;
    // After a finished subfolder rescan: the event for the folder itself.
    virtual void CreateDirSelfEvent(Worker& w) = 0;

    // The set the daemon's workers run by default.
    static WorkerActions& Default();
};
