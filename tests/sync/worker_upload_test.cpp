// The upload of local changes against the storage-server stand-in run as a process: its trace
// shows which requests came and how many bytes each carried, its share folder what it stored.
// Records are the real event database's; signatures are compared with rdiff's own. Covered: the
// size boundary of the resumable upload, content the server holds already, cut transfers and
// the server's resume offset (equal, above, absent), deltas, the reply codes, changes that send
// nothing, a server removal that gave way to a change that is none, hostile names and links,
// and files written while they are prepared or sent.
#include "stand_in_fixture.h"

#include "core/black_list.h"
#include "core/error_codes.h"
#include "core/legacy_crypto.h"
#include "core/rooted_path.h"
#include "daemon/connection_manager.h"
#include "daemon/session_health.h"
#include "detect/extension_lists.h"
#include "detect/file_event_db.h"
#include "sync/resume_trans_mgr.h"
#include "wire/channel.h"
#include "wire/requests/request_client.h"
#include "wire/requests/request_envelope.h"
#include "wire/requests/ui_requests.h"

#include "support/child_process.h"
#include "support/kexhold_lite.h"
#include "support/rdiff_oracle.h"
#include "support/sqlite_shell.h"
#include "support/stand_in_client.h"
#include "support/test_bytes.h"
#include "support/tree_snapshot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::md4Hex;
using testsupport::randomBytes;
using testsupport::ReadBytes;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;
using Files = std::map<std::string, std::string>;

const std::string kWorking = "/.MarvessaWorkingDirectory";

// One request as the stand-in traced it.
using Traced = testsupport::TraceEntry;

class UploadTest : public StandInFixture {
protected:
    void SetUp() override {
        StandInFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        fs::create_directories(root + kWorking);
        fs::create_directories(config + "/db/sign");
        setSession("/");
    }
    void TearDown() override {
        Worker::s_afterBlockRead = nullptr;
        StandInFixture::TearDown();
    }

    // The last `expected.size()` requests once they are the expected ones (a cut request may
    // or may not leave a line before them); the mark moves to the end.
    std::vector<Traced> tail(const Strings& expected) {
        const auto end = std::chrono::steady_clock::now() + 20s;
        std::vector<Traced> last;
        for (;;) {
            const std::vector<Traced> all = traced.all();
            const size_t from = all.size() >= expected.size() ? all.size() - expected.size() : 0;
            last.assign(all.begin() + static_cast<long>(from), all.end());
            const Strings what = testsupport::ActionsAndCommands(last);
            if (what == expected || std::chrono::steady_clock::now() > end) {
                EXPECT_EQ(what, expected) << traced.text();
                traced.setMark(all.size());
                return last;
            }
            std::this_thread::yield();
        }
    }

    // The worker holds a local change of path, its context loaded as the loop loads it and
    // connected to the stand-in as computer "pc1".
    void holdUpload(const std::string& path, bool is_dir = false) {
        holdConnected(ev(Event::EV_MODIFY, is_dir ? Event::F_DIR : 0u, path), "pc1");
    }
    int upload(const std::string& path, bool is_dir = false) {
        holdUpload(path, is_dir);
        return w->UploadLocal();
    }

