// WalkFixture: the worker fixture's session with a worker whose walking actions (expansion,
// subfolder rescans, rescans) a test drives directly, real files below the session root, records
// in the real event database, and the queue read back as one line per event; runAsNobody runs
// a step as user 65534 in a child process so that permission bits hold (CI runs as root).
// Owned by one test; the worker is destroyed before the fixture's databases.
// The test's thread only (runAsNobody forks; nothing else runs threads here).
#pragma once

#include "worker_fixture.h"

#include "core/ustring.h"
#include "daemon/task.h"
#include "events/event.h"

#include "support/file_checks.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

// The session folder on disk, for the tables of cases that change it.
struct DiskTree {
    static constexpr uint32_t kTime = 1700000000;

    std::string root;
    std::string scratch; // beside the session folder, outside it

    std::string at(const std::string& rel) const { return root + rel; }
    void mkdirs(const std::string& rel) const { std::filesystem::create_directories(at(rel)); }
    // A file with content and modification time mtime.
    void put(const std::string& rel, const std::string& content, uint32_t mtime = kTime) const {
        std::filesystem::create_directories(std::filesystem::path(at(rel)).parent_path());
        writeFile(at(rel), content);
        setTime(rel, mtime);
    }
    void setTime(const std::string& rel, uint32_t mtime) const {
        const struct timeval times[2] = {{static_cast<time_t>(mtime), 0},
                                         {static_cast<time_t>(mtime), 0}};
        ASSERT_EQ(::lutimes(at(rel).c_str(), times), 0) << rel;
    }
};

class WalkFixture : public WorkerFixture {
protected:
    static constexpr uint32_t kTime = DiskTree::kTime;

    std::unique_ptr<Worker> w;

    void SetUp() override {
        WorkerFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        w = std::make_unique<Worker>(nullptr, nullptr, services());
    }
    void TearDown() override {
        w.reset();
        WorkerFixture::TearDown();
    }

    // The worker holds e with its session's context, as the loop leaves it before an action;
    // e itself stays out of the queue, so the queue shows only what the action adds.
    void hold(const Event& e) {
        w->context.clear();
        w->context.current_event = e;
        ASSERT_EQ(reg.Find(kSession, w->context.root_entry), 1);
        w->context.setPaths();
    }

    // "upload /a", "remove /a", "download /a", "server-remove /a sync=N max=M", "server-modify
    // /a", each with " dir" for a folder; anything else shows its mode.
    static std::string describe(const Event& e) {
        std::string kind;
        std::string ids;
        if (e.isServerEvent()) {
            if (e.m_type == Event::EV_REMOVE) {
                kind = "server-remove";
                ids = " sync=" + std::to_string(e.m_sync_id) + " max=" + std::to_string(e.m_max_id);
            } else {
                kind = e.m_sync_id == MAX_SYNC_ID ? "download" : "server-modify";
            }
        } else {
            kind = e.m_type == Event::EV_REMOVE ? "remove" : "upload";
        }
        std::string out = kind + " " + e.m_path.str() + (e.isDir() ? " dir" : "") + ids;
        if ((e.m_mode & ~static_cast<uint32_t>(Event::F_DIR | Event::F_SERVER)) != 0) {
            out += " mode=" + std::to_string(e.m_mode);
        }
        return out;
    }

    // Every queued event of the session in the order the queue hands them out (each finished
    // as soon as it is taken).
    static std::vector<std::string> drain(EventManager& m) {
        class Puller : public Task {
        public:
            Puller() : Task(nullptr, nullptr) {}
        } puller;
        std::vector<std::string> out;
        Event e;
        for (int guard = 0; guard < 100000 && m.PullEvent(&puller, e) == 0; ++guard) {
            out.push_back(describe(e));
            Event newer;
            while (m.DoneEvent(&puller, newer) != 0) {
                out.push_back(describe(newer));
            }
        }
        return out;
    }
    std::vector<std::string> drain() { return drain(mgr); }
    static std::multiset<std::string> asSet(const std::vector<std::string>& v) {
        return std::multiset<std::string>(v.begin(), v.end());
    }

    int m_signatures = 0;
    DiskTree disk{root, dir.path()};
    std::string at(const std::string& rel) const { return disk.at(rel); }
    void mkdirs(const std::string& rel) { disk.mkdirs(rel); }
    void put(const std::string& rel, const std::string& content, uint32_t mtime = kTime) {
        disk.put(rel, content, mtime);
    }
    void setTime(const std::string& rel, uint32_t mtime) { disk.setTime(rel, mtime); }

