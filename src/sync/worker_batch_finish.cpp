// What the download and the upload batches share: the event in hand set aside while a batch
// is finished and put back after it, and each batch item finished by its result.
#include "sync/worker.h"

Worker::HeldAside Worker::SetHeldAside() {
    HeldAside held;
    held.context = context;
    held.slot = m_slot;
    held.holding = context.current_event.isValid();
    // Finishing the batch clears the worker's transfer state for each item.
    held.request = std::move(cached_request);
    held.response = std::move(cached_response);
    held.token = resume_token;
    held.sign_file = upload_sign_file;
    ResetResumeInfo();
    return held;
}

void Worker::EndBatch(HeldAside& held, bool gave_back) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_batch_job = Job();
    }
    ResetResumeInfo();
    cached_request = std::move(held.request);
    cached_response = std::move(held.response);
    resume_token = held.token;
    upload_sign_file = held.sign_file;
    context = held.holding ? held.context : EventContext();
    m_slot = held.holding ? held.slot : 0;
    if (held.holding) {
        AdjustCurrentProcessEventInfo();
    }
    if (gave_back) {
        // The pause a single hand-back takes, once for the batch.
        (void)Wait(services().redo_wait);
    }
}

bool Worker::FinishBatchItem(int result) {
    const int action = HandleError(result);
    bool tried_alone = false;
    if (action == ACTION_DONE) {
        if (DoneEvent() != 0) {
            GiveBackFromBatch(context.current_event, false);
        }
    } else if (action == ACTION_SET_ASIDE) {
        SetAsideHeldEvent();
        if (context.current_event.isValid()) {
            GiveBackFromBatch(context.current_event, false);
        }
    } else {
        GiveBackFromBatch(context.current_event, true);
        tried_alone = true;
    }
    pushes_after_done.clear();
    return tried_alone;
}