    DBFileInfo recordOf(const std::string& path) {
        DBFileInfo r;
        EXPECT_GE(event_db->getEventInfo(path, r), 0);
        return r;
    }
    // What is left in the working folder (payloads must never outlive their upload).
    Strings workingFiles() const {
        Strings out;
        for (const auto& entry : fs::directory_iterator(root + kWorking)) {
            out.push_back(entry.path().filename().string());
        }
        return out;
    }
    Strings rootNames() const {
        Strings out;
        for (const auto& entry : fs::directory_iterator(root)) {
            const std::string name = entry.path().filename().string();
            if ("/" + name != kWorking) {
                out.push_back(name);
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // A synced file: content on disk and on the server, its record with the real hash and a
    // signature made by rdiff (so that a change goes as a delta).
    void syncedFile(const std::string& rel, const std::string& content, uint64_t sync_id = 0) {
        put(rel, content);
        DBFileInfo r;
        r.path = rel;
        r.fileType = 0;
        r.fileSize = content.size();
        r.fileModTime = kTime;
        r.syncID = sync_id;
        r.maxSyncID = sync_id;
        r.fileCheckSum = md4Hex(content);
        const std::string sig = dir.file("base.sig");
        (void)testsupport::rdiffSignatureBytes(at(rel), sig);
        r.signaturePath = sig;
        ASSERT_EQ(event_db->setEventInfo(r), 0) << rel;
    }

    // Proof that nothing reached the stand-in: a probe through the worker's own runner is the
    // only request since the mark.
    void expectNothingSent() {
        holdUpload("/probe");
        StandInFixture::expectNothingSent();
    }
};

const Strings kPlain = {"connect 14", "upload 23"};
const Strings kResumable = {"connect 14", "resume_get_token 27", "upload 23", "resume_upload 27"};
const Strings kResumed = {"connect 14", "resume_get_status 27", "resume_upload 27"};

// ---- Whole files ---------------------------------------------------------------------------

// Exactly 524288 bytes go as one "upload"; a byte more goes resumably (token, dry run,
// "resume_upload"). Either way the server stores the bytes, and the record holds the content's
// hash, the server's ids and a signature equal to rdiff's.
TEST_F(UploadTest, SizeBoundaryChoosesTheResumableUpload) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    struct Case {
        const char* path;
        size_t size;
        Strings lines;
    };
    const Case cases[] = {{"/exact.bin", 524288, kPlain}, {"/above.bin", 524289, kResumable}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string content = randomBytes(c.size, static_cast<unsigned>(c.size));
        put(c.path, content);
        ASSERT_EQ(upload(c.path), ERR_OK);
        const std::vector<Traced> sent = newTraced(c.lines.size());
        EXPECT_EQ(testsupport::ActionsAndCommands(sent), c.lines);
        ASSERT_FALSE(sent.empty());
        EXPECT_GT(sent.back().in, c.size); // the content went whole
        EXPECT_TRUE(serverContent(c.path + 1) == content);
        const DBFileInfo r = recordOf(c.path);
        EXPECT_NE(r.syncID, 0u);
        EXPECT_EQ(r.fileSize, c.size);
        EXPECT_EQ(r.fileCheckSum.str(), md4Hex(content));
        EXPECT_EQ(r.fileModTime, kTime);
        EXPECT_EQ(ReadBytes(r.signaturePath.str()),
                  testsupport::rdiffSignatureBytes(at(c.path), dir.file("v.sig")));
        EXPECT_EQ(w->notify_event_type, Worker::NOTIFY_CLIENT_MODIFY);
        EXPECT_EQ(workingFiles(), Strings{});
        EXPECT_TRUE(resume.IsEmpty());
        EXPECT_EQ(drain(), Strings{}); // the file did not change: nothing more to send
    }
}

// The server took the upload and the reply was cut: nothing says it did, so the record of the
// upload in flight stays, and the pull finds the server's version to be this very upload.
TEST_F(UploadTest, AReplyCutAfterTheServerTookTheUploadKeepsItsRecordInFlight) {
    ASSERT_NO_FATAL_FAILURE(startServer({}, {"--cut", "upload:1"}));
    const std::string content = "taken, but the reply was cut";
    put("/cut.txt", content);
    EXPECT_EQ(upload("/cut.txt"), ERR_IO);
    EXPECT_TRUE(serverContent("cut.txt") == content) << "the stand-in did not take it";
    EXPECT_EQ(recordOf("/cut.txt").syncID, 0u) << "nothing was committed";
    EXPECT_EQ(event_db->hasUploadInFlight(ustring("/cut.txt")), 1);
    uint32_t mtime = 0;
    EXPECT_EQ(event_db->findUploadInFlight(ustring("/cut.txt"), false, content.size(),
                                           ustring(md4Hex(content)), kTime, mtime),
              1);
    EXPECT_EQ(mtime, kTime);
}

// The record of an upload goes first: one that cannot be written sends nothing (a kill after
// the server took it would leave its version looking like another client's).
TEST_F(UploadTest, AnUploadWhoseRecordCannotBeWrittenIsNotSent) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    const std::string db_file = config + "/db/event.sqlite";
    int status = -1;
    (void)testsupport::sqliteShell(db_file,
                                   "CREATE TRIGGER refuse BEFORE INSERT ON upload_flight_table "
                                   "BEGIN SELECT RAISE(ABORT, 'refused'); END;",
                                   &status);
    ASSERT_EQ(status, 0);
    put("/unsent.txt", "never sent");
    EXPECT_EQ(upload("/unsent.txt"), ERR_SYS);
    EXPECT_EQ(event_db->hasUploadInFlight(ustring("/unsent.txt")), 0);
    EXPECT_EQ(recordOf("/unsent.txt").syncID, 0u);
    ASSERT_NO_FATAL_FAILURE(expectNothingSent());

    (void)testsupport::sqliteShell(db_file, "DROP TRIGGER refuse;", &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(upload("/unsent.txt"), ERR_OK);
    EXPECT_TRUE(serverContent("unsent.txt") == "never sent");
    EXPECT_NE(recordOf("/unsent.txt").syncID, 0u);
    EXPECT_EQ(event_db->hasUploadInFlight(ustring("/unsent.txt")), 0) << "gone with its row";
}

// The item goes to the same place below the session's server folder, whether or not that
// folder is written with a closing "/".
TEST_F(UploadTest, UploadsBelowTheSessionsServerFolder) {
    ASSERT_NO_FATAL_FAILURE(startServer({{"team/docs/other.txt", "o"}}));
    struct Case {
        const char* remote;
        const char* item;
    };
    for (const Case& c : {Case{"/team/docs", "a.txt"}, Case{"/team/docs/", "b.txt"}}) {
        SCOPED_TRACE(c.remote);
        setSession(c.remote);
        const std::string rel = std::string("/") + c.item;
        put(rel, std::string("content for ") + c.remote);
        ASSERT_EQ(upload(rel), ERR_OK);
        EXPECT_EQ(newLines(2), kPlain);
        EXPECT_EQ(serverContent(std::string("team/docs/") + c.item),
                  std::string("content for ") + c.remote);
        EXPECT_FALSE(onServer(c.item));
    }
}

// Content the server holds already (under another name) is referred after the dry run: the
// "resume_upload" carries no data, yet the server stores the bytes.
TEST_F(UploadTest, KnownContentIsReferredWithoutData) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    const std::string content = randomBytes(600000, 7);
    put("/first.bin", content);
    ASSERT_EQ(upload("/first.bin"), ERR_OK);
    (void)newLines(kResumable.size());

    put("/second.bin", content);
    ASSERT_EQ(upload("/second.bin"), ERR_OK);
    const std::vector<Traced> sent = newTraced(kResumable.size());
    ASSERT_EQ(sent.size(), kResumable.size());
    EXPECT_EQ(sent.back().what(), "resume_upload 27");
    EXPECT_LT(sent.back().in, 4096u);
    EXPECT_TRUE(serverContent("second.bin") == content);
    EXPECT_EQ(recordOf("/second.bin").fileCheckSum.str(), md4Hex(content));
}

// ---- Resumed uploads -------------------------------------------------------------------------

constexpr size_t kBig = 600000;

// One retry: its result and the requests it made.
struct Attempt {
    int rc;
    Strings lines;
};

struct ResumeCase {
    const char* name;
    Strings options;
    size_t rewritten_size; // 0, or the size at which other bytes replace the file (with a new
                           // time) before the retries
    std::vector<Attempt> retries;
    uint64_t in_min;      // bytes of the last request of the last retry
    uint64_t in_max;
};

void PrintTo(const ResumeCase& c, std::ostream* os) { *os << c.name; }

class UploadResumeTest : public UploadTest, public testing::WithParamInterface<ResumeCase> {};

// The first attempt is cut and cached by the error policy; a retry asks the server how much it
// holds and sends the rest, or starts afresh when the server's answer cannot be used. A cut
// retry is cached again, a refused one leaves nothing behind; when the last retry succeeds the
// server has the file's bytes and nothing is left in the cache or the working folder.
TEST_P(UploadResumeTest, RetryAfterACut) {
    const ResumeCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startServer({}, c.options));
    std::string content = randomBytes(kBig, 11);
    put("/big.bin", content);

    const int first = upload("/big.bin");
    ASSERT_EQ(first, ERR_IO);
    EXPECT_EQ(w->HandleError(first), Worker::ACTION_RETRY);
    EXPECT_EQ(resume.Size(), 1u);
    if (c.rewritten_size != 0) {
        content = randomBytes(c.rewritten_size, 12);
        put("/big.bin", content, kTime + 60);
    }

    std::vector<Traced> last;
    int rc = ERR_OK;
    for (const Attempt& a : c.retries) {
        rc = upload("/big.bin");
        EXPECT_EQ(rc, a.rc);
        last = tail(a.lines);
        if (rc == ERR_IO) {
            EXPECT_EQ(w->HandleError(rc), Worker::ACTION_RETRY);
            EXPECT_EQ(resume.Size(), 1u);
        } else if (rc == ERR_SYS) {
            EXPECT_EQ(w->HandleError(rc), Worker::ACTION_RETRY);
            EXPECT_TRUE(resume.IsEmpty());
            EXPECT_EQ(workingFiles(), Strings{});
        }
    }
    ASSERT_FALSE(last.empty());
    EXPECT_GE(last.back().in, c.in_min);
    EXPECT_LE(last.back().in, c.in_max);
    if (rc == ERR_OK) {
        EXPECT_TRUE(serverContent("big.bin") == content);
        EXPECT_EQ(recordOf("/big.bin").fileCheckSum.str(), md4Hex(content));
        EXPECT_TRUE(resume.IsEmpty());
        EXPECT_EQ(workingFiles(), Strings{});
    }
}

