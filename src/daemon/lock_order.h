// Lock order of orvanta-syncd: the one place that says which mutex may be taken under which.
// No type lives here; every file that takes two locks restates the part of this order it uses.
// Read by reviewers: a change that takes a lock against this order is a deadlock waiting to happen.
#pragma once

// The order, outermost first. A thread that holds a lock may only take locks further down the
// list; two locks on the same line are never held together.
//
//   1. ConnectionManager's mutex
//        -> a channel pool's mutex (a leaf: nothing is taken under it)
//      A pool reset waits for its lent channels holding no manager mutex, and the last share
//      of a pool (its destructor waits the same way) is dropped outside the manager's mutex:
//      a task that holds a channel may call into the manager while a reset waits for it.
//   2. The list of live event managers (g_managers_lock, event_manager.cpp)
//        -> EventManager's queue lock (m_lock)
//        -> EventManager's counting lock (m_pool_index_lock)
//        -> Registry's mutex
//        -> a session's event list lock (EventList2::m_mutex, a leaf)
//        -> EventManager's status outbox lock (a leaf)
//      EventManager's status write lock is never taken under the queue lock: the file status
//      database and the icon notices are written after the queue lock is released, in queue
//      order, under the status write lock (-> the outbox lock). A session's event database is
//      read by the server event generator before it pushes, never under the queue lock.
//      A sleeping task is woken (its Task state mutex, a leaf) under the queue lock.
//   3. Filter database | resume cache (ProgressCache) | a session's event database:
//      one at a time, never two together.
//   4. A Worker's state lock (Worker::m_lock)
//        -> the Task state mutex of the same worker (Task::m_state_mutex)
//        -> the worker barrier's mutex (a leaf)
//   5. MessageThread::m_lock (the request queue) and a waiting caller's own mutex are never
//      held together: the queue lock is dropped before a caller is signalled.
//   5a. The detector's request mutex (Detector::mutex): only Task's state mutex is taken
//      under it; the detector calls the event manager with no lock of its
//      own held. The icon notifier's socket-path lock: a leaf.
//   6. Settings' mutex, Task's state mutex, the logger's mutex, the report link's queue lock
//      (UiReportLink::m_lock): leaves. Nothing is taken under them (the logger is called only
//      after the lock is released). A reporter may wait on the link's own condition for room in
//      its queue, at most IPCSender::kTimeoutSeconds (as long as a connection of its own could
//      take to be made and written): report with no other lock held.
//   7. The main thread's control intake (ControlIntake) and the reply it sends hold no lock:
//      control connections are read and answered with no mutex held, and a request reaches
//      the message thread only through send_message, which takes lock 5 alone.
//
// Rules that hold for every lock above:
//   - No mutex is held across network I/O, an SQLite write, a wait on another object's
//     condition, or a wait on the worker barrier. The message thread waits on the barrier with
//     no lock held: a worker that needs the registry to finish its event would otherwise
//     deadlock against a message thread that holds the registry lock.
//   - Nothing calls out of a database object while holding that object's mutex.
//   - Process-wide tables (Settings, Registry, ConnectionManager) hand out copies made under
//     their mutex, never references into their storage.
