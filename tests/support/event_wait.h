// WaitForEvents: waits up to limit for cond, running the calling thread's Qt events between
// looks (queued signals to objects of this thread arrive meanwhile).
#pragma once

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <thread>

inline bool WaitForEvents(const std::function<bool()>& cond,
                          std::chrono::milliseconds limit = std::chrono::seconds(60),
                          std::chrono::milliseconds step = std::chrono::milliseconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(step);
    }
    return true;
}
