#include "core/own_moves.h"

#include <chrono>
#include <iterator>
#include <map>
#include <mutex>
#include <utility>

namespace ownmoves {
namespace {

using Clock = std::chrono::steady_clock;
using Key = std::pair<std::string, std::string>; // root without trailing '/', session path

// A record the detector never read (its folder not watched, an overflow) must not make a later
// removal of the same path by the person look like ours for long.
constexpr auto kMaxAge = std::chrono::minutes(10);
constexpr size_t kMaxEntries = 4096;

std::mutex g_lock;
// Guarded by g_lock: each expected move with the time it was expected; a path moved again
// before its first record was read counts twice.
std::multimap<Key, Clock::time_point>& entries() {
    static std::multimap<Key, Clock::time_point> e;
    return e;
}

Key keyOf(const std::string& root, const std::string& path) {
    std::string r = root;
    while (r.size() > 1 && r.back() == '/') {
        r.pop_back();
    }
    return {r, path};
}

void pruneLocked(Clock::time_point now) {
    auto& e = entries();
    for (auto it = e.begin(); it != e.end();) {
        it = now - it->second > kMaxAge ? e.erase(it) : std::next(it);
    }
    while (e.size() > kMaxEntries) {
        auto oldest = e.begin();
        for (auto it = e.begin(); it != e.end(); ++it) {
            if (it->second < oldest->second) {
                oldest = it;
            }
        }
        e.erase(oldest);
    }
}

} // namespace

void Expect(const std::string& root, const std::string& path) {
    const auto now = Clock::now();
    std::lock_guard<std::mutex> lock(g_lock);
    entries().emplace(keyOf(root, path), now);
    pruneLocked(now);
}

void Withdraw(const std::string& root, const std::string& path) {
    (void)Take(root, path);
}

bool Expected(const std::string& root, const std::string& path) {
    std::lock_guard<std::mutex> lock(g_lock);
    return entries().count(keyOf(root, path)) != 0;
}

bool Take(const std::string& root, const std::string& path) {
    std::lock_guard<std::mutex> lock(g_lock);
    auto& e = entries();
    const auto it = e.find(keyOf(root, path));
    if (it == e.end()) {
        return false;
    }
    e.erase(it);
    return true;
}

} // namespace ownmoves
