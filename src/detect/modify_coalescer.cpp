// The pending entries sit in one map ordered by root and path, so the entries below a folder
// form one run that starts right after the folder's own path followed by "/". Due entries are
// found by a scan: the detector asks at most a few times a second, and the map never holds
// more than its capacity.
#include "detect/modify_coalescer.h"

#include <algorithm>

ModifyCoalescer::ModifyCoalescer(Duration quiet, Duration longest, size_t capacity)
    : m_quiet(std::max(quiet, Duration(1))),
      m_longest(std::max(longest, m_quiet)),
      m_capacity(std::max<size_t>(capacity, 1)) {}

bool ModifyCoalescer::Touch(const Key& key, Clock::time_point now) {
    auto it = m_pending.find(key);
    if (it != m_pending.end()) {
        it->second.last = now;
        return true;
    }
    if (m_pending.size() >= m_capacity) {
        return false;
    }
    m_pending.emplace(key, Times{now, now});
    return true;
}

void ModifyCoalescer::Forget(const Key& key) { m_departures += m_pending.erase(key); }

void ModifyCoalescer::ForgetTree(const Key& key) {
    m_departures += m_pending.erase(key);
    const Key below{key.root, key.path == "/" ? "/" : key.path + "/"};
    auto it = m_pending.lower_bound(below);
    while (it != m_pending.end() && it->first.root == key.root &&
           it->first.path.compare(0, below.path.size(), below.path) == 0) {
        it = m_pending.erase(it);
        ++m_departures;
    }
}

void ModifyCoalescer::ForgetRoot(int root) {
    auto it = m_pending.lower_bound(Key{root, std::string()});
    while (it != m_pending.end() && it->first.root == root) {
        it = m_pending.erase(it);
        ++m_departures;
    }
}

std::vector<ModifyCoalescer::Key> ModifyCoalescer::TakeDue(Clock::time_point now) {
    std::vector<std::pair<Clock::time_point, Key>> due;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        const Times& t = it->second;
        if (now - t.last >= m_quiet || now - t.first >= m_longest) {
            due.emplace_back(t.first, it->first);
            it = m_pending.erase(it);
            ++m_departures;
        } else {
            ++it;
        }
    }
    std::stable_sort(due.begin(), due.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Key> out;
    out.reserve(due.size());
    for (auto& [first, key] : due) {
        out.push_back(std::move(key));
    }
    return out;
}

std::vector<ModifyCoalescer::Key> ModifyCoalescer::TakeAll() {
    std::vector<Key> out;
    out.reserve(m_pending.size());
    for (auto& [key, times] : m_pending) {
        out.push_back(key);
    }
    m_departures += m_pending.size();
    m_pending.clear();
    return out;
}
