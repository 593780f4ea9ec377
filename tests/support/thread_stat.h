// This process's threads as /proc/self/task shows them: their ids, scheduler state and CPU
// time, for tests that tell a thread asleep in a wait from one that spins.
#pragma once

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace threadstat {

// The ids of this process's threads.
inline std::set<pid_t> Threads() {
    std::set<pid_t> ids;
    DIR* d = ::opendir("/proc/self/task");
    if (d == nullptr) {
        return ids;
    }
    while (const dirent* e = ::readdir(d)) {
        const pid_t id = static_cast<pid_t>(std::atoi(e->d_name));
        if (id > 0) {
            ids.insert(id);
        }
    }
    ::closedir(d);
    return ids;
}

// The fields of the thread's stat line after its name (the state first); empty when it is gone.
inline std::vector<std::string> Fields(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t name_end = line.rfind(')');
    std::vector<std::string> fields;
    if (name_end == std::string::npos) {
        return fields;
    }
    std::istringstream rest(line.substr(name_end + 1));
    for (std::string f; rest >> f;) {
        fields.push_back(f);
    }
    return fields;
}

// The thread's scheduler state ('S' asleep in a blocking call, 'R' running), '?' when unknown.
inline char State(pid_t tid) {
    const std::vector<std::string> f = Fields(tid);
    return f.empty() || f[0].empty() ? '?' : f[0][0];
}

// The CPU time the thread used so far (user and system), at the kernel's tick grain; -1 ms
// when unknown.
inline std::chrono::milliseconds CpuTime(pid_t tid) {
    const std::vector<std::string> f = Fields(tid);
    if (f.size() < 13) {
        return std::chrono::milliseconds(-1);
    }
    // utime and stime: fields 14 and 15 of the line, 12 and 13 after the name.
    const long long ticks = std::atoll(f[11].c_str()) + std::atoll(f[12].c_str());
    return std::chrono::milliseconds(ticks * 1000 / ::sysconf(_SC_CLK_TCK));
}

// The one thread that start() adds to the process, 0 when it adds none or several.
inline pid_t NewThread(const std::function<void()>& start) {
    // A sanitizer starts a thread of its own with the first thread it sees created: one
    // started and joined first keeps that one out of the difference.
    std::thread([] {}).join();
    const std::set<pid_t> before = Threads();
    start();
    pid_t found = 0;
    for (pid_t id : Threads()) {
        if (before.count(id) == 0) {
            if (found != 0) {
                return 0;
            }
            found = id;
        }
    }
    return found;
}

// The CPU time the thread uses over `span` (measured over it as the test sleeps).
inline std::chrono::milliseconds CpuOver(pid_t tid, std::chrono::milliseconds span) {
    const std::chrono::milliseconds before = CpuTime(tid);
    std::this_thread::sleep_for(span);
    return CpuTime(tid) - before;
}

} // namespace threadstat