// The stand-in cuts the first "resume_upload" of every token, so a fresh job is cut again.
INSTANTIATE_TEST_SUITE_P(
    Cases, UploadResumeTest,
    testing::Values(
        // The server kept 200000 bytes: only the rest goes.
        ResumeCase{"Cut", {"--cut", "resume_upload:200000"}, 0, {{ERR_OK, kResumed}},
                   kBig - 200000, kBig - 200000 + 4096},
        // It kept everything: an empty slice.
        ResumeCase{"OffsetEqualsSize", {"--cut", "resume_upload:600000"}, 0,
                   {{ERR_OK, kResumed}}, 0, 4096},
        // It claims more than was ever sent: refused, the job dropped, and a fresh upload
        // (a new token, the whole file) follows.
        ResumeCase{"OffsetAboveSize",
                   {"--cut", "resume_upload:600000", "--status-excess", "1"},
                   0,
                   {{ERR_SYS, {"connect 14", "resume_get_status 27"}}, {ERR_IO, kResumable}},
                   kBig,
                   kBig + 4096},
        // The dry run's reply was cut: the token holds nothing, so the status has no "file"
        // and everything goes again under the same token.
        ResumeCase{"StatusWithoutFile", {"--cut", "upload:1"}, 0, {{ERR_OK, kResumed}}, kBig,
                   kBig + 4096},
        // The file changed since the cut: the cached job is dropped and a new one starts (cut
        // in turn, then resumed).
        ResumeCase{"FileChangedSinceTheCut", {"--cut", "resume_upload:200000"}, kBig + 1000,
                   {{ERR_IO, kResumable}, {ERR_OK, kResumed}}, kBig + 1000 - 200000,
                   kBig + 1000 - 200000 + 4096},
        // Other bytes of the same length and a new time: the time alone tells the change, and
        // resuming would splice the old file's first bytes onto the new one's tail.
        ResumeCase{"RewrittenAtTheSameSizeSinceTheCut", {"--cut", "resume_upload:200000"}, kBig,
                   {{ERR_IO, kResumable}, {ERR_OK, kResumed}}, kBig - 200000,
                   kBig - 200000 + 4096}),
    [](const testing::TestParamInfo<ResumeCase>& i) { return std::string(i.param.name); });

// ---- Deltas ----------------------------------------------------------------------------------

// Version 1 uploaded by the worker, then 1% of its blocks changed: version 2 goes as a delta
// (a few blocks' worth of bytes), the server's rdiff patch gives version 2 exactly, and the
// stored signature is rdiff's of version 2. Plain and resumable sizes alike.
TEST_F(UploadTest, ChangedBlocksGoAsADelta) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    for (const size_t size : {size_t{400000}, size_t{800000}}) {
        SCOPED_TRACE(size);
        const std::string path = "/delta" + std::to_string(size) + ".bin";
        const std::string v1 = randomBytes(size, 21);
        put(path, v1);
        ASSERT_EQ(upload(path), ERR_OK);
        (void)newLines(size > 524288 ? kResumable.size() : kPlain.size());

        std::string v2 = v1;
        const size_t blocks = size / 2048;
        const size_t changed = std::max<size_t>(1, blocks / 100);
        for (size_t i = 0; i < changed; ++i) {
            const size_t at_block = (i * blocks) / changed + 1;
            v2[at_block * 2048 + 100] = static_cast<char>(~v2[at_block * 2048 + 100]);
        }
        put(path, v2, kTime + 10);
        ASSERT_EQ(upload(path), ERR_OK);
        const std::vector<Traced> sent =
            newTraced(size > 524288 ? kResumable.size() : kPlain.size());
        ASSERT_FALSE(sent.empty());
        EXPECT_LT(sent.back().in, size / 50) << "not a delta";
        EXPECT_TRUE(serverContent(path.substr(1)) == v2);
        const DBFileInfo r = recordOf(path);
        EXPECT_EQ(r.fileCheckSum.str(), md4Hex(v2));
        EXPECT_EQ(r.fileModTime, kTime + 10);
        EXPECT_EQ(ReadBytes(r.signaturePath.str()),
                  testsupport::rdiffSignatureBytes(at(path), dir.file("v2.sig")));
        EXPECT_EQ(workingFiles(), Strings{});
    }
}

// ---- Reply codes -----------------------------------------------------------------------------

struct CodeCase {
    const char* name;
    uint32_t code;
    int result;
    bool record_kept; // else the path's record is gone
    bool renamed;     // the local file moved to its conflict name
};

void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.name; }

class UploadCodeTest : public UploadTest, public testing::WithParamInterface<CodeCase> {};

// A changed synced file (sent as a delta) is answered with the code: the result, the record
// and the local name follow the code, no payload is left in the working folder, and no code
// but success ever reads as an upload that happened.
TEST_P(UploadCodeTest, ReplyCodeDecides) {
    const CodeCase& c = GetParam();
    char fault[32];
    std::snprintf(fault, sizeof(fault), "upload:0x%X", c.code);
    ASSERT_NO_FATAL_FAILURE(startServer({{"a.txt", "version one"}}, {"--fail", fault}));
    ASSERT_NO_FATAL_FAILURE(syncedFile("/a.txt", "version one", 10));
    put("/a.txt", "version two, longer", kTime + 5);

    EXPECT_EQ(upload("/a.txt"), c.result);
    EXPECT_EQ(newLines(2), kPlain);
    DBFileInfo r;
    const int found = event_db->getEventInfo("/a.txt", r);
    if (c.record_kept) {
        EXPECT_EQ(found, 1);
        EXPECT_EQ(r.syncID, 10u);
        EXPECT_EQ(r.fileCheckSum.str(), md4Hex("version one"));
    } else {
        EXPECT_EQ(found, 0);
    }
    const Strings names = rootNames();
    if (c.renamed) {
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(names[0].rfind("a_pc1_", 0), 0u) << names[0];
        EXPECT_NE(names[0].find("_Conflict.txt"), std::string::npos) << names[0];
        EXPECT_EQ(ReadBytes(root + "/" + names[0]), "version two, longer");
    } else {
        EXPECT_EQ(names, Strings{"a.txt"});
    }
    EXPECT_EQ(serverContent("a.txt"), "version one");
    EXPECT_EQ(workingFiles(), Strings{});
}

