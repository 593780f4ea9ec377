// EventManagerFixture: a registry with two sessions below a temporary folder, an event
// manager on it and a real file status database, shared by the manager's tests.
// Owned by one test; the manager and the registry die with it.
// The fixture's helpers run on the test's main thread; the manager itself may be used from any.
#pragma once

#include "daemon/registry.h"
#include "daemon/task.h"
#include "detect/event_manager.h"
#include "detect/file_status_db.h"

#include "support/sqlite_shell.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

// A task that only records being told to abort.
class RecordingTask : public Task {
public:
    RecordingTask() : Task(nullptr, nullptr) {}
    int SetAbort(bool abort) override {
        if (abort)
            ++aborts;
        return 0;
    }
    std::atomic<int> aborts{0};
};

class EventManagerFixture : public testing::Test {
protected:
    TempDir dir;
    std::string fstat = dir.file("file-status.sqlite");
    Registry reg;
    EventManager mgr{reg};

    void SetUp() override {
        ASSERT_EQ(FileStatusDB::initialize(fstat), 0);
        for (uint64_t id : {1u, 2u}) {
            Registry::Entry e;
            e.sess_id = id;
            e.local_path = folder(id);
            reg.Set(e);
        }
    }
    void TearDown() override { FileStatusDB::destroy(); }

    std::string folder(uint64_t id) const { return dir.path() + "/s" + std::to_string(id); }

    static Event ev(uint64_t sess, Event::Type type, uint32_t mode, const std::string& path,
                    uint64_t sync_id = 0) {
        Event e;
        e.m_type = type;
        e.m_mode = mode;
        e.m_path = path;
        e.m_sess_id = sess;
        e.m_sync_id = sync_id;
        return e;
    }

    // The file status rows as "path|type|status" lines, sorted.
    std::string rows() {
        int status = -1;
        std::string out = testsupport::sqliteShell(
            fstat, "SELECT path, fileType, syncStatus FROM fstatinfo ORDER BY path;", &status);
        EXPECT_EQ(status, 0);
        return out;
    }
};
