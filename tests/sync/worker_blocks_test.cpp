// Block preparation of an upload and the local-item checks, on real files in a session folder
// with a real event database; signatures and deltas are checked against the rdiff program.
#include "sync/worker.h"

#include "core/rooted_path.h"
#include "detect/extension_lists.h"

#include "delta_test_util.h"
#include "support/item_stat.h"
#include "support/temp_dir.h"
#include "support/test_text.h"
#include "support/unprivileged.h"
#include "worker_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace {

using deltatest::md4Hex;
using deltatest::randomBytes;
using testsupport::SetTimes;

constexpr uint32_t kOldTime = 1600000000;

// What the test hook runs; set by one test at a time.
std::function<void()> g_duringPrepare;

std::string entries(const std::string& folder) {
    std::string out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        out += e.path().filename().string() + " ";
    }
    return out;
}

class WorkerBlocksTest : public WorkerFixture {
public: // the case tables' set-up functions call the helpers
    std::unique_ptr<Worker> w;
    shared_pointer<ForceHashCheckListCpp> force{new ForceHashCheckListCpp()};
    std::string working = root + "/.MarvessaWorkingDirectory";
    std::string sign = config + "/db/sign";

    void SetUp() override {
        WorkerFixture::SetUp();
        ASSERT_EQ(::mkdir(working.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(sign.c_str(), 0700), 0);
        w = std::make_unique<Worker>(nullptr, nullptr, services());
    }
    void TearDown() override {
        Worker::s_afterBlockRead = nullptr;
        g_duringPrepare = nullptr;
        w.reset();
        WorkerFixture::TearDown();
    }

    void setForceHash(const std::string& ext) {
        const std::string f = dir.file("force.filter");
        writeText(f, "[Version]\nmajor = 1\nminor = 0\n[File]\nforce_hash_ext = \"" + ext + "\"\n");
        ASSERT_EQ(force->Load(f), 0);
    }

    // The worker's context for a local change of rel, as the loop loads it.
    void load(const std::string& rel, bool msdos = false) {
        Registry::Entry e;
        ASSERT_EQ(reg.Find(kSession, e), 1);
        e.isMSDOS = msdos;
        e.force_hash_check_list = force;
        w->context.root_entry = e;
        w->context.current_event = ev(Event::EV_MODIFY, 0, rel);
        w->context.setPaths();
        DBFileInfo rec;
        w->context.database_record = event_db->getEventInfo(rel, rec) == 1 ? rec : DBFileInfo();
    }

    // Writes content at rel with an old modification time.
    std::string put(const std::string& rel, const std::string& content, time_t mtime = kOldTime) {
        const std::string full = root + rel;
        writeText(full, content);
        SetTimes(full, mtime);
        return full;
    }

    // Records rel as synced in its present state; with a signature, rdiff's of the content.
    void syncRow(const std::string& rel, bool with_signature = true) {
        const std::string full = root + rel;
        struct stat st {};
        ASSERT_EQ(::stat(full.c_str(), &st), 0);
        DBFileInfo r;
        r.isExist = 1;
        r.syncID = 5;
        r.maxSyncID = 5;
        r.fileType = 0;
        r.fileSize = static_cast<uint64_t>(st.st_size);
        r.fileCheckSum = md4Hex(readText(full));
        r.fileModTime = static_cast<uint32_t>(st.st_mtime);
        r.path = rel;
        if (with_signature) {
            const std::string s = dir.file("base.sig");
            ASSERT_TRUE(deltatest::rdiffSignature(full, s));
            r.signaturePath = s;
        }
        ASSERT_EQ(event_db->setEventInfo(r), 0);
    }

    void dirRow(const std::string& rel) { recordSyncedFolder(rel, kOldTime); }

    std::string rdiffSig(const std::string& file) {
        return deltatest::rdiffSignatureBytes(file, dir.file("expected.sig"));
    }
};

// ---- How the content travels ---------------------------------------------------------------

// A synced file with unchanged size and time is referred without a read: as user 65534 the
// file cannot be opened, so only a preparation that never reads it succeeds. The changed case
// shows that a read would indeed fail there.
TEST_F(WorkerBlocksTest, UnchangedSyncedFileIsReferredWithoutBeingRead) {
    const struct {
        const char* name;
        bool touch; // change the time after the row was recorded
        int child;  // 1 referred, 2 sent, 10 - result on failure
    } cases[] = {
        {"unchanged", false, 1},
        {"changed", true, 13},
    };
    // Traversable and writable for the unprivileged child; the file itself unreadable.
    for (const std::string& d : {dir.path(), config, config + "/db", sign}) {
        ASSERT_EQ(::chmod(d.c_str(), 0777), 0);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string full = put("/report.txt", randomBytes(5000, 1));
        syncRow("/report.txt");
        if (c.touch) {
            SetTimes(full, kOldTime + 10);
        }
        ASSERT_EQ(::chmod(full.c_str(), 0), 0);
        load("/report.txt");
        const int code = runUnprivileged([&] {
            PObject request;
            TempFile signature(w->GetSignDirectory());
            const int rc = w->PrepareFileBlock(request, signature);
            if (rc != 0) {
                return 10 - rc;
            }
            const PObject& req = request;
            if (req["file"]["hash"].asString() != md4Hex(randomBytes(5000, 1)) ||
                req["file"]["size"].asUInt64() != 5000 || !signature.getPath().empty()) {
                return 3;
            }
            return req["file"]["refer"].asBool() ? 1 : 2;
        });
        EXPECT_EQ(code, c.child);
        ASSERT_EQ(::chmod(full.c_str(), 0600), 0);
    }
}

// A listed extension is read even when size and time match: referred only for equal content;
// the signature always comes from the read.
TEST_F(WorkerBlocksTest, ForceHashListedFileIsReadAndReferredOnlyWhenItsHashIsUnchanged) {
    const std::string v1 = randomBytes(9000, 2);
    std::string v2 = v1;
    v2[4500] ^= 0x55; // same size
    const struct {
        const char* path;
        const std::string* now;
        bool refer;
    } cases[] = {
        {"/same.DOC", &v1, true},
        {"/changed.doc", &v2, false},
        {"/unlisted.txt", &v2, true}, // weak check only: the stored version is referred
    };
    setForceHash("doc");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string full = put(c.path, v1);
        syncRow(c.path);
        put(c.path, *c.now); // same size, time set back to the recorded one
        load(c.path);
        PObject request;
        TempFile signature(w->GetSignDirectory());
        ASSERT_EQ(w->PrepareFileBlock(request, signature), 0);
        const PObject& req = request;
        EXPECT_EQ(req["file"]["refer"].asBool(), c.refer);
        const bool listed = std::string(c.path) != "/unlisted.txt";
        EXPECT_EQ(req["file"]["hash"].asString(), md4Hex(listed ? *c.now : v1));
        if (listed) {
            EXPECT_EQ(readText(signature.getPath().str()), rdiffSig(full));
        } else {
            EXPECT_TRUE(signature.getPath().empty());
        }
        if (c.refer) {
            EXPECT_EQ(entries(working), ""); // a delta made during the read is not kept
        } else {
            EXPECT_TRUE(req["file"]["is_delta"].asBool());
            std::filesystem::remove(req["file"]["data"].asBinary().path.str());
        }
    }
}