INSTANTIATE_TEST_SUITE_P(
    Codes, UploadCodeTest,
    testing::Values(CodeCase{"RemovedDuringTransfer", 0x9001, ERR_INT, false, false},
                    CodeCase{"ChangedOnServer", 0x9002, ERR_OK, true, false},
                    CodeCase{"WaitForSync", 0x6001, ERR_OK, true, false},
                    CodeCase{"PathConflict", 0x6002, ERR_INT, true, true},
                    CodeCase{"BadResponse", 0x7000, ERR_INT, false, false},
                    CodeCase{"ResumeClass", 0xB001, ERR_INT, true, false},
                    CodeCase{"ReadOnly", 0x3004, ERR_PERMISS_READ_ONLY, true, false},
                    CodeCase{"Quota", 0x4001, ERR_QUOTA, true, false},
                    CodeCase{"BadContent", 0x9003, ERR_INT, true, false},
                    // "ok" inside an error member is still no upload.
                    CodeCase{"OkAsError", 0x1, ERR_SERVER, true, false}),
    [](const testing::TestParamInfo<CodeCase>& i) { return std::string(i.param.name); });

// ---- An earlier send never answered --------------------------------------------------------

struct EarlierCase {
    const char* name;
    bool recorded;     // the path has a synced row (else it was never recorded)
    bool same_content; // the earlier send carried what this one does
    uint32_t code;     // the refusal of this send
    int result;
    bool renamed; // set aside under a conflict name
};

void PrintTo(const EarlierCase& c, std::ostream* os) {
    *os << c.name;
}

class UploadEarlierSendTest : public UploadTest, public testing::WithParamInterface<EarlierCase> {};

// An earlier send of the path was never answered (the daemon was killed after the server took
// it, or the link broke), so its record is in flight. A refusal of the next send forgets
// neither that record nor, on a path conflict, what it means: the server's item may be that
// send, so the pull decides and the user's item keeps its name. Without the earlier record a
// path conflict still sets the item aside.
TEST_P(UploadEarlierSendTest, ARefusalKeepsTheEarlierRecord) {
    const EarlierCase& c = GetParam();
    char fault[32];
    std::snprintf(fault, sizeof(fault), "upload:0x%X", c.code);
    ASSERT_NO_FATAL_FAILURE(startServer({{"a.txt", "version one"}}, {"--fail", fault}));
    if (c.recorded) {
        ASSERT_NO_FATAL_FAILURE(syncedFile("/a.txt", "version one", 10));
    }
    const std::string now = "version two, longer";
    put("/a.txt", now, kTime + 5);
    DBFileInfo earlier;
    earlier.path = "/a.txt";
    earlier.fileType = 0;
    const std::string earlier_content = c.same_content ? now : "an edit in between";
    earlier.fileSize = earlier_content.size();
    earlier.fileCheckSum = md4Hex(earlier_content);
    earlier.fileModTime = c.same_content ? kTime + 5 : kTime + 2;
    ASSERT_EQ(event_db->addUploadInFlight(earlier), 0);

    EXPECT_EQ(upload("/a.txt"), c.result);
    EXPECT_EQ(newLines(2), kPlain);
    uint32_t mtime = 0;
    EXPECT_EQ(event_db->findUploadInFlight(ustring("/a.txt"), false, earlier.fileSize,
                                           earlier.fileCheckSum, earlier.fileModTime, mtime),
              1)
        << "the earlier send's record is gone";
    if (!c.same_content) {
        EXPECT_EQ(event_db->findUploadInFlight(ustring("/a.txt"), false, now.size(),
                                               ustring(md4Hex(now)), kTime + 5, mtime),
                  0)
            << "the refused send is still recorded";
    }
    const Strings names = rootNames();
    if (c.renamed) {
        ASSERT_EQ(names.size(), 1u);
        EXPECT_NE(names[0].find("_Conflict.txt"), std::string::npos) << names[0];
    } else {
        EXPECT_EQ(names, Strings{"a.txt"});
        EXPECT_EQ(ReadBytes(at("/a.txt")), now);
    }
    EXPECT_EQ(workingFiles(), Strings{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UploadEarlierSendTest,
    testing::Values(
        EarlierCase{"SyncedSameContentPathConflict", true, true, 0x6002, ERR_OK, false},
        EarlierCase{"SyncedOtherContentPathConflict", true, false, 0x6002, ERR_OK, false},
        EarlierCase{"NewSameContentPathConflict", false, true, 0x6002, ERR_OK, false},
        EarlierCase{"NewOtherContentPathConflict", false, false, 0x6002, ERR_OK, false},
        EarlierCase{"SyncedSameContentChangedOnServer", true, true, 0x9002, ERR_OK, false},
        EarlierCase{"SyncedSameContentQuota", true, true, 0x4001, ERR_QUOTA, false}),
    [](const testing::TestParamInfo<EarlierCase>& i) { return std::string(i.param.name); });

// ---- Nothing to send -------------------------------------------------------------------------

class UploadQuietTest;

struct QuietCase {
    const char* name;
    std::function<void(UploadQuietTest&)> setup;
    const char* path;
    int result;
    Worker::NotifyEventType notify;
    std::function<void(UploadQuietTest&)> check;
};

void PrintTo(const QuietCase& c, std::ostream* os) { *os << c.name; }

class UploadQuietTest : public UploadTest, public testing::WithParamInterface<QuietCase> {
public:
    // For the cases' own set-up and checks.
    using UploadTest::at;
    using UploadTest::dir;
    using UploadTest::put;
    using UploadTest::rootNames;
    using UploadTest::setSession;
    using UploadTest::syncedFile;
};

// Each case finishes without a byte reaching the server.
TEST_P(UploadQuietTest, SendsNothing) {
    const QuietCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startServer());
    ASSERT_NO_FATAL_FAILURE(c.setup(*this));
    EXPECT_EQ(upload(c.path), c.result);
    EXPECT_EQ(w->notify_event_type, c.notify);
    Worker::s_afterBlockRead = nullptr;
    if (c.check) {
        c.check(*this);
    }
    EXPECT_EQ(workingFiles(), Strings{});
    EXPECT_EQ(drain(), Strings{});
    expectNothingSent();
}

// A conflict name's time part varies: the checks match the parts that do not.
bool hasName(const Strings& names, const std::string& prefix, const std::string& suffix) {
    for (const std::string& n : names) {
        if (n.rfind(prefix, 0) == 0 && n.size() >= suffix.size() &&
            n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0) {
            return true;
        }
    }
    return false;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UploadQuietTest,
    testing::Values(
        // Only the time changed: the content is referred, nothing goes, and the recorded time
        // is put back on the file.
        QuietCase{"MtimeOnly",
                  [](UploadQuietTest& q) {
                      ASSERT_NO_FATAL_FAILURE(q.syncedFile("/m.txt", "same", 10));
                      q.put("/m.txt", "same", DiskTree::kTime + 99);
                  },
                  "/m.txt", ERR_OK, Worker::NOTIFY_NONE,
                  [](UploadQuietTest& q) {
                      struct stat st {};
                      ASSERT_EQ(::stat(q.at("/m.txt").c_str(), &st), 0);
                      EXPECT_EQ(st.st_mtime, static_cast<time_t>(DiskTree::kTime));
                  }},
        QuietCase{"SymbolicLink",
                  [](UploadQuietTest& q) {
                      q.put("/real.txt", "real");
                      ASSERT_EQ(::symlink("real.txt", q.at("/link.txt").c_str()), 0);
                  },
                  "/link.txt", 0, Worker::NOTIFY_FILTERED, nullptr},
        QuietCase{"Vanished", [](UploadQuietTest&) {}, "/gone.txt", ERR_OK, Worker::NOTIFY_NONE,
                  nullptr},
        // A folder on the way is a link to a folder outside the session: nothing there is read.
        QuietCase{"MiddleLinkOutside",
                  [](UploadQuietTest& q) {
                      const std::string outside = q.dir.file("outside");
                      testsupport::WriteBytes(outside + "/secret.txt", "secret");
                      ASSERT_EQ(::symlink(outside.c_str(), q.at("/sub").c_str()), 0);
                  },
                  "/sub/secret.txt", 0, Worker::NOTIFY_FILTERED, nullptr},
        QuietCase{"ReadOnlySession",
                  [](UploadQuietTest& q) {
                      q.setSession("/", true);
                      q.put("/r.txt", "new");
                  },
                  "/r.txt", ERR_OK, Worker::NOTIFY_READ_ONLY, nullptr},
        QuietCase{"TrailingDot", [](UploadQuietTest& q) { q.put("/notes.", "n"); }, "/notes.",
                  ERR_OK, Worker::NOTIFY_NONE,
                  [](UploadQuietTest& q) {
                      const Strings names = q.rootNames();
                      ASSERT_EQ(names.size(), 1u);
                      EXPECT_TRUE(hasName(names, "notes._pc1_", "_TailCharacterConflict"))
                          << names[0];
                  }},
        QuietCase{"TrailingBlanks", [](UploadQuietTest& q) { q.put("/report  ", "r"); },
                  "/report  ", ERR_OK, Worker::NOTIFY_NONE,
                  [](UploadQuietTest& q) { EXPECT_EQ(q.rootNames(), Strings{"report"}); }},
        // Written after it was read and before it was checked: the event comes back.
        QuietCase{"WrittenDuringPreparation",
                  [](UploadQuietTest& q) {
                      q.put("/p.txt", "before");
                      Worker::s_afterBlockRead = [](Worker& w) {
                          testsupport::WriteBytes(w.GetFullPath().str(), "after!");
                      };
                  },
                  "/p.txt", ERR_INT, Worker::NOTIFY_NONE, nullptr}),
    [](const testing::TestParamInfo<QuietCase>& i) { return std::string(i.param.name); });

// ---- A server removal that gave way to a local change ----------------------------------------

// The server removed a synced file while a local change of it waited in the queue, where the
// change won and kept the removal's mark. The change turns out to be none (the content is the
// synced one): the server's removal is carried out here, the file recycled and its record gone,
// and nothing is sent. Without the mark, the same event sends nothing and keeps the file.
TEST_F(UploadTest, AnUnchangedFileWhoseServerRemovalGaveWayIsRemovedHere) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    for (const bool marked : {true, false}) {
        SCOPED_TRACE(marked ? "marked" : "not marked");
        const std::string rel = marked ? "/gone.txt" : "/kept.txt";
        ASSERT_NO_FATAL_FAILURE(syncedFile(rel, "synced content", 10));
        holdConnected(ev(Event::EV_MODIFY, marked ? Event::F_SERVER_REMOVED : 0u, rel), "pc1");
        EXPECT_EQ(w->UploadLocal(), ERR_OK);
        EXPECT_EQ(fs::exists(at(rel)), !marked);
        EXPECT_EQ(recordOf(rel).syncID, marked ? 0u : 10u);
        expectNothingSent();
    }
    EXPECT_EQ(rootNames(), Strings{"kept.txt"});
}

