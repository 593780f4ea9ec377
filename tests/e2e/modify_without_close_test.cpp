// Files changed without a close after writing, end to end: two orvanta-syncd processes on one
// share of the storage-server stand-in. A truncate(2) on a path, a write through a memory
// mapping, and a file kept open and written every 200 ms for 10 s each reach the other side
// and the share with the same bytes; a file written without pause costs a few uploads, not
// one per write, and an upload of a file still changing never leaves wrong bytes anywhere.
#include "e2e_fixture.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace e2e {
namespace {

using namespace std::chrono_literals;

// Held back a second after the last write, at most three seconds while a file keeps changing.
constexpr const char* kQuietMs = "1000";
constexpr const char* kLongestWaitMs = "3000";

std::string Lines(size_t count, const std::string& tag) {
    std::string out;
    for (size_t n = 0; n < count; ++n) {
        out += tag + " line " + std::to_string(n) + "\n";
    }
    return out;
}

// The uploads the stand-in served since offset of its trace.
size_t UploadsSince(const std::string& trace, size_t offset) {
    const std::string part = "\n" + trace.substr(std::min(offset, trace.size()));
    return CountOf(part, "\nupload ") + CountOf(part, "\nresume_upload ");
}

// A descriptor kept open for the whole story; closed at its end.
class KeptOpen {
public:
    explicit KeptOpen(const std::string& path, int flags = O_RDWR)
        : m_fd(::open(path.c_str(), flags | O_CLOEXEC)) {}
    ~KeptOpen() {
        if (m_fd >= 0) ::close(m_fd);
    }
    KeptOpen(const KeptOpen&) = delete;
    KeptOpen& operator=(const KeptOpen&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

class ModifyWithoutCloseTest : public TwoFoldersFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TwoFoldersFixture::SetUp());
        // Both daemons again, with held-back writes short enough for a story.
        for (SyncDaemon* d : {m_a.get(), m_b.get()}) {
            ASSERT_NO_FATAL_FAILURE(d->stop());
            d->extra_conf["modify_quiet_ms"] = kQuietMs;
            d->extra_conf["modify_longest_wait_ms"] = kLongestWaitMs;
            ASSERT_NO_FATAL_FAILURE(d->start());
            ASSERT_NO_FATAL_FAILURE(d->attach(m_server->port()));
        }
    }

    // Writes the file on side and in the model, and waits until it is everywhere.
    void seed(const std::string& side, const std::string& rel, const std::string& bytes) {
        WriteText(side + "/" + rel, bytes);
        WriteText(m_model + "/" + rel, bytes);
        ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), "seed " + rel));
    }
};

// Changes that leave no close after writing: each reaches the other side and the share, on
// either side.
TEST_F(ModifyWithoutCloseTest, TruncateAndMappedWritesReachTheOtherSide) {
    const std::string text = Lines(400, "notes");
    const std::string a = m_a->sync();
    const std::string b = m_b->sync();
    ASSERT_NO_FATAL_FAILURE(seed(a, "notes.txt", text));
    ASSERT_NO_FATAL_FAILURE(seed(b, "mapped.bin", text));
    ASSERT_NO_FATAL_FAILURE(seed(a, "grown.bin", "small\n"));

    struct Story {
        const char* name;
        std::string side;
        std::string rel;
        std::string want;
        // Makes the change; what it returns stays open until the sides agree.
        std::function<std::unique_ptr<KeptOpen>(const std::string& path)> change;
    };
    std::string mapped = text;
    std::memcpy(mapped.data() + 100, "WRITTEN THROUGH A MAPPING", 25);
    std::string grown = "small\n" + std::string(8192 - 6, '\0');
    std::memcpy(grown.data() + 4000, "GROWN AND MAPPED", 16);
    const std::vector<Story> stories = {
        {"truncate(2) on the path, on a", a, "notes.txt", text.substr(0, 1000),
         [](const std::string& path) {
             EXPECT_EQ(::truncate(path.c_str(), 1000), 0);
             return nullptr;
         }},
        // The mapping's writes raise nothing; the last descriptor and mapping going do.
        {"written through a mapping, on b", b, "mapped.bin", mapped,
         [](const std::string& path) {
             KeptOpen f(path);
             EXPECT_GE(f.fd(), 0);
             void* map = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, f.fd(), 0);
             EXPECT_NE(map, MAP_FAILED);
             std::memcpy(static_cast<char*>(map) + 100, "WRITTEN THROUGH A MAPPING", 25);
             EXPECT_EQ(::msync(map, 4096, MS_SYNC), 0);
             EXPECT_EQ(::munmap(map, 4096), 0);
             return nullptr;
         }},
        // Grown with ftruncate and written through a mapping, the descriptor kept open: no close
        // until the sides agree. The length is set once more after the mapped write (as a
        // program that fixes its file's length last does), so the report that the size changes
        // raise comes after the mapped bytes whatever the machine's pace.
        {"grown and written through a mapping, kept open, on a", a, "grown.bin", grown,
         [](const std::string& path) {
             auto f = std::make_unique<KeptOpen>(path);
             EXPECT_GE(f->fd(), 0);
             EXPECT_EQ(::ftruncate(f->fd(), 8192), 0);
             void* map = ::mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_SHARED, f->fd(), 0);
             EXPECT_NE(map, MAP_FAILED);
             std::memcpy(static_cast<char*>(map) + 4000, "GROWN AND MAPPED", 16);
             EXPECT_EQ(::msync(map, 8192, MS_SYNC), 0);
             EXPECT_EQ(::munmap(map, 8192), 0);
             EXPECT_EQ(::ftruncate(f->fd(), 8192), 0);
             return f;
         }},
    };
    for (const Story& s : stories) {
        SCOPED_TRACE(s.name);
        auto kept = s.change(s.side + "/" + s.rel);
        WriteText(m_model + "/" + s.rel, s.want);
        ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), s.name));
    }
}

