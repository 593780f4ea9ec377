#include "daemon/task.h"

#include "core/logger.h"

#include <chrono>
#include <exception>
#include <system_error>

namespace {

constexpr const char* kTag = "task_debug";

// Ids are never reused: a task that is joined and run again gets the next one.
std::atomic<int> g_next_task_id{0};

} // namespace

Task::Task(TaskManager* owner, TaskContext* ctx)
    : m_owner(owner), m_ctx(ctx), m_state(STOP), m_task_id(-1) {}

Task::~Task() {
    // A task deleted by its own thread cannot wait for itself; its thread carries on detached
    // and must not touch the object again (nothing in the daemon does this).
    std::unique_lock<std::mutex> lock(m_state_mutex);
    if (m_tid.joinable() && m_tid.get_id() == std::this_thread::get_id()) {
        m_tid.detach();
        m_task_id = -1;
    }
    lock.unlock();
    stopAndJoin();
}

int Task::Pause() {
    SetState(PAUSE);
    return 0;
}

int Task::Resume() {
    SetState(RUN);
    return 0;
}

int Task::Stop() {
    SetState(STOP);
    return 0;
}

int Task::SetAbort(bool) {
    return 0;
}

int Task::Run() {
    std::lock_guard<std::mutex> guard(m_state_mutex);
    if (m_task_id >= 0) {
        return -1;
    }
    // The mutex is held until the id is set, so the new thread cannot see the task half-started.
    setStateLocked(RUN);
    try {
        m_tid = std::thread(&Task::Exec, this);
    } catch (const std::system_error& e) {
        setStateLocked(STOP);
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] task(%d): cannot create thread: %s\n", e.what());
        return -1;
    }
    m_task_id = CreateTaskId();
    return 0;
}

int Task::Join() {
    std::thread thread;
    {
        std::lock_guard<std::mutex> guard(m_state_mutex);
        if (m_task_id < 0 || !m_tid.joinable() || m_tid.get_id() == std::this_thread::get_id()) {
            return -1;
        }
        thread = std::move(m_tid);
    }
    // Joined without the mutex: the ending thread takes it to write STOP.
    thread.join();
    std::lock_guard<std::mutex> guard(m_state_mutex);
    m_task_id = -1;
    return 0;
}

void Task::stopAndJoin() {
    Stop();
    if (GetId() >= 0) {
        Join();
    }
}

Task::State Task::GetState() const {
    std::lock_guard<std::mutex> guard(m_state_mutex);
    return m_state;
}

void Task::SetState(State state) {
    std::lock_guard<std::mutex> guard(m_state_mutex);
    setStateLocked(state);
}

int Task::GetId() const {
    std::lock_guard<std::mutex> guard(m_state_mutex);
    return m_task_id;
}

int Task::Wait(unsigned seconds) {
    return waitUntil(seconds, false);
}

int Task::WaitForWake(unsigned seconds) {
    return waitUntil(seconds, true);
}

int Task::WaitForWakeFor(std::optional<std::chrono::milliseconds> most) {
    std::unique_lock<std::mutex> lock(m_state_mutex);
    const auto done = [this] { return m_state != RUN || m_woken; };
    if (most) {
        (void)m_state_cond.wait_for(lock, *most, done);
    } else {
        m_state_cond.wait(lock, done);
    }
    m_woken = false;
    return m_state != RUN ? -1 : 0;
}

void Task::WaitWhilePaused() {
    std::unique_lock<std::mutex> lock(m_state_mutex);
    m_state_cond.wait(lock, [this] { return m_state != PAUSE || m_woken; });
    if (m_state == PAUSE) {
        m_woken = false; // taken by this wait; otherwise it is left for the next wakeable one
    }
}

int Task::waitUntil(unsigned seconds, bool wakeable) {
    if (seconds == 0) {
        return 0;
    }
    std::unique_lock<std::mutex> lock(m_state_mutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    (void)m_state_cond.wait_until(
        lock, deadline, [this, wakeable] { return m_state != RUN || (wakeable && m_woken); });
    if (wakeable) {
        m_woken = false;
    }
    return m_state != RUN ? -1 : 0;
}

void Task::Wake() {
    {
        std::lock_guard<std::mutex> lock(m_state_mutex);
        m_woken = true;
    }
    m_state_cond.notify_all();
}

void Task::LockState() const {
    m_state_mutex.lock();
}

void Task::UnlockState() const {
    m_state_mutex.unlock();
    std::this_thread::yield();
}

void Task::Exec(Task* task) {
    try {
        task->DoTask();
    } catch (const std::exception& e) {
        task->m_failed.store(true);
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] task(%d): task %d failed: %s\n", task->GetId(),
                e.what());
    } catch (...) {
        task->m_failed.store(true);
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] task(%d): task %d failed: unknown exception\n",
                task->GetId());
    }
    // Also after a throw: whatever the loop held must be let go before the thread ends.
    try {
        task->AfterTask();
    } catch (const std::exception& e) {
        task->m_failed.store(true);
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] task(%d): task %d failed to wind up: %s\n",
                task->GetId(), e.what());
    } catch (...) {
        task->m_failed.store(true);
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] task(%d): task %d failed to wind up: unknown exception\n", task->GetId());
    }
    task->SetState(STOP);
}

int Task::CreateTaskId() {
    return g_next_task_id.fetch_add(1);
}

void Task::setStateLocked(State state) {
    m_state = state;
    m_state_cond.notify_all();
}