// ---- The other kind in the synced item's place ------------------------------------------------

// A folder where the synced file was, or the reverse, whatever became of the removal's own
// event: the synced item goes from the server first (the stand-in judges the record's ids),
// then the new one is uploaded in its place. An item changed on the server since is not
// removed there, and the upload meets it as a conflict: both stay, the local one renamed.
TEST_F(UploadTest, OtherKindTakesTheSyncedItemsPlace) {
    constexpr uint64_t kKnown = 1000; // above every version the stand-in holds
    struct Case {
        const char* name;
        const char* path;
        bool now_dir;
        uint64_t known; // the record's ids
        Strings on_server_after;
    };
    const Case cases[] = {
        {"FolderForAFile", "/a.txt", true, kKnown, {"a.txt/", "d/", "d/x.txt"}},
        {"FileForAFolder", "/d", false, kKnown, {"a.txt", "d"}},
        {"FolderForAFileChangedOnTheServer", "/a.txt", true, 1, {"a.txt", "d/", "d/x.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(startServer({{"a.txt", "current"}, {"d/x.txt", "x"}}, {},
                                            {{"a.txt", "earlier"}}));
        fs::remove_all(at("/a.txt"));
        fs::remove_all(at("/d"));
        ASSERT_EQ(event_db->rmEventInfo("/a.txt"), 0);
        ASSERT_EQ(event_db->rmEventInfo("/d"), 0);
        for (const char* rel : {"/a.txt", "/d/x.txt", "/d"}) {
            DBFileInfo r;
            r.path = rel;
            r.fileType = std::string(rel) == "/d" ? 1 : 0;
            r.fileModTime = kTime;
            r.syncID = std::string(rel) == "/a.txt" ? c.known : kKnown;
            r.maxSyncID = r.syncID;
            r.fileCheckSum = r.fileType != 0 ? "" : "0123456789abcdef0123456789abcdef";
            ASSERT_EQ(event_db->setEventInfo(r), 0) << rel;
        }
        if (c.now_dir) {
            put(std::string(c.path) + "/inner.txt", "inside");
        } else {
            put(c.path, "now a file");
        }

        const int rc = upload(c.path, c.now_dir);
        Strings server_items;
        for (auto it = fs::recursive_directory_iterator(state + "/shares/docs");
             it != fs::recursive_directory_iterator(); ++it) {
            const std::string rel = fs::relative(it->path(), state + "/shares/docs").string();
            server_items.push_back(rel + (it->is_directory() ? "/" : ""));
        }
        std::sort(server_items.begin(), server_items.end());
        EXPECT_EQ(server_items, c.on_server_after);
        if (c.known == kKnown) {
            EXPECT_EQ(rc, ERR_OK);
            EXPECT_EQ(recordOf(c.path).fileType, c.now_dir ? 1u : 0u);
            EXPECT_EQ(recordOf(c.path).syncID != 0, true);
            if (!c.now_dir) {
                EXPECT_EQ(serverContent("d"), "now a file");
                EXPECT_EQ(recordOf("/d/x.txt").syncID, 0u);
            }
        } else {
            // Renamed aside here; the server's newer file comes down with the next pull.
            EXPECT_EQ(serverContent("a.txt"), "current");
            EXPECT_FALSE(fs::exists(at(c.path)));
            Strings aside;
            for (const std::string& name : rootNames()) {
                if (name.find("Conflict") != std::string::npos) {
                    aside.push_back(name);
                }
            }
            ASSERT_EQ(aside.size(), 1u) << rc;
            EXPECT_EQ(ReadBytes(root + "/" + aside[0] + "/inner.txt"), "inside");
        }
        (void)drain();
    }
}