// A file kept open and written every 200 ms for 10 s: appended to (a log), or rewritten in
// place (a record file). It ends with the same bytes everywhere, costs a few uploads rather than
// one per write, and an upload made while it changed leaves nothing torn behind.
TEST_F(ModifyWithoutCloseTest, AFileWrittenWithoutACloseCostsAFewUploads) {
    struct Story {
        const char* name;
        bool on_a;
        bool append;
    };
    const Story stories[] = {
        {"appended to on a", true, true},
        {"rewritten in place on b", false, false},
    };
    for (const Story& s : stories) {
        SCOPED_TRACE(s.name);
        const std::string rel = s.append ? "app.log" : "records.dat";
        const std::string side = (s.on_a ? m_a : m_b)->sync();
        ASSERT_NO_FATAL_FAILURE(seed(side, rel, Lines(20, "start")));
        const size_t trace_at = testsupport::ReadBytes(m_trace).size();

        KeptOpen f(side + "/" + rel, s.append ? (O_WRONLY | O_APPEND) : O_RDWR);
        ASSERT_GE(f.fd(), 0);
        std::string content = Lines(20, "start");
        constexpr int kWrites = 50; // one every 200 ms: 10 s
        for (int n = 0; n < kWrites; ++n) {
            if (s.append) {
                const std::string line = "appended line " + std::to_string(n) + "\n";
                ASSERT_EQ(::write(f.fd(), line.data(), line.size()),
                          static_cast<ssize_t>(line.size()));
                content += line;
            } else {
                // The same bytes with a new number everywhere: every block changes each time.
                const std::string whole = Lines(20, "round " + std::to_string(n % 10));
                ASSERT_EQ(::pwrite(f.fd(), whole.data(), whole.size(), 0),
                          static_cast<ssize_t>(whole.size()));
                ASSERT_EQ(::ftruncate(f.fd(), static_cast<off_t>(whole.size())), 0);
                content = whole;
            }
            std::this_thread::sleep_for(200ms); // the writer's own pace, not a wait on us
        }
        WriteText(m_model + "/" + rel, content);
        ASSERT_NO_FATAL_FAILURE(expectConverged(ReadTree(m_model), s.name));
        // One per longest wait while written (about 3 in 10 s) and a last one: 4, on an idle
        // machine as on a loaded one. An upload that caught the file changing leaves the next
        // one to the detector's report; only a change the detector has not read yet is queued
        // at once, so a slow machine may need a few more. One per write would be 50.
        const size_t uploads = UploadsSince(testsupport::ReadBytes(m_trace), trace_at);
        EXPECT_GE(uploads, 1u);
        EXPECT_LE(uploads, 12u) << "a file written " << kWrites << " times";
    }
}

// The rules of every other change hold: a file with an excluded name changed without a close
// stays where it is, while a file beside it, truncated right after it, reaches the share.
TEST_F(ModifyWithoutCloseTest, AnExcludedNameChangedWithoutACloseStaysLocal) {
    const std::string a = m_a->sync();
    ASSERT_NO_FATAL_FAILURE(seed(a, "beside.txt", "beside, long enough to cut\n"));
    WriteText(a + "/" + kExcludedName, "local scratch, long enough to cut\n");
    ASSERT_EQ(::truncate((a + "/" + kExcludedName).c_str(), 5), 0);
    ASSERT_EQ(::truncate((a + "/beside.txt").c_str(), 6), 0);
    ASSERT_TRUE(WaitUntil(
        [&] {
            return testsupport::ReadBytes(m_b->sync() + "/beside.txt") == "beside" &&
                   m_a->uptodate() && m_b->uptodate();
        },
        kSettle))
        << "the file beside the excluded name never arrived";
    ASSERT_NO_FATAL_FAILURE(waitEmptyPulls());
    ASSERT_NO_FATAL_FAILURE(waitUptodate());
    EXPECT_FALSE(fs::exists(m_share + "/" + kExcludedName));
    EXPECT_FALSE(fs::exists(m_b->sync() + "/" + kExcludedName));
    EXPECT_EQ(testsupport::ReadBytes(a + "/" + kExcludedName), "local");
}

} // namespace
} // namespace e2e