    // Files recorded from here on get a signature file with this time, as the read that
    // recorded them leaves one (0: none, a row whose signature was lost). By default written
    // now, long after the files' times: their size and time are trusted.
    uint32_t signed_at = static_cast<uint32_t>(::time(nullptr));

    // A record as a finished sync leaves it.
    void record(const std::string& path, bool is_dir, uint64_t size = 0, uint32_t mtime = kTime,
                uint64_t sync_id = 10) {
        DBFileInfo r;
        if (!is_dir && signed_at != 0) {
            r.signaturePath = dir.file("signature-" + std::to_string(++m_signatures));
            writeFile(r.signaturePath.str(), "signature");
            const struct timeval times[2] = {{static_cast<time_t>(signed_at), 0},
                                             {static_cast<time_t>(signed_at), 0}};
            ASSERT_EQ(::utimes(r.signaturePath.c_str(), times), 0) << path;
        }
        r.path = path;
        r.fileType = is_dir ? 1 : 0;
        r.fileSize = size;
        r.fileModTime = mtime;
        r.syncID = sync_id;
        r.maxSyncID = sync_id;
        r.fileCheckSum = is_dir ? "" : "0123456789abcdef0123456789abcdef";
        ASSERT_EQ(event_db->setEventInfo(r), 0) << path;
    }
    // A file on disk and its matching record.
    void synced(const std::string& rel, const std::string& content = "abc") {
        put(rel, content);
        record(rel, false, content.size());
    }
    void syncedDir(const std::string& rel) {
        mkdirs(rel);
        record(rel, true);
    }

    // What a step run as user 65534 answered and queued.
    struct Unprivileged {
        int result = -1000; // the step's own result, -1000 when the child failed
        std::vector<std::string> events;
    };

    // Runs step as user 65534 in a child process. Every file of the test folder is handed to
    // that user except `locked`, folders below the root that stay root's own with `mode` (0700:
    // not even listed; 0744: listed by name, nothing in it can be examined).
    // The child reopens the event database (no connection crosses the fork), leaves the file
    // status database alone, and reports the step's result and the queue through a pipe.
    Unprivileged runAsNobody(const std::vector<std::string>& locked,
                             const std::function<int(Worker&)>& step, mode_t mode = 0700) {
        Unprivileged out;
        const std::string db_file = config + "/db/event.sqlite";
        event_db->destroy();
        for (auto it = std::filesystem::recursive_directory_iterator(dir.path());
             it != std::filesystem::recursive_directory_iterator(); ++it) {
            EXPECT_EQ(::lchown(it->path().c_str(), 65534, 65534), 0) << it->path();
        }
        EXPECT_EQ(::lchown(dir.path().c_str(), 65534, 65534), 0);
        for (const std::string& rel : locked) {
            EXPECT_EQ(::chown(at(rel).c_str(), 0, 0), 0) << rel;
            EXPECT_EQ(::chmod(at(rel).c_str(), mode), 0) << rel;
        }
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe";
            return out;
        }
        const int status = runUnprivileged([&]() -> int {
            ::close(fds[0]);
            mgr.SetFileStatusEnabled(false);
            if (event_db->initialize(db_file) != 0) {
                return 1;
            }
            const int rc = step(*w);
            std::string text = std::to_string(rc) + "\n";
            for (const std::string& line : drain()) {
                text += line + "\n";
            }
            const ssize_t n = ::write(fds[1], text.data(), text.size());
            return n == static_cast<ssize_t>(text.size()) ? 0 : 2;
        });
        ::close(fds[1]);
        std::string text;
        char buf[4096];
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof(buf))) > 0;) {
            text.append(buf, static_cast<size_t>(n));
        }
        ::close(fds[0]);
        EXPECT_EQ(status, 0) << "the unprivileged step did not finish";
        EXPECT_EQ(event_db->initialize(db_file), 0);
        if (status != 0 || text.empty()) {
            return out;
        }
        size_t pos = text.find('\n');
        out.result = std::stoi(text.substr(0, pos));
        for (size_t next; (next = text.find('\n', pos + 1)) != std::string::npos; pos = next) {
            out.events.push_back(text.substr(pos + 1, next - pos - 1));
        }
        return out;
    }
};