// Where the person is not known to have replaced the synced item (a start that fetches back, a
// fetch the start recorded for the path, another folder in the session folder's place), the new
// item is theirs beside the share's: it is kept under a conflict name and queued for upload
// under it (a folder with its file under the file's own name), the share's item is fetched back
// (its fetch recorded first), and nothing is removed on the server. Where the person is known
// to have (a removal seen, or the start is over), the synced item goes first, as before.
struct OtherKindCase {
    const char* name;
    bool now_dir; // a folder where the synced file /a.txt was; else a file where /d was
    std::function<void(FileEventDB&, const std::string& path)> judgement;
    bool kept_aside;
};

void PrintTo(const OtherKindCase& c, std::ostream* os) {
    *os << c.name;
}

void startFetchingBack(FileEventDB&, const std::string&) {
    SessionHealth::getInstance().NoteRescanWanted(1, true);
}
void fetchRecorded(FileEventDB& db, const std::string& path) {
    ASSERT_EQ(db.recordFetches({ustring(path)}, {}, false), 0);
}
void anotherFolderInPlace(FileEventDB& db, const std::string&) {
    ASSERT_EQ(db.noteMountChange("/", FileEventDB::MountState::kMounted), 0);
}
void startOver(FileEventDB&, const std::string&) {}
// The start's rescan would fetch back, but the folder /d had a file written below it under
// this run's watch (its own row older): the folder stood then, and its going was the person's.
// Judged by the recorded item's kind, not the new one's.
void folderWrittenUnderTheWatch(FileEventDB& db, const std::string&) {
    SessionHealth::getInstance().NoteRescanWanted(1, true);
    db.markWatched();
    DBFileInfo r;
    r.path = "/d/x.txt";
    r.isExist = 1;
    r.fileModTime = 1700000000;
    r.syncID = db.watchedAfterSyncId() + 1;
    r.maxSyncID = r.syncID;
    r.fileCheckSum = "0123456789abcdef0123456789abcdef";
    ASSERT_EQ(db.setEventInfo(r), 0);
    DBFileInfo folder;
    ASSERT_EQ(db.getEventInfo(ustring("/d"), folder), 1);
    ASSERT_LE(folder.syncID, db.watchedAfterSyncId());
    ASSERT_GT(folder.maxSyncID, db.watchedAfterSyncId());
}
void removalSeen(FileEventDB& db, const std::string& path) {
    SessionHealth::getInstance().NoteRescanWanted(1, true);
    ASSERT_EQ(db.noteRemovalsSeen({ustring(path)}, {}), 0);
}

class UploadOtherKindTest : public UploadTest, public testing::WithParamInterface<OtherKindCase> {
protected:
    void SetUp() override {
        UploadTest::SetUp();
        SessionHealth::getInstance().Added(kSession);
    }
    void TearDown() override {
        SessionHealth::getInstance().Removed(kSession);
        UploadTest::TearDown();
    }
};

TEST_P(UploadOtherKindTest, TheSharesItemGoesOnlyWhereThePersonReplacedIt) {
    static_assert(kSession == 1, "the judgements above name the session");
    const OtherKindCase& c = GetParam();
    constexpr uint64_t kKnown = 1000; // above every version the stand-in holds
    ASSERT_NO_FATAL_FAILURE(startServer({{"a.txt", "current"}, {"d/x.txt", "x"}}));
    fs::remove_all(at("/a.txt"));
    fs::remove_all(at("/d"));
    for (const char* rel : {"/a.txt", "/d/x.txt", "/d"}) {
        DBFileInfo r;
        r.path = rel;
        r.fileType = std::string(rel) == "/d" ? 1 : 0;
        r.fileModTime = kTime;
        r.syncID = kKnown;
        r.maxSyncID = kKnown;
        r.fileCheckSum = r.fileType != 0 ? "" : "0123456789abcdef0123456789abcdef";
        ASSERT_EQ(event_db->setEventInfo(r), 0) << rel;
    }
    const std::string path = c.now_dir ? "/a.txt" : "/d";
    if (c.now_dir) {
        put(path + "/inner.txt", "inside");
    } else {
        put(path, "now a file");
    }
    ASSERT_NO_FATAL_FAILURE(c.judgement(*event_db, path));

    EXPECT_EQ(upload(path, c.now_dir), ERR_OK);
    Strings server_items;
    for (auto it = fs::recursive_directory_iterator(state + "/shares/docs");
         it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = fs::relative(it->path(), state + "/shares/docs").string();
        server_items.push_back(rel + (it->is_directory() ? "/" : ""));
    }
    std::sort(server_items.begin(), server_items.end());
    if (!c.kept_aside) {
        // The folder alone: what it holds goes with the detector's expansion.
        EXPECT_EQ(server_items,
                  c.now_dir ? Strings({"a.txt/", "d/", "d/x.txt"}) : Strings({"a.txt", "d"}));
        EXPECT_TRUE(w->pushes_after_done.empty());
        return;
    }
    EXPECT_EQ(server_items, Strings({"a.txt", "d/", "d/x.txt"})) << "nothing of the share goes";
    EXPECT_FALSE(fs::exists(at(path)));
    Strings aside;
    for (const std::string& name : rootNames()) {
        if (name.find("_Conflict") != std::string::npos) {
            aside.push_back(name);
        }
    }
    ASSERT_EQ(aside.size(), 1u);
    const std::string kept = "/" + aside[0];
    if (c.now_dir) {
        EXPECT_EQ(ReadBytes(at(kept + "/inner.txt")), "inside") << "its file keeps its name";
    } else {
        EXPECT_EQ(ReadBytes(at(kept)), "now a file");
    }
    // Sent up under the new name; the share's item fetched back, its fetch recorded first.
    const Strings queued = drain();
    EXPECT_NE(std::find(queued.begin(), queued.end(), "upload " + kept + (c.now_dir ? " dir" : "")),
              queued.end())
        << testing::PrintToString(queued);
    std::set<std::string> fetched;
    for (const Worker::PushAfterDone& push : w->pushes_after_done) {
        EXPECT_TRUE(push.fetch) << push.path.str();
        fetched.insert(push.path.str());
    }
    const std::set<std::string> want =
        c.now_dir ? std::set<std::string>{"/a.txt"} : std::set<std::string>{"/d", "/d/x.txt"};
    EXPECT_EQ(fetched, want);
    std::set<std::string> whole;
    std::set<std::string> items;
    ASSERT_EQ(event_db->getFetchesPending(whole, items), 0);
    for (const std::string& item : want) {
        EXPECT_EQ(items.count(item), 1u) << item;
    }
}