// Size and time in whole seconds cannot show a same-size rewrite made in the second its record
// was read: a record whose signature is not newer than the file's time is judged by content.
TEST_F(WorkerBlocksTest, ARewriteInTheSecondOfItsRecordIsFoundByItsContent) {
    const std::string v1 = randomBytes(7000, 3);
    std::string v2 = v1;
    v2[100] ^= 0x21; // same size
    const time_t late = ::time(nullptr) + 60; // not older than the signature made below
    const struct {
        const char* path;
        time_t mtime;
        bool signature;
        bool refer; // expected: the recorded version referred without a read
    } cases[] = {
        {"/in-the-same-second.bin", late, true, false},
        {"/long-before-its-record.bin", kOldTime, true, true},
        {"/record-without-signature.bin", kOldTime, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        put(c.path, v1, c.mtime);
        syncRow(c.path, c.signature);
        put(c.path, v2, c.mtime); // rewritten in place: same size, same second
        load(c.path);
        PObject request;
        TempFile signature(w->GetSignDirectory());
        ASSERT_EQ(w->PrepareFileBlock(request, signature), 0);
        const PObject& req = request;
        EXPECT_EQ(req["file"]["refer"].asBool(), c.refer);
        EXPECT_EQ(req["file"]["hash"].asString(), md4Hex(c.refer ? v1 : v2));
        if (!c.refer && req["file"]["is_delta"].asBool()) {
            std::filesystem::remove(req["file"]["data"].asBinary().path.str());
        }
    }
}

// No usable base version: the file itself is the payload, whole, and no delta is left behind.
TEST_F(WorkerBlocksTest, FileWithoutUsableBaseIsSentWholeWithRdiffSignature) {
    const std::string content = randomBytes(7000, 3);
    const struct {
        const char* name;
        std::function<void(WorkerBlocksTest&)> base;
    } cases[] = {
        {"new file", [](WorkerBlocksTest&) {}},
        {"stored empty file",
         [](WorkerBlocksTest& t) {
             t.put("/f.bin", "");
             t.syncRow("/f.bin");
         }},
        {"stored as directory", [](WorkerBlocksTest& t) { t.dirRow("/f.bin"); }},
        {"stored signature missing",
         [](WorkerBlocksTest& t) {
             t.put("/f.bin", "old content");
             t.syncRow("/f.bin", false);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(event_db->clear(), 0);
        std::filesystem::remove(root + "/f.bin");
        c.base(*this);
        const std::string full = put("/f.bin", content, kOldTime + 100);
        load("/f.bin");
        PObject request;
        TempFile signature(w->GetSignDirectory());
        ASSERT_EQ(w->PrepareFileBlock(request, signature), 0);
        const PObject& file = static_cast<const PObject&>(request)["file"];
        EXPECT_FALSE(file["refer"].asBool());
        EXPECT_FALSE(file["is_delta"].asBool());
        EXPECT_EQ(file["size"].asUInt64(), content.size());
        EXPECT_EQ(file["hash"].asString(), md4Hex(content));
        EXPECT_EQ(file["data"].asBinary().path, full);
        EXPECT_EQ(file["data"].asBinary().offset, 0u);
        EXPECT_EQ(file["data"].asBinary().length, content.size());
        EXPECT_EQ(readText(signature.getPath().str()), rdiffSig(full));
        EXPECT_EQ(entries(working), "");
    }
}

// The upload hands over the item it opened: that descriptor is what is read. While the name
// still leads to it the request is the one an own opening gives; another file renamed over the
// name (same size and time) fails the preparation instead of sending either.
TEST_F(WorkerBlocksTest, TheCallersDescriptorIsReadAndMustStillBeTheNamedFile) {
    const std::string content = randomBytes(6000, 4);
    const struct {
        const char* name;
        bool replace;
        int rc;
    } cases[] = {{"name unchanged", false, 0}, {"another file renamed over it", true, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(event_db->clear(), 0);
        const std::string full = put("/held.bin", content, kOldTime + 100);
        load("/held.bin");
        const int fd = ::open(full.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        if (c.replace) {
            std::string other = content;
            other[0] ^= 1;
            put("/held.new", other, kOldTime + 100);
            ASSERT_EQ(::rename((root + "/held.new").c_str(), full.c_str()), 0);
        }
        PObject request;
        TempFile signature(w->GetSignDirectory());
        EXPECT_EQ(w->PrepareFileBlock(request, signature, fd), c.rc);
        EXPECT_EQ(::fcntl(fd, F_GETFD), FD_CLOEXEC) << "the caller's descriptor stays open";
        ::close(fd);
        const PObject& req = request;
        if (c.rc != 0) {
            EXPECT_FALSE(req.hasMember("file"));
            continue;
        }
        EXPECT_EQ(req["file"]["hash"].asString(), md4Hex(content));
        EXPECT_EQ(req["file"]["data"].asBinary().length, content.size());
        EXPECT_EQ(readText(signature.getPath().str()), rdiffSig(full));
    }
}

// A changed synced file goes as a delta against the stored signature: rdiff rebuilds the new
// content from it, and the new signature is rdiff's. Sizes on and off the block boundary.
TEST_F(WorkerBlocksTest, DeltaRebuildsTheNewContentWithRdiff) {
    const struct {
        size_t size;
        size_t append;
    } cases[] = {{2048 * 100, 0}, {2048 * 100 + 777, 3000}, {1500000, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string v1 = randomBytes(c.size, c.size);
        std::string v2 = v1;
        for (size_t pos = 1000; pos < v2.size(); pos += 2048 * 97) { // about 1% of the blocks
            v2[pos] ^= 0x5a;
        }
        v2 += randomBytes(c.append, 9);
        const std::string full = put("/doc.dat", v1);
        syncRow("/doc.dat");
        put("/doc.dat", v2, kOldTime + 60);
        load("/doc.dat");
        PObject request;
        TempFile signature(w->GetSignDirectory());
        ASSERT_EQ(w->PrepareFileBlock(request, signature), 0);
        const PObject& file = static_cast<const PObject&>(request)["file"];
        ASSERT_TRUE(file["is_delta"].asBool());
        EXPECT_FALSE(file["refer"].asBool());
        EXPECT_EQ(file["size"].asUInt64(), v2.size());
        EXPECT_EQ(file["hash"].asString(), md4Hex(v2));
        const PObject::binary_type& data = file["data"].asBinary();
        ASSERT_EQ(data.path.str().rfind(working + "/", 0), 0u) << data.path.str();
        struct stat st {};
        ASSERT_EQ(::stat(data.path.c_str(), &st), 0);
        EXPECT_EQ(data.length, static_cast<uint64_t>(st.st_size));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_LT(data.length, v2.size() / 10); // mostly COPY commands

        const std::string base = dir.file("v1");
        const std::string rebuilt = dir.file("rebuilt");
        writeText(base, v1);
        ASSERT_TRUE(deltatest::rdiffPatch(base, data.path.str(), rebuilt));
        EXPECT_TRUE(readText(rebuilt) == v2);
        EXPECT_EQ(readText(signature.getPath().str()), rdiffSig(full));
        std::filesystem::remove(data.path.str()); // the request's clean-up would
        ASSERT_EQ(event_db->clear(), 0);
    }
}

// A change during the read (the hook stands for a writer racing the read) is never sent: -1,
// and the delta made for it is gone.
TEST_F(WorkerBlocksTest, FileChangedDuringTheReadIsNotSent) {
    const std::string v1 = randomBytes(300000, 4);
    const struct {
        const char* name;
        std::function<void(const std::string& full)> change;
    } cases[] = {
        {"appended", [](const std::string& f) { writeText(f, readText(f) + "more"); }},
        {"same size, new time",
         [](const std::string& f) {
             std::string s = readText(f);
             s[10] ^= 1;
             writeText(f, s);
             SetTimes(f, kOldTime + 500);
         }},
        // Rewritten in place with size and time put back to the nanosecond: only the change
        // time tells, once the clock that stamps it has moved on.
        {"same size and time",
         [](const std::string& f) {
             struct stat st {};
             ASSERT_EQ(::stat(f.c_str(), &st), 0);
             struct timespec now {};
             do {
                 ASSERT_EQ(::clock_gettime(CLOCK_REALTIME_COARSE, &now), 0);
             } while (now.tv_sec == st.st_ctim.tv_sec && now.tv_nsec <= st.st_ctim.tv_nsec);
             const int fd = ::open(f.c_str(), O_WRONLY);
             ASSERT_GE(fd, 0);
             EXPECT_EQ(::pwrite(fd, "X", 1, 7), 1);
             ::close(fd);
             const struct timespec ts[2] = {st.st_atim, st.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), ts, 0), 0);
         }},
        // Another file of equal size and time renamed over it.
        {"replaced by rename",
         [](const std::string& f) {
             std::string s = readText(f);
             s[10] ^= 1;
             const std::string other = f + ".new";
             writeText(other, s);
             struct stat st {};
             ASSERT_EQ(::stat(f.c_str(), &st), 0);
             SetTimes(other, st.st_mtime);
             ASSERT_EQ(::rename(other.c_str(), f.c_str()), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string full = put("/data.bin", v1);
        syncRow("/data.bin");
        std::string v2 = v1;
        v2[100] ^= 1;
        put("/data.bin", v2, kOldTime + 60);
        load("/data.bin");
        g_duringPrepare = [&] { c.change(full); };
        Worker::s_afterBlockRead = [](Worker&) { g_duringPrepare(); };
        PObject request;
        TempFile signature(w->GetSignDirectory());
        EXPECT_EQ(w->PrepareFileBlock(request, signature), -1);
        EXPECT_FALSE(static_cast<const PObject&>(request).hasMember("file"));
        EXPECT_EQ(entries(working), "");
        Worker::s_afterBlockRead = nullptr;
        ASSERT_EQ(event_db->clear(), 0);
    }
}

// Below the session folder no link is followed: with a link in place of a folder on the way,
// nothing behind it is stat'ed, referred, read or hashed.
TEST_F(WorkerBlocksTest, LinkInTheMiddleOfThePathLeadsNowhereOutside) {
    const std::string outside = dir.file("outside");
    ASSERT_EQ(::mkdir(outside.c_str(), 0755), 0);
    const std::string secret = outside + "/a.txt";
    writeText(secret, "not for the server");
    SetTimes(secret, kOldTime);
    ASSERT_EQ(::symlink(outside.c_str(), (root + "/sub").c_str()), 0);
    const struct {
        const char* name;
        bool row; // a row that would let the weak check refer what lies behind the link
    } cases[] = {{"recorded", true}, {"new", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(event_db->clear(), 0);
        if (c.row) {
            DBFileInfo r;
            r.isExist = 1;
            r.syncID = 5;
            r.fileSize = readText(secret).size();
            r.fileModTime = kOldTime;
            r.fileCheckSum = md4Hex("stored");
            r.path = "/sub/a.txt";
            ASSERT_EQ(event_db->setEventInfo(r), 0);
        }
        load("/sub/a.txt");
        PObject request;
        TempFile signature(w->GetSignDirectory());
        EXPECT_EQ(w->PrepareFileBlock(request, signature), -3);
        EXPECT_FALSE(static_cast<const PObject&>(request).hasMember("file"));
        EXPECT_TRUE(signature.getPath().empty());
        EXPECT_EQ(w->PrepareExecBit(w->context.database_record, request), -3);
        ustring hash = "untouched";
        EXPECT_EQ(w->CalculateMD4(root + "/sub/a.txt", hash), -1);
        EXPECT_EQ(hash, "untouched");
    }
}

// The delta goes only into the real working folder: a link put in its place makes the
// preparation fail rather than write through it.
TEST_F(WorkerBlocksTest, DeltaIsNeverWrittenThroughALinkedWorkingFolder) {
    const std::string v1 = randomBytes(50000, 5);
    put("/w.bin", v1);
    syncRow("/w.bin");
    std::string v2 = v1;
    v2[0] ^= 1;
    put("/w.bin", v2, kOldTime + 60);
    const std::string elsewhere = dir.file("elsewhere");
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    std::filesystem::remove(working);
    ASSERT_EQ(::symlink(elsewhere.c_str(), working.c_str()), 0);
    load("/w.bin");
    PObject request;
    TempFile signature(w->GetSignDirectory());
    EXPECT_EQ(w->PrepareFileBlock(request, signature), -3);
    EXPECT_EQ(entries(elsewhere), "");
}

// ---- Local-item checks ----------------------------------------------------------------------

TEST_F(WorkerBlocksTest, LocallyModifiedComparesTypeSizeTimeHashAndForceList) {
    setForceHash("doc");
    const struct {
        const char* name;
        const char* path;
        bool item_dir;
        int row_type;     // 0 file, 1 folder
        int64_t size_off; // row size = real size + size_off
        int64_t time_off; // row time = real time + time_off
        const char* hash; // passed hash: "" skip, "same", "other"
        bool msdos;
        bool modified;
    } cases[] = {
        {"folder replaced a synced file", "/x", true, 0, 0, 0, "", false, true},
        {"folder stays a folder", "/x", true, 1, 0, 0, "", false, false},
        {"file replaced a synced folder", "/x", false, 1, 0, 0, "", false, true},
        {"unchanged", "/x", false, 0, 0, 0, "", false, false},
        {"size differs", "/x", false, 0, 1, 0, "", false, true},
        {"time differs", "/x", false, 0, 0, 1, "", false, true},
        {"same hash", "/x", false, 0, 0, 0, "same", false, false},
        {"other hash", "/x", false, 0, 0, 0, "other", false, true},
        {"force-hash extension", "/x.DOC", false, 0, 0, 0, "", false, true},
        // The item's time is odd: on an MS-DOS session it reads one second earlier.
        {"msdos grain", "/x", false, 0, 0, -1, "", true, false},
        {"no grain elsewhere", "/x", false, 0, 0, -1, "", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string full = root + c.path;
        std::filesystem::remove_all(full);
        if (c.item_dir) {
            ASSERT_EQ(::mkdir(full.c_str(), 0755), 0);
            SetTimes(full, kOldTime + 1);
        } else {
            put(c.path, "twelve bytes", kOldTime + 1);
        }
        load(c.path, c.msdos);
        FILE_INFO info;
        ASSERT_EQ(w->GetFilesystemInfo(info), 0);
        DBFileInfo row;
        row.syncID = 5;
        row.fileType = c.row_type;
        row.fileSize = static_cast<uint64_t>(static_cast<int64_t>(info.size) + c.size_off);
        row.fileModTime = static_cast<uint32_t>(kOldTime + 1 + c.time_off);
        row.fileCheckSum = md4Hex("twelve bytes");
        const std::string h = c.hash;
        const ustring hash = h.empty() ? "" : (h == "same" ? md4Hex("twelve bytes") : md4Hex("x"));
        EXPECT_EQ(w->LocallyModified(info, row, hash), c.modified);
    }
}

TEST_F(WorkerBlocksTest, ForceHashTestTakesTheBaseName) {
    setForceHash("doc");
    const struct {
        const char* path;
        int result;
    } cases[] = {{"/", -1}, {"/a.DOC", 1}, {"/d.doc/a.txt", 0}, {"/d/.doc", 0}, {"/d/b.doc", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        load(c.path);
        EXPECT_EQ(w->TestForceHash(), c.result);
    }
}

// Any execute bit, the one for others alone included, makes the bit 1; an equal stored bit of
// a synced item is referred.
TEST_F(WorkerBlocksTest, ExecBitFromAnyExecutePermission) {
    const struct {
        mode_t mode;
        uint64_t sync_id;
        uint32_t stored;
        bool refer;
        uint32_t bit; // when not referred
    } cases[] = {
        {0644, 5, 1, false, 0}, {0001, 5, 0, false, 1}, {0010, 0, 0, false, 1},
        {0100, 0, 1, false, 1}, {0755, 5, 1, true, 0},  {0600, 5, 0, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string full = put("/run.sh", "#!/bin/sh\n");
        ASSERT_EQ(::chmod(full.c_str(), c.mode), 0);
        load("/run.sh");
        DBFileInfo row;
        row.syncID = c.sync_id;
        row.execBit = c.stored;
        // Read below the session folder, or given as the upload read it through its
        // descriptor: the same answer.
        struct stat held {};
        ASSERT_EQ(::stat(full.c_str(), &held), 0);
        const struct stat* const givens[] = {nullptr, &held};
        for (const struct stat* given : givens) {
            PObject request;
            ASSERT_EQ(w->PrepareExecBit(row, request, given), 0);
            const PObject& exec = static_cast<const PObject&>(request)["exec_bit"];
            EXPECT_EQ(exec["refer"].asBool(), c.refer);
            EXPECT_EQ(exec.hasMember("exec_bit"), !c.refer);
            if (!c.refer) {
                EXPECT_EQ(exec["exec_bit"].asUInt32(), c.bit);
            }
        }
    }
}

TEST_F(WorkerBlocksTest, MtimeReferredOnlyForASyncedItemWithTheSameTime) {
    const struct {
        uint64_t sync_id;
        uint32_t stored;
        bool refer;
    } cases[] = {{5, kOldTime, true}, {5, kOldTime + 2, false}, {0, kOldTime, false}};
    for (const auto& c : cases) {
        FILE_INFO info;
        info.mtime = kOldTime;
        DBFileInfo row;
        row.syncID = c.sync_id;
        row.fileModTime = c.stored;
        PObject request;
        ASSERT_EQ(w->PrepareMtime(info, row, request), 0);
        const PObject& m = static_cast<const PObject&>(request)["mtime"];
        EXPECT_EQ(m["refer"].asBool(), c.refer);
        EXPECT_EQ(m["mtime"].asUInt32(), c.refer ? 0u : kOldTime);
    }
}

// ---- Whole-file hash -------------------------------------------------------------------------

TEST_F(WorkerBlocksTest, CalculateMD4StopsOnTheAbortFlag) {
    const std::string content = randomBytes(3 * 1048576 + 5, 6);
    const std::string full = put("/big.bin", content);
    load("/big.bin");
    ustring hash;
    ASSERT_EQ(w->CalculateMD4(full, hash), 0);
    EXPECT_EQ(hash, md4Hex(content));

    w->abortFlag().set(true);
    ustring aborted = "untouched";
    EXPECT_EQ(w->CalculateMD4(full, aborted), -1);
    EXPECT_EQ(aborted, "untouched");
    PObject request;
    TempFile signature(w->GetSignDirectory());
    EXPECT_EQ(w->PrepareFileBlock(request, signature), -3);
    EXPECT_EQ(entries(working), "");
}

} // namespace