const OtherKindCase kOtherKind[] = {
    // Not known for the person's: kept beside the share's.
    {"FolderAtAStartThatFetchesBack", true, startFetchingBack, true},
    {"FileAtAStartThatFetchesBack", false, startFetchingBack, true},
    {"FolderWhereTheStartRecordedAFetch", true, fetchRecorded, true},
    {"FileWhereTheStartRecordedAFetch", false, fetchRecorded, true},
    {"FolderInAnotherFolderInThePlace", true, anotherFolderInPlace, true},
    {"FileInAnotherFolderInThePlace", false, anotherFolderInPlace, true},
    // The person's: the synced item goes from the server first.
    {"FolderOnceTheStartIsOver", true, startOver, false},
    {"FileOnceTheStartIsOver", false, startOver, false},
    {"FolderWhereTheRemovalWasSeen", true, removalSeen, false},
    {"FileWhereTheRemovalWasSeen", false, removalSeen, false},
    {"FileWhereAFolderWrittenUnderTheWatchWas", false, folderWrittenUnderTheWatch, false},
};

INSTANTIATE_TEST_SUITE_P(Judgements, UploadOtherKindTest, testing::ValuesIn(kOtherKind),
                         [](const auto& info) { return std::string(info.param.name); });

// A new file in a folder that stands where a synced file was conflicts with nothing of its own:
// the server refuses it only for the file still there. It is not renamed; the folder's upload
// (which settles the folder's place) is queued and this one handed back to wait for it.
TEST_F(UploadTest, AFileInAFolderThatReplacedASyncedFileKeepsItsName) {
    ASSERT_NO_FATAL_FAILURE(startServer({{"a.txt", "current"}}));
    fs::remove_all(at("/a.txt"));
    DBFileInfo r;
    r.path = "/a.txt";
    r.fileModTime = kTime;
    r.syncID = 1000;
    r.maxSyncID = 1000;
    r.fileCheckSum = "0123456789abcdef0123456789abcdef";
    ASSERT_EQ(event_db->setEventInfo(r), 0);
    put("/a.txt/in.txt", "the person's");

    EXPECT_EQ(upload("/a.txt/in.txt"), ERR_INT);
    EXPECT_EQ(ReadBytes(at("/a.txt/in.txt")), "the person's");
    EXPECT_EQ(rootNames(), Strings{"a.txt"});
    EXPECT_EQ(serverContent("a.txt"), "current");
    EXPECT_EQ(drain(), Strings{"upload /a.txt dir"});
}

// ---- Written during the send -------------------------------------------------------------------

// The stand-in holds its answer while the test writes the file: the upload commits what was
// sent, sees the file is not that any more and queues another upload, which brings the final
// content to the server. A write that keeps the size and the second shows only on the open
// descriptor, and still queues it. A file the detector holds as still written without a close
// is left to the detector's report: queued again at once, a file written without pause would be
// sent back to back for as long as it is written.
TEST_F(UploadTest, WrittenDuringTheSendIsUploadedAgain) {
    ASSERT_NO_FATAL_FAILURE(startServer({}, {"--stall", "upload:1"}));
    struct Case {
        const char* path;
        std::string final_content;
        bool keep_time;
        bool held; // the detector holds writes of it still to report
    };
    const Case cases[] = {{"/grow.txt", "the final, longer content", false, false},
                          {"/same.txt", "FIRST CONTENT", true, false},
                          {"/held.txt", "still being written", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        put(c.path, "first content");
        if (c.held) {
            mgr.NoteWriteHeld(kSession, c.path);
        }
        holdUpload(c.path);
        int rc = -1000;
        std::thread sender([&] { rc = w->UploadLocal(); });
        const bool stalled = server->waitForLine("stall upload");
        if (stalled) {
            testsupport::WriteBytes(at(c.path), c.final_content);
            if (c.keep_time) {
                setTime(c.path, kTime);
            }
        }
        sender.join();
        ASSERT_TRUE(stalled);
        ASSERT_EQ(rc, ERR_OK);
        EXPECT_EQ(serverContent(c.path + 1), "first content");
        EXPECT_EQ(drain(), c.held ? Strings{} : Strings{"upload " + std::string(c.path)});
        // The detector's report, once the writes paused.
        mgr.ReleaseWriteHeld(kSession, c.path);

        ASSERT_EQ(upload(c.path), ERR_OK);
        // This upload's stall notice, so that the next case waits for its own.
        EXPECT_TRUE(server->waitForLine("stall upload"));
        EXPECT_EQ(serverContent(c.path + 1), c.final_content);
        EXPECT_EQ(recordOf(c.path).fileCheckSum.str(), md4Hex(c.final_content));
        EXPECT_EQ(drain(), Strings{});
    }
}

// A resumable upload whose file is swapped for a link to a file outside the session while the
// server holds its dry-run answer: what goes out is still the prepared file, read through the
// descriptor opened below the session folder, and the outside file never reaches the server.
TEST_F(UploadTest, LinkSwappedInAfterPreparationIsNotRead) {
    ASSERT_NO_FATAL_FAILURE(startServer({}, {"--stall", "upload:1"}));
    const std::string content = randomBytes(kBig, 31);
    const std::string outside = dir.file("outside.bin");
    testsupport::WriteBytes(outside, randomBytes(kBig, 32));
    put("/swap.bin", content);
    holdUpload("/swap.bin");
    int rc = -1000;
    std::thread sender([&] { rc = w->UploadLocal(); });
    const bool stalled = server->waitForLine("stall upload");
    if (stalled) {
        fs::rename(at("/swap.bin"), dir.file("moved.bin"));
        fs::create_symlink(outside, at("/swap.bin"));
    }
    sender.join();
    ASSERT_TRUE(stalled);
    EXPECT_EQ(rc, ERR_OK);
    EXPECT_TRUE(serverContent("swap.bin") == content);
    EXPECT_EQ(newLines(kResumable.size()), kResumable);
}

// ---- A folder on the way changed during the upload ---------------------------------------------

// The item's folder is opened once below the session folder and every look goes through it, so
// each case changes a folder on the way between two of those looks. The moved folder goes out
// of the session folder and a link to it takes its place: a check that followed the link would
// find the very folder and file it opened, and would send a file that is no longer in the
// session. Nothing outside may change, and nothing may reach the server.
std::string g_hostileRoot;
std::string g_hostileOut;
std::string g_hostileFolder; // below the session folder, moved out and linked to
bool g_hostileDone = false;

void moveOutAndLink() {
    if (g_hostileDone) {
        return;
    }
    g_hostileDone = true;
    const std::string from = g_hostileRoot + "/" + g_hostileFolder;
    const std::string to = g_hostileOut + "/" + g_hostileFolder;
    fs::create_directories(fs::path(to).parent_path());
    fs::rename(from, to);
    fs::create_symlink(to, from);
}

struct HostileCase {
    const char* name;
    const char* folder; // the folder moved out and linked to
    bool afterOpen;     // right after the item's folder is opened; else once the content is read
    // A synced file whose time alone changed: its content is referred unread, and the recorded
    // time would be put back through the open file (which is outside the session by then).
    bool timeOnly = false;
    // A synced file whose exec bit alone changed: its content is referred unread (size and time
    // are the row's), and the bit would go out in a request of its own.
    bool execOnly = false;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class UploadHostileTest : public UploadTest, public testing::WithParamInterface<HostileCase> {
protected:
    void TearDown() override {
        g_rootedPathHooks = RootedPathHooks{};
        UploadTest::TearDown();
    }
};

// The check before the send finds the path no longer leads to the file read: the upload is
// tried again, and then the link on the way filters the event. The file's content is read only
// through the folder opened inside the session; none of it goes out.
TEST_P(UploadHostileTest, SwappedPathIsNeitherSentNorFollowed) {
    const HostileCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startServer());
    const std::string out = dir.file("outside");
    fs::create_directories(out);
    if (c.timeOnly) {
        ASSERT_NO_FATAL_FAILURE(syncedFile("/a/b/f.txt", "inside the session", 10));
        setTime("/a/b/f.txt", kTime + 99);
    } else if (c.execOnly) {
        ASSERT_NO_FATAL_FAILURE(syncedFile("/a/b/f.txt", "inside the session", 10));
        ASSERT_EQ(::chmod(at("/a/b/f.txt").c_str(), 0755), 0);
    } else {
        put("/a/b/f.txt", "inside the session");
    }
    const DBFileInfo before = recordOf("/a/b/f.txt");
    g_hostileRoot = root;
    g_hostileOut = out;
    g_hostileFolder = c.folder;
    g_hostileDone = false;
    if (c.afterOpen) {
        g_rootedPathHooks.afterStep = [](const char* done) {
            if (std::string(done) == "a/b") {
                moveOutAndLink();
            }
        };
    } else {
        Worker::s_afterBlockRead = [](Worker&) { moveOutAndLink(); };
    }

    const int rc = upload("/a/b/f.txt");
    g_rootedPathHooks.afterStep = nullptr;
    Worker::s_afterBlockRead = nullptr;
    ASSERT_TRUE(g_hostileDone);
    const auto outAfterSwap = testsupport::TreeSnapshot(out);
    EXPECT_EQ(rc, ERR_INT);
    EXPECT_EQ(recordOf("/a/b/f.txt").syncID, before.syncID);
    EXPECT_EQ(recordOf("/a/b/f.txt").fileModTime, before.fileModTime);
    struct stat moved {};
    ASSERT_EQ(::stat((out + "/a/b/f.txt").c_str(), &moved), 0);
    EXPECT_EQ(moved.st_mtime, static_cast<time_t>(c.timeOnly ? kTime + 99 : kTime));
    // Tried again, the link on the way is met at once.
    EXPECT_EQ(upload("/a/b/f.txt"), 0);
    EXPECT_EQ(w->notify_event_type, Worker::NOTIFY_FILTERED);
    EXPECT_EQ(testsupport::TreeSnapshot(out), outAfterSwap);
    EXPECT_EQ(workingFiles(), Strings{});
    EXPECT_EQ(drain(), Strings{});
    expectNothingSent();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UploadHostileTest,
    testing::Values(HostileCase{"ParentSwappedRightAfterItWasOpened", "a/b", true},
                    HostileCase{"MiddleFolderSwappedRightAfterTheOpen", "a", true},
                    HostileCase{"ParentSwappedBetweenReadAndCheck", "a/b", false},
                    HostileCase{"MiddleFolderSwappedBetweenReadAndCheck", "a", false},
                    HostileCase{"ParentSwappedBeforeTheTimeIsPutBack", "a/b", true, true},
                    HostileCase{"ParentSwappedBeforeTheExecBitGoesUp", "a/b", true, false, true}),
    [](const testing::TestParamInfo<HostileCase>& i) { return std::string(i.param.name); });

// The parent renamed away during the send, inside the session or out of it with a link in its
// place. The server took the content (as it was read inside the session), so the reply is
// committed, but not as the state of the path: the row keeps no time, so the next upload of the
// path reads its content. A path that leads nowhere now has its removal queued.
TEST_F(UploadTest, ParentMovedDuringTheSendIsNotCommittedAsThePath) {
    struct Case {
        const char* name;
        bool link;
        Strings queued;
    };
    const Case cases[] = {
        {"RenamedInsideTheSession", false, {"remove /a/b/f.txt"}},
        // The link on the way is not looked through: nothing is queued for what it leads to.
        {"MovedOutAndLinkedTo", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(startServer({}, {"--stall", "upload:1"}));
        const std::string out = dir.file(std::string("outside-") + c.name);
        fs::create_directories(out);
        fs::remove_all(at("/a"));
        ASSERT_EQ(event_db->rmEventInfo("/a/b/f.txt"), 0);
        put("/a/b/f.txt", "sent while its folder moved");
        holdUpload("/a/b/f.txt");
        int rc = -1000;
        std::thread sender([&] { rc = w->UploadLocal(); });
        const bool stalled = server->waitForLine("stall upload");
        if (stalled) {
            if (c.link) {
                fs::rename(at("/a/b"), out + "/b");
                fs::create_symlink(out + "/b", at("/a/b"));
            } else {
                fs::rename(at("/a/b"), at("/a/c"));
            }
        }
        sender.join();
        ASSERT_TRUE(stalled);
        EXPECT_EQ(rc, ERR_OK);
        EXPECT_EQ(serverContent("a/b/f.txt"), "sent while its folder moved");
        const DBFileInfo r = recordOf("/a/b/f.txt");
        EXPECT_NE(r.syncID, 0u);
        EXPECT_EQ(r.fileModTime, 0u);
        EXPECT_EQ(drain(), c.queued);
        if (c.link) {
            EXPECT_EQ(testsupport::ReadBytes(out + "/b/f.txt"), "sent while its folder moved");
        }
    }
}

} // namespace
