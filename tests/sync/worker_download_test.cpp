// The download action against the storage-server stand-in run as a process, on real folders:
// whole files, deltas and referred content, resumes after a cut, the reply codes, forced
// downloads, a session with a remote path, patch failures, a missing session folder; and the
// cheap ways before a transfer (fake event, merge, reuse from the recycle folder or the session
// folder), with the stand-in's trace showing that no download was asked for; and a folder gone
// here, which comes back only as another client's change. `cmp`-style byte comparisons and
// `rdiff signature` are the oracles.
#include "sync/worker.h"

#include "core/black_list.h"
#include "core/error_codes.h"
#include "core/file_op_syscalls.h"
#include "core/rooted_copy.h"
#include "core/rooted_path.h"
#include "daemon/session_health.h"
#include "detect/extension_lists.h"
#include "detect/file_event_db.h"
#include "detect/filter_db.h"
#include "sync/worker_server_codes.h"
#include "wire/channel.h"
#include "wire/requests/request_client.h"
#include "wire/requests/request_envelope.h"
#include "wire/requests/ui_requests.h"

#include "support/child_process.h"
#include "support/file_checks.h"
#include "support/folder_writes.h"
#include "support/item_stat.h"
#include "support/kexhold_lite.h"
#include "support/rdiff_oracle.h"
#include "support/sqlite_shell.h"
#include "support/stand_in_client.h"
#include "support/unprivileged.h"
#include "support/wire_bytes.h"
#include "worker_fixture.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::KexholdLite;
using testsupport::ModeOf;
using testsupport::ReadBytes;
using testsupport::SetTimes;
using testsupport::WriteBytes;

constexpr uint64_t kMaxSyncId = 0x7FFFFFFFFFFFFFFFull;
constexpr uint64_t kViewId = 1;

// Content of n bytes that rdiff finds blocks in (seeded, so each seed gives the same bytes).
std::string content(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) {
        c = static_cast<char>(gen() & 0xFF);
    }
    return s;
}

// The same content with a few bytes changed in the middle.
std::string edited(std::string s) {
    for (size_t i = s.size() / 2; i < s.size() / 2 + 16 && i < s.size(); ++i) {
        s[i] = static_cast<char>(s[i] ^ 0x5A);
    }
    return s;
}

ino_t inodeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

time_t mtimeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

// What the server holds of a file: its version as the download reply names it.
struct Version {
    uint64_t sync_id = 0;
    uint64_t max_id = 0;
    uint64_t size = 0;
    std::string hash;
    uint32_t mtime = 0;
};

class DownloadTest : public WorkerFixture {
protected:
    void SetUp() override {
        WorkerFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // A session as set-up leaves it: lists admitting everything.
        ASSERT_NO_FATAL_FAILURE(admitEveryFile());
    }
    void TearDown() override {
        w.reset();
        server.reset();
        WorkerFixture::TearDown();
    }

    std::string state = dir.file("server");
    std::string share(const std::string& rel) const { return state + "/shares/docs/" + rel; }
    std::string local(const std::string& rel) const { return root + rel; }
    std::string working() const { return root + "/.MarvessaWorkingDirectory"; }
    std::string recycle() const { return working() + "/#MarvRecycle"; }
    std::string tracePath() const { return dir.file("trace"); }

    // The stand-in stopped (it writes its state until then) and its state gone, for a case
    // that starts its own.
    void clearServerState() {
        server.reset();
        fs::remove_all(state);
    }

    // Starts the stand-in over the share folder written so far and logs alice in.
    void startServer(const std::vector<std::string>& options = {}) {
        server.reset();
        server = std::make_unique<KexholdLite>(state,
                                               testsupport::AliceDocsOptions(tracePath(), options));
        PObject reply;
        ASSERT_EQ(testsupport::StandInLogIn(server->port(), "alice", "pw-a", kViewId, login, reply),
                  0);
        ASSERT_FALSE(login.empty()) << reply.toString().c_str();
        // The log-in's own line must be in before later requests are counted.
        (void)newRequests(1);
        w = std::make_unique<Worker>(nullptr, nullptr, services());
    }

    // Holds the event as the loop would: the session, its connection, the path's record.
    void hold(const Event& e, const std::string& remote = "/") {
        Registry::Entry entry;
        ASSERT_EQ(reg.Find(kSession, entry), 1);
        entry.view_id = kViewId;
        entry.remote_path = ustring(remote);
        entry.isMSDOS = msdos_;
        Worker::EventContext& c = w->context;
        c.root_entry = entry;
        ConnectionInfo info;
        info.conn_id = kConnection;
        info.server_ip = "127.0.0.1";
        info.server_port = server ? server->port() : 1;
        info.session = login;
        info.use_ssl = false;
        info.computer_name = "pc1";
        c.connection = Connection(info, nullptr, nullptr);
        c.current_event = e;
        c.setPaths();
        // A new event of the loop starts with no transfer of its own (a kept one comes back
        // through the resume cache).
        w->ResetResumeInfo();
        c.database_record = DBFileInfo();
        DBFileInfo row;
        if (event_db->getEventInfo(e.m_path, row) == 1) {
            c.database_record = row;
        }
        fs::create_directories(recycle());
        fs::create_directories(config + "/db/sign");
        w->notify_event_type = Worker::NOTIFY_NONE;
    }

    int download(const Event& e, const std::string& remote = "/") {
        hold(e, remote);
        return w->DownloadRemote();
    }

    // The server's current version of a share path (asked as a download of the newest one;
    // the payload is deleted again).
    Version serverVersion(const std::string& path, uint64_t target = kMaxSyncId) {
        hold(serverEvent("/probe", Version{}));
        PObject request;
        InitRequest(request, "resume_download");
        request["session"] = login;
        request["view_id"] = kViewId;
        request["path"] = ustring(path);
        request["target_sync_id"] = target;
        request["file"]["offset"] = uint64_t{0};
        PObject reply;
        EXPECT_EQ(w->ProtoDownload(true, request, reply), ERR_OK);
        Version v;
        v.sync_id = reply["sync_id"].asUInt64();
        v.max_id = reply["max_id"].asUInt64();
        v.size = reply["file"]["size"].asUInt64();
        v.hash = reply["file"]["hash"].asString().str();
        v.mtime = reply["mtime"]["mtime"].asUInt32();
        w->ClearPObject(reply);
        w->cached_request = PObject();
        (void)newRequests(2); // its own token and download
        return v;
    }

    // The earlier version of path whose content is bytes (its sync id found by asking).
    Version olderVersion(const std::string& path, const Version& now, const std::string& bytes) {
        const std::string probe = dir.file("probe-bytes");
        WriteBytes(probe, bytes);
        const std::string hash = md4(probe);
        for (uint64_t id = 1; id < now.sync_id; ++id) {
            Version v = serverVersion(path, id);
            if (v.hash == hash) {
                return v;
            }
        }
        ADD_FAILURE() << "no earlier version of " << path;
        return Version{};
    }

    static Event serverEvent(const std::string& path, const Version& v, bool is_dir = false) {
        Event e = ev(Event::EV_CREATE, Event::F_SERVER | (is_dir ? Event::F_DIR : 0u), path);
        e.m_sync_id = v.sync_id;
        e.m_max_id = v.max_id;
        e.m_data_size = v.size;
        e.m_data_hash = ustring(v.hash);
        e.m_time = v.mtime;
        return e;
    }

    // What the current event queued for when it is done: "PATH fetch", "PATH removal" or
    // "PATH" (an upload), in order.
    std::vector<std::string> queuedAfterDone() const {
        std::vector<std::string> out;
        for (const Worker::PushAfterDone& p : w->pushes_after_done) {
            out.push_back(p.path.str() + (p.fetch ? " fetch" : p.removal ? " removal" : ""));
        }
        return out;
    }

    // The fetch-back mark set, as another folder in the session folder's place leaves it.
    void markFetchBack() {
        int status = -1;
        const std::string out = testsupport::sqliteShell(
            config + "/db/event.sqlite",
            "INSERT OR REPLACE INTO config_table (key, value) VALUES ('fetch_back', '1');",
            &status);
        ASSERT_EQ(status, 0) << out;
        ASSERT_EQ(event_db->fetchBackPending(), 1);
    }

    DBFileInfo row(const std::string& path) {
        DBFileInfo r;
        EXPECT_GE(event_db->getEventInfo(ustring(path), r), 0);
        return r;
    }

    // Records path as synced at v with the file's current state on disk (as a finished
    // download would have left it).
    void recordSynced(const std::string& path, const Version& v, uint32_t exec = 0) {
        DBFileInfo r;
        r.isExist = 1;
        r.path = ustring(path);
        r.syncID = v.sync_id;
        r.maxSyncID = v.max_id;
        r.fileSize = fs::file_size(local(path));
        r.fileCheckSum = ustring(v.hash);
        r.fileModTime = static_cast<uint32_t>(mtimeOf(local(path)));
        r.execBit = exec;
        ASSERT_EQ(event_db->setEventInfo(r), 0);
    }

    // Our upload of path with this content in flight, as the upload notes it before it is sent.
    int noteUploadInFlight(const std::string& path, uint64_t size, const std::string& checksum,
                           uint32_t mtime) {
        DBFileInfo sent;
        sent.path = ustring(path);
        sent.fileSize = size;
        sent.fileCheckSum = ustring(checksum);
        sent.fileModTime = mtime;
        return event_db->addUploadInFlight(sent);
    }

    // A row for path with the given size and the version's hash, whatever is on disk.
    void recordSyncedAs(const std::string& path, const Version& v, uint64_t size) {
        DBFileInfo r;
        r.isExist = 1;
        r.path = ustring(path);
        r.syncID = v.sync_id;
        r.maxSyncID = v.max_id;
        r.fileSize = size;
        r.fileCheckSum = ustring(v.hash);
        r.fileModTime = v.mtime;
        ASSERT_EQ(event_db->setEventInfo(r), 0);
    }

    std::string md4(const std::string& path) {
        ustring h;
        EXPECT_EQ(w->CalculateMD4(ustring(path), h), 0);
        return h.str();
    }

    // The requests since the last call as action names ("connect" left out), once at least
    // `expected` of them are in.
    std::vector<std::string> newRequests(size_t expected = 0) {
        std::vector<std::string> out;
        for (const testsupport::TraceEntry& e : traced_.next(expected)) {
            out.push_back(e.action);
        }
        return out;
    }

    // The signature rdiff writes for the file, byte for byte.
    std::string rdiffSignature(const std::string& path) {
        return testsupport::rdiffSignatureBytes(path, dir.file("rdiff-sig"));
    }

    // Folder equals share: the same bytes at rel.
    void expectSameAsShare(const std::string& rel, const std::string& share_rel = "") {
        const std::string expected = ReadBytes(share(share_rel.empty() ? rel : share_rel));
        const std::string got = ReadBytes(local("/" + rel));
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected) << rel << " differs from the share's copy";
    }

    void expectNoPayloadLeft() {
        const std::vector<std::string> left = folderNames(working());
        EXPECT_EQ(left, std::vector<std::string>{"#MarvRecycle"}) << left.size() << " entries";
    }

    std::unique_ptr<KexholdLite> server;
    std::unique_ptr<Worker> w;
    ustring login;
    bool msdos_ = false; // the session folder is on a FAT file system
    // Every request the stand-in answered but the channel's "connect".
    testsupport::TraceFollower traced_{
        tracePath(), [](const testsupport::TraceEntry& e) { return e.action != "connect"; }};
};

// ---- Whole files, deltas, referred content and the remote path --------------------------------

// A new file arrives whole; the folder's file equals the share's, the row holds the server's
// version and the recorded signature is rdiff's of the local file; no payload stays behind.
// With a remote path the request names the file below it.
TEST_F(DownloadTest, WholeFileLandsWithItsRowAndSignature) {
    wirebytes::LogCapture log({"worker_debug"});
    struct Case {
        const char* remote;
        const char* share_rel;
    } cases[] = {{"/", "notes.txt"},
                 {"/team/docs", "team/docs/notes.txt"},
                 {"/team/docs/", "team/docs/notes.txt"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remote);
        WriteBytes(share(c.share_rel), content(300000, 1));
        startServer();
        const std::string server_path = "/" + std::string(c.share_rel);
        const Version v = serverVersion(server_path);
        ASSERT_NE(v.sync_id, 0u);
        (void)newRequests();

        ASSERT_EQ(download(serverEvent("/notes.txt", v), c.remote), ERR_OK);
        expectSameAsShare("notes.txt", c.share_rel);
        const DBFileInfo r = row("/notes.txt");
        EXPECT_EQ(r.syncID, v.sync_id);
        EXPECT_EQ(r.fileSize, v.size);
        EXPECT_EQ(r.fileCheckSum.str(), v.hash);
        EXPECT_EQ(r.fileCheckSum.str(), md4(local("/notes.txt")));
        EXPECT_EQ(ReadBytes(r.signaturePath.str()), rdiffSignature(local("/notes.txt")));
        EXPECT_EQ(w->notify_event_type, Worker::NOTIFY_SERVER_MODIFY);
        EXPECT_EQ(newRequests(2),
                  (std::vector<std::string>{"resume_get_token", "resume_download"}));
        expectNoPayloadLeft();
        // Checked and signed as it arrived, never read back.
        EXPECT_NE(log.text().find("was hashed as it arrived"), std::string::npos);
        EXPECT_EQ(log.text().find("for its hashes"), std::string::npos);

        ASSERT_EQ(event_db->rmEventInfo("/notes.txt"), 0);
        fs::remove(local("/notes.txt"));
        clearServerState();
    }
}

// On a FAT session folder an odd reply time is set and recorded one second lower.
TEST_F(DownloadTest, FatSessionFolderTakesEvenTimes) {
    WriteBytes(share("notes.txt"), "two-second grain");
    SetTimes(share("notes.txt"), 1600000001);
    startServer();
    const Version v = serverVersion("/notes.txt");
    ASSERT_EQ(v.mtime, 1600000001u);
    msdos_ = true;
    ASSERT_EQ(download(serverEvent("/notes.txt", v)), ERR_OK);
    EXPECT_EQ(mtimeOf(local("/notes.txt")), 1600000000);
    EXPECT_EQ(row("/notes.txt").fileModTime, 1600000000u);
}

// Over a recorded earlier version the newer one comes as a delta (or is referred when its
// content is the same); either way the folder's file equals the share's, and the row and
// signature follow the new version.
TEST_F(DownloadTest, NewerVersionOverABasisComesAsDeltaOrReferred) {
    struct Case {
        const char* name;
        std::string old_bytes;
        std::string new_bytes;
    } cases[] = {{"delta", content(400000, 2), edited(content(400000, 2))},
                 {"referred", content(5000, 3), content(5000, 3)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearServerState();
        for (const std::string& name : folderNames(root)) {
            fs::remove_all(root + "/" + name);
        }
        ASSERT_EQ(event_db->rmEventInfo("/notes.txt"), 0);
        testsupport::WriteShareVersion(state, "docs", "notes.txt", 1, c.old_bytes);
        WriteBytes(share("notes.txt"), c.new_bytes);
        startServer({"--download-mode", "delta"});
        const Version now = serverVersion("/notes.txt");
        Version old = olderVersion("/notes.txt", now, c.old_bytes);

        // The old version, as an earlier download left it.
        ASSERT_EQ(download(serverEvent("/notes.txt", old)), ERR_OK);
        ASSERT_TRUE(ReadBytes(local("/notes.txt")) == c.old_bytes);
        ASSERT_EQ(row("/notes.txt").syncID, old.sync_id);

        // Without a hash in the event neither a merge nor a reuse can stand in for the reply.
        Event e = serverEvent("/notes.txt", now);
        e.m_data_hash = ustring();
        ASSERT_EQ(download(e), ERR_OK);
        expectSameAsShare("notes.txt");
        const DBFileInfo r = row("/notes.txt");
        EXPECT_EQ(r.syncID, now.sync_id);
        EXPECT_EQ(r.fileCheckSum.str(), md4(local("/notes.txt")));
        EXPECT_EQ(ReadBytes(r.signaturePath.str()), rdiffSignature(local("/notes.txt")));
        expectNoPayloadLeft();
    }
}

// A download placed whose commit then failed (or whose daemon was killed before it) leaves the
// server's file in place over the old row. The next attempt at the same server event takes it
// as done: a merge, with no transfer and no conflict copy.
TEST_F(DownloadTest, AFilePlacedWithoutItsCommitIsMergedOnTheNextAttempt) {
    const std::string old_bytes = content(40000, 4);
    const std::string new_bytes = content(41000, 5);
    testsupport::WriteShareVersion(state, "docs", "notes.txt", 1, old_bytes);
    WriteBytes(share("notes.txt"), new_bytes);
    startServer();
    const Version now = serverVersion("/notes.txt");
    const Version old = olderVersion("/notes.txt", now, old_bytes);
    ASSERT_EQ(download(serverEvent("/notes.txt", old)), ERR_OK);
    const DBFileInfo before = row("/notes.txt");
    ASSERT_EQ(before.syncID, old.sync_id);

    ASSERT_EQ(download(serverEvent("/notes.txt", now)), ERR_OK);
    ASSERT_TRUE(ReadBytes(local("/notes.txt")) == new_bytes);
    // What the failed commit leaves: the new file, the old row.
    DBFileInfo stale = before;
    stale.signaturePath = ustring();
    ASSERT_EQ(event_db->setEventInfo(stale), 0);
    (void)newRequests();

    ASSERT_EQ(download(serverEvent("/notes.txt", now)), ERR_OK);
    EXPECT_TRUE(ReadBytes(local("/notes.txt")) == new_bytes);
    const DBFileInfo r = row("/notes.txt");
    EXPECT_EQ(r.syncID, now.sync_id);
    EXPECT_EQ(r.fileSize, new_bytes.size());
    EXPECT_EQ(r.fileCheckSum.str(), now.hash);
    EXPECT_EQ(r.fileModTime, static_cast<uint32_t>(mtimeOf(local("/notes.txt"))));
    EXPECT_TRUE(newRequests().empty()) << "the file was fetched again";
    EXPECT_EQ(folderNames(root),
              (std::vector<std::string>{".MarvessaWorkingDirectory", "notes.txt"}))
        << "a conflict copy or a leftover beside the file";
}

// A file placed for one version before a kill lost its row (none, or the previous version's)
// holds the server's content, not the person's: the next version, pulled before the start's
// rescan recorded it, replaces it without a conflict copy, whether its size differs from the
// next version's or not. The conflict test finds it by the placing record.
TEST_F(DownloadTest, AFilePlacedBeforeAKillLostItsRowIsReplacedWithoutAConflictCopy) {
    const struct {
        const char* name;
        size_t placed_size; // the next version has 4000 bytes
        bool previous_row;
    } cases[] = {
        {"size differs, no row", 3000, false},
        {"same size, other content, no row", 4000, false},
        {"size differs, the previous version's row", 3000, true},
        {"same size, other content, the previous version's row", 4000, true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string name = "placed" + std::to_string(i) + ".txt";
        testsupport::WriteShareVersion(state, "docs", name, 1, content(2000, 60 + i));
        WriteBytes(share(name), content(4000, 70 + i));
    }
    startServer();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string name = "placed" + std::to_string(i) + ".txt";
        const std::string path = "/" + name;
        const Version now = serverVersion(path);
        const Version old = olderVersion(path, now, content(2000, 60 + i));
        if (c.previous_row) {
            recordSyncedAs(path, old, 2000);
        }
        WriteBytes(local(path), content(c.placed_size, 80 + i));
        FileEventDB::Placing placing;
        placing.path = ustring(path);
        placing.fileSize = c.placed_size;
        placing.fileCheckSum = ustring(md4(local(path)));
        placing.syncID = now.sync_id - 1;
        placing.maxSyncID = now.sync_id - 1;
        ASSERT_EQ(event_db->notePlacing(placing), 0);

        ASSERT_EQ(download(serverEvent(path, now)), ERR_OK);
        expectSameAsShare(name);
        EXPECT_EQ(row(path).syncID, now.sync_id);
        for (const std::string& n : folderNames(root)) {
            EXPECT_EQ(n.find("placed" + std::to_string(i) + "_"), std::string::npos)
                << n << ": the server's earlier version kept as a conflict copy";
        }
        std::map<std::string, FileEventDB::Placing> left;
        ASSERT_EQ(event_db->getPlacings(left), 0);
        EXPECT_EQ(left.count(path), 0u);
    }
}

// ---- Resume -------------------------------------------------------------------------------------

// A transfer cut after N bytes keeps them; the retry (through the error policy and the resume
// cache, as the loop runs it) sends file.offset N with the same token, and the result equals
// the share's.
TEST_F(DownloadTest, CutTransferResumesAtTheBytesReceivedWithTheSameToken) {
    WriteBytes(share("big.bin"), content(600000, 4));
    startServer();
    const Version v = serverVersion("/big.bin");
    startServer({"--cut-download", "200000"}); // the same share: the same sync ids
    (void)newRequests();
    wirebytes::LogCapture log({"worker_debug"});

    const int first = download(serverEvent("/big.bin", v));
    ASSERT_LT(first, 0);
    EXPECT_FALSE(fs::exists(local("/big.bin")));
    const PObject::binary_type partial = w->cached_response["file"]["data"].asBinary();
    ASSERT_FALSE(partial.empty());
    EXPECT_EQ(partial.length, 200000u);
    const ustring token = w->cached_request["_resume_token"].asString();
    ASSERT_FALSE(token.empty());
    ASSERT_EQ(w->HandleError(first), Worker::ACTION_RETRY);
    w->ResetResumeInfo();

    const int second = download(serverEvent("/big.bin", v));
    ASSERT_EQ(second, ERR_OK);
    expectSameAsShare("big.bin");
    // No new token was asked for: the resumed request carried the first one.
    EXPECT_EQ(newRequests(3),
              (std::vector<std::string>{"resume_get_token", "resume_download", "resume_download"}));
    EXPECT_NE(log.text().find("offset 200000"), std::string::npos);
    // The kept part was hashed before the rest streamed in: the check covered the whole file.
    EXPECT_NE(log.text().find("was hashed as it arrived"), std::string::npos);
    expectNoPayloadLeft();
}

// A whole file that is not the content its reply announces (another hash; one byte more
// announced than sent) is refused and nothing is placed or recorded. So is a resumed transfer
// whose kept part changed in the working folder between the attempts: the check covers the
// whole file, not only the bytes of the last attempt.
TEST_F(DownloadTest, WholeFileThatIsNotItsAnnouncedContentIsNeverPlaced) {
    struct Case {
        const char* name;
        const char* fault; // a --download-fault, or nullptr: the kept part is changed
    } cases[] = {{"wrong hash", "wrong_hash:1"},
                 {"wrong size", "wrong_size:1"},
                 {"kept part changed", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearServerState();
        for (const std::string& name : folderNames(root)) {
            fs::remove_all(root + "/" + name);
        }
        WriteBytes(share("big.bin"), content(600000, 14));
        startServer();
        const Version v = serverVersion("/big.bin");
        if (c.fault != nullptr) {
            startServer({"--download-fault", c.fault});
        } else {
            startServer({"--cut-download", "200000"});
            const int first = download(serverEvent("/big.bin", v));
            ASSERT_LT(first, 0);
            const PObject::binary_type partial = w->cached_response["file"]["data"].asBinary();
            ASSERT_EQ(partial.length, 200000u);
            std::string kept = ReadBytes(partial.path.str());
            ASSERT_EQ(kept.size(), 200000u);
            kept[1000] = static_cast<char>(kept[1000] ^ 0x01);
            WriteBytes(partial.path.str(), kept);
            ASSERT_EQ(w->HandleError(first), Worker::ACTION_RETRY);
            w->ResetResumeInfo();
        }
        const int rc = download(serverEvent("/big.bin", v));
        EXPECT_LT(rc, 0);
        EXPECT_FALSE(fs::exists(local("/big.bin")));
        EXPECT_EQ(row("/big.bin").syncID, 0u);
        EXPECT_EQ(w->lasting_hint, LastingHint::kContentMismatch);
        w->ResetResumeInfo();
        w->ClearCache();
    }
}

// A cached transfer whose token the server does not know is answered 0xB001: the event goes
// back to its queue with the worker's cache emptied, and the next attempt starts afresh.
TEST_F(DownloadTest, UnknownTokenStartsAfresh) {
    WriteBytes(share("big.bin"), content(300000, 5));
    startServer();
    const Version v = serverVersion("/big.bin");
    startServer({"--cut-download", "100000"}); // the same share: the same sync ids
    const int first = download(serverEvent("/big.bin", v));
    ASSERT_LT(first, 0);
    ASSERT_EQ(w->HandleError(first), Worker::ACTION_RETRY);
    w->ResetResumeInfo();
    // The kept job now names a token this server never gave.
    ResumeTransMgr::CachedJob job;
    const ustring key = ResumeTransMgr::GenToken(kSession, ustring(local("/big.bin")), "Download");
    ASSERT_EQ(resume.Take(key, job), 0);
    job.cached_req["_resume_token"] = "not-a-token-of-this-server";
    ASSERT_EQ(resume.Push(job), 0);
    (void)newRequests(2); // the cut attempt's token and download

    EXPECT_EQ(download(serverEvent("/big.bin", v)), ERR_INT);
    EXPECT_TRUE(w->cached_request.isEmpty());
    EXPECT_TRUE(w->cached_response.isEmpty());
    EXPECT_FALSE(fs::exists(local("/big.bin")));
    expectNoPayloadLeft(); // the partial payload went with the refused job
    EXPECT_EQ(w->HandleError(ERR_INT), Worker::ACTION_RETURN_EVENT);
    // Only the refused request went out: no token was asked for it. Nothing is kept to resume.
    EXPECT_EQ(newRequests(1), std::vector<std::string>{"resume_download"});
    ResumeTransMgr::CachedJob none;
    EXPECT_EQ(resume.Take(key, none), -1);

    // Afresh (on a stand-in without the cut): a new token and the whole file.
    startServer();
    ASSERT_EQ(download(serverEvent("/big.bin", v)), ERR_OK);
    expectSameAsShare("big.bin");
    EXPECT_EQ(newRequests(2), (std::vector<std::string>{"resume_get_token", "resume_download"}));
    expectNoPayloadLeft();
}

// ---- Reply codes
// ----------------------------------------------------------------------------------

// Each error reply as its own result: 0x8001 removes the local item as a server removal would
// (the synced, unchanged file goes to the recycle folder); the resume class hands the event
// back; the others map through the worker's table. Only 0x8001 changes the folder.
TEST_F(DownloadTest, ErrorRepliesMapToTheirResults) {
    struct Case {
        uint32_t code;
        int expected;
        bool local_removed;
    } cases[] = {
        {0x8001, ERR_OK, true},
        {0xB001, ERR_INT, false},
        {0x4002, worker_codes::ProtoResp2ErrorCode(0x4002), false},
        {0x7000, worker_codes::ProtoResp2ErrorCode(0x7000), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        clearServerState();
        WriteBytes(share("notes.txt"), "server copy, version two");
        startServer({"--fail", "resume_download:" + std::to_string(c.code)});
        // A synced, unchanged local copy of an older version.
        WriteBytes(local("/notes.txt"), "local copy, version one");
        Version old;
        old.sync_id = 1;
        old.max_id = 1;
        old.hash = md4(local("/notes.txt"));
        recordSynced("/notes.txt", old);
        Version v;
        v.sync_id = 2;
        v.max_id = 2;
        v.size = 24;
        v.hash = "fedcba9876543210fedcba9876543210";

        EXPECT_EQ(download(serverEvent("/notes.txt", v)), c.expected);
        EXPECT_EQ(fs::exists(local("/notes.txt")), !c.local_removed);
        if (!c.local_removed) {
            EXPECT_EQ(ReadBytes(local("/notes.txt")), "local copy, version one");
            EXPECT_EQ(row("/notes.txt").syncID, 1u);
        }
        EXPECT_TRUE(w->cached_request.isEmpty());
        expectNoPayloadLeft();
        fs::remove(local("/notes.txt"));
        (void)event_db->rmEventInfo("/notes.txt");
    }
}

// A missing item has no basis: before the transfer its row goes (it would otherwise read as a
// local removal once the download fails), with every row below it (they describe what the new
// file replaces), and so do the filter database's rows of the path, whether the path had a row
// or not; a name that merely begins like it keeps its row. The download then fails here (the
// stand-in answers with a retry code) and nothing is recorded.
TEST_F(DownloadTest, AMissingItemsRowsGoBeforeTheTransferEvenWhenItFails) {
    struct Case {
        const char* name;
        bool recorded;
        bool rows_below; // rows below the path, as a former folder whose own row was lost
    } cases[] = {{"a synced file deleted locally", true, false},
                 {"a path never synced", false, false},
                 {"rows below a path without its own", false, true}};
    const std::string db_file = config + "/db/event.sqlite";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearServerState();
        WriteBytes(share("gone.txt"), "server copy, version two");
        startServer({"--fail", "resume_download:" + std::to_string(0xB001)});
        ASSERT_EQ(event_db->rmEventInfo("/gone.txt"), 0);
        Version elsewhere;
        elsewhere.sync_id = 1;
        elsewhere.max_id = 1;
        elsewhere.hash = "00112233445566778899aabbccddeeff";
        recordSyncedAs("/gone.txt.old", elsewhere, 3);
        if (c.rows_below) {
            // Written by the sqlite3 shell: the database's own writes always add the folders
            // on the way.
            int status = -1;
            (void)testsupport::sqliteShell(
                db_file,
                "INSERT INTO event_table (fileType, isExist, syncID, maxSyncID, fileSize, "
                "fileModTime, fileCheckSum, path) VALUES "
                "(0, 1, 1, 1, 3, 0, 'c', '/gone.txt/inner.txt'), "
                "(1, 1, 1, 1, 0, 0, '', '/gone.txt/sub'), "
                "(0, 1, 1, 1, 3, 0, 'c', '/gone.txt/sub/deep.txt');",
                &status);
            ASSERT_EQ(status, 0);
        }
        if (c.recorded) {
            WriteBytes(local("/gone.txt"), "local copy, version one");
            Version old;
            old.sync_id = 1;
            old.max_id = 1;
            old.hash = md4(local("/gone.txt"));
            recordSynced("/gone.txt", old);
            fs::remove(local("/gone.txt"));
        }
        FilterLocalEvent held;
        held.path = ustring("/gone.txt");
        held.sess_id = kSession;
        ASSERT_EQ(filter_db.setLocalFilteredEvent(held), 0);
        Version v;
        v.sync_id = 2;
        v.max_id = 2;
        v.size = 24;
        v.hash = "fedcba9876543210fedcba9876543210";

        EXPECT_EQ(download(serverEvent("/gone.txt", v)), ERR_INT);
        EXPECT_FALSE(fs::exists(local("/gone.txt")));
        DBFileInfo r;
        EXPECT_EQ(event_db->getEventInfo(ustring("/gone.txt"), r), 0) << "the row stays";
        int status = -1;
        EXPECT_EQ(testsupport::sqliteShell(
                      db_file,
                      "SELECT path FROM event_table WHERE path LIKE '/gone%' ORDER BY path;",
                      &status),
                  "/gone.txt.old\n")
            << "rows below the path stay, or a neighbour went";
        EXPECT_EQ(status, 0);
        FilterLocalEvent left;
        EXPECT_EQ(filter_db.getLocalFilteredEventByPath(kSession, ustring("/gone.txt"), left), 0)
            << "the filter row stays";
        expectNoPayloadLeft();
    }
}

// A server that has nothing newer than the basis answers with the basis's sync id: the event
// is done and the folder stays as it is (a local edit included).
TEST_F(DownloadTest, EqualSyncIdLeavesTheFolderUntouched) {
    WriteBytes(share("notes.txt"), "the only version");
    startServer();
    const Version v = serverVersion("/notes.txt");
    WriteBytes(local("/notes.txt"), "the only version");
    hold(serverEvent("/notes.txt", v));
    Version recorded = v;
    recorded.hash = md4(local("/notes.txt"));
    recordSynced("/notes.txt", recorded);
    WriteBytes(local("/notes.txt"), "edited here, not yet uploaded");
    (void)newRequests();
    Version newer = v;
    newer.sync_id = v.sync_id + 5;
    newer.hash = "00000000000000000000000000000000";

    EXPECT_EQ(download(serverEvent("/notes.txt", newer)), ERR_OK);
    EXPECT_EQ(ReadBytes(local("/notes.txt")), "edited here, not yet uploaded");
    EXPECT_EQ(row("/notes.txt").syncID, v.sync_id);
    EXPECT_EQ(newRequests(2), (std::vector<std::string>{"resume_get_token", "resume_download"}));
    EXPECT_EQ(folderNames(root),
              (std::vector<std::string>{".MarvessaWorkingDirectory", "notes.txt"}));
    expectNoPayloadLeft();
}

// Forced downloads: no row, or an unmodified file, end without a request; a modified file
// fetches the recorded version whole, the edit kept under a conflict name.
TEST_F(DownloadTest, ForcedDownloads) {
    WriteBytes(share("notes.txt"), content(20000, 6));
    startServer();
    const Version v = serverVersion("/notes.txt");
    Version forced = v;
    forced.sync_id = kMaxSyncId;
    forced.max_id = kMaxSyncId;
    (void)newRequests();

    // No row.
    EXPECT_EQ(download(serverEvent("/notes.txt", forced)), ERR_OK);
    EXPECT_FALSE(fs::exists(local("/notes.txt")));
    EXPECT_TRUE(newRequests().empty());

    // Unmodified.
    WriteBytes(local("/notes.txt"), ReadBytes(share("notes.txt")));
    recordSynced("/notes.txt", v);
    const ino_t before = inodeOf(local("/notes.txt"));
    EXPECT_EQ(download(serverEvent("/notes.txt", forced)), ERR_OK);
    EXPECT_EQ(inodeOf(local("/notes.txt")), before);
    EXPECT_TRUE(newRequests().empty());

    // Modified: the recorded version comes back; the edit survives under its conflict name.
    WriteBytes(local("/notes.txt"), "a local edit");
    EXPECT_EQ(download(serverEvent("/notes.txt", forced)), ERR_OK);
    expectSameAsShare("notes.txt");
    EXPECT_EQ(row("/notes.txt").syncID, v.sync_id);
    EXPECT_EQ(newRequests(2), (std::vector<std::string>{"resume_get_token", "resume_download"}));
    int conflicts = 0;
    for (const std::string& name : folderNames(root)) {
        if (name.find("_pc1_") != std::string::npos) {
            ++conflicts;
            EXPECT_EQ(ReadBytes(root + "/" + name), "a local edit");
        }
    }
    EXPECT_EQ(conflicts, 1);
}

// A forced download of a missing file (its row is all that asks for it: no pull brings it
// again) keeps the row until the new file is placed and its row committed, so a kill at any
// point before that finds it missing again. Fetched from the server, or copied from another
// synced file with the same content (the item's own row, older, is not taken for that one).
TEST_F(DownloadTest, ForcedDownloadOfAMissingFileKeepsItsRowUntilPlaced) {
    const std::string bytes = content(20000, 8);
    WriteBytes(share("notes.txt"), bytes);
    startServer();
    const Version v = serverVersion("/notes.txt");
    Version forced = v;
    forced.sync_id = kMaxSyncId;
    forced.max_id = kMaxSyncId;
    for (const bool copy_here : {false, true}) {
        SCOPED_TRACE(copy_here ? "copied from another file" : "fetched from the server");
        fs::remove(local("/notes.txt"));
        (void)event_db->rmEventInfo("/notes.txt");
        (void)event_db->rmEventInfo("/copy.txt");
        fs::remove(local("/copy.txt"));
        recordSyncedAs("/notes.txt", v, bytes.size());
        if (copy_here) {
            WriteBytes(local("/copy.txt"), bytes);
            recordSynced("/copy.txt", v);
        }
        (void)newRequests();

        static DBFileInfo s_seen;
        static int s_looks;
        s_seen = DBFileInfo();
        s_looks = 0;
        struct Look {
            static void before(Worker& worker, bool) {
                ++s_looks;
                (void)worker.GetEventDatabase()->getEventInfo("/notes.txt", s_seen);
            }
        };
        if (!copy_here) {
            Worker::s_beforePlace = &Look::before;
        }
        const int rc = download(serverEvent("/notes.txt", forced));
        Worker::s_beforePlace = nullptr;
        EXPECT_EQ(rc, ERR_OK);
        expectSameAsShare("notes.txt");
        EXPECT_EQ(row("/notes.txt").syncID, v.sync_id);
        EXPECT_EQ(row("/notes.txt").fileCheckSum, ustring(v.hash));
        if (copy_here) {
            EXPECT_TRUE(newRequests().empty()) << "the local copy was not used";
        } else {
            ASSERT_GT(s_looks, 0) << "never placed through the hook";
            EXPECT_EQ(s_seen.path, ustring("/notes.txt")) << "the row went before the placing";
            EXPECT_EQ(s_seen.syncID, v.sync_id);
        }
    }
}

// Three damaged deltas over an intact basis: the policy hands the event back on the third, and
// the next attempt asks for the whole file, which makes the folder equal the share.
TEST_F(DownloadTest, AfterThePatchFailureLimitTheWholeFileIsAskedFor) {
    const std::string old_bytes = content(300000, 7);
    testsupport::WriteShareVersion(state, "docs", "notes.txt", 1, old_bytes);
    WriteBytes(share("notes.txt"), edited(old_bytes));
    startServer({"--download-mode", "delta", "--download-fault", "damaged_delta:100"});
    const Version now = serverVersion("/notes.txt");
    Version old = olderVersion("/notes.txt", now, old_bytes);
    WriteBytes(local("/notes.txt"), old_bytes);
    hold(serverEvent("/notes.txt", old));
    old.hash = md4(local("/notes.txt"));
    old.size = old_bytes.size();
    recordSynced("/notes.txt", old);
    // The signature of the basis, as a download would have recorded it.
    {
        DBFileInfo r = row("/notes.txt");
        const std::string sig = dir.file("basis.sig");
        WriteBytes(sig, rdiffSignature(local("/notes.txt")));
        r.signaturePath = ustring(sig);
        ASSERT_EQ(event_db->setEventInfo(r), 0);
    }

    std::vector<int> actions;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int rc = download(serverEvent("/notes.txt", now));
        EXPECT_EQ(rc, ERR_SYS) << attempt;
        actions.push_back(w->HandleError(rc));
        EXPECT_TRUE(ReadBytes(local("/notes.txt")) == old_bytes) << attempt;
    }
    EXPECT_EQ(actions, (std::vector<int>{Worker::ACTION_RETRY, Worker::ACTION_RETRY,
                                         Worker::ACTION_RETURN_EVENT}));
    ASSERT_EQ(download(serverEvent("/notes.txt", now)), ERR_OK);
    expectSameAsShare("notes.txt");
    EXPECT_EQ(row("/notes.txt").syncID, now.sync_id);
}

// Each fault of the patch path (a damaged delta, a wrong hash, a delta that rebuilds more than
// the announced size) leaves the basis as it was and is retried; the retry lands.
TEST_F(DownloadTest, EachPatchFaultLeavesTheBasisAndTheRetryLands) {
    for (const char* fault : {"damaged_delta", "wrong_hash", "oversize_delta"}) {
        SCOPED_TRACE(fault);
        clearServerState();
        for (const std::string& name : folderNames(root)) {
            fs::remove_all(root + "/" + name);
        }
        ASSERT_EQ(event_db->rmEventInfo("/notes.txt"), 0);
        const std::string old_bytes = content(200000, 12);
        testsupport::WriteShareVersion(state, "docs", "notes.txt", 1, old_bytes);
        WriteBytes(share("notes.txt"), edited(old_bytes));
        startServer({"--download-mode", "delta"});
        const Version now = serverVersion("/notes.txt");
        Version old = olderVersion("/notes.txt", now, old_bytes);
        ASSERT_EQ(download(serverEvent("/notes.txt", old)), ERR_OK); // the basis, whole
        ASSERT_TRUE(ReadBytes(local("/notes.txt")) == old_bytes);
        // The same share again, now with the fault for the next reply.
        startServer({"--download-mode", "delta", "--download-fault", std::string(fault) + ":1"});

        Event e = serverEvent("/notes.txt", now);
        e.m_data_hash = ustring(); // no merge or reuse in the way
        const int rc = download(e);
        EXPECT_EQ(rc, ERR_SYS);
        EXPECT_TRUE(ReadBytes(local("/notes.txt")) == old_bytes);
        EXPECT_EQ(row("/notes.txt").syncID, old.sync_id);
        EXPECT_EQ(w->HandleError(rc), Worker::ACTION_RETRY);
        ASSERT_EQ(download(e), ERR_OK);
        expectSameAsShare("notes.txt");
        EXPECT_EQ(row("/notes.txt").syncID, now.sync_id);
        expectNoPayloadLeft();
    }
}

// A missing session folder stops the session and hands the event back; the row stays (it is
// never dropped as "already removed").
TEST_F(DownloadTest, MissingSessionFolderHandsTheEventBack) {
    WriteBytes(share("notes.txt"), "server");
    startServer();
    const Version v = serverVersion("/notes.txt");
    WriteBytes(local("/notes.txt"), "local");
    hold(serverEvent("/notes.txt", v));
    Version old = v;
    old.sync_id = 1;
    old.hash = md4(local("/notes.txt"));
    recordSynced("/notes.txt", old);
    Version newer = v;
    newer.sync_id = v.sync_id + 1;
    (void)newRequests();

    const std::string moved = dir.file("root-moved");
    hold(serverEvent("/notes.txt", newer));
    fs::rename(root, moved);
    EXPECT_EQ(w->DownloadRemote(), ERR_SYNCFOLDER_MISS);
    EXPECT_EQ(w->HandleError(ERR_SYNCFOLDER_MISS), Worker::ACTION_RETURN_EVENT);
    EXPECT_EQ(row("/notes.txt").syncID, 1u);
    EXPECT_TRUE(newRequests().empty());
    EXPECT_FALSE(fs::exists(root));
    EXPECT_EQ(ReadBytes(moved + "/notes.txt"), "local");
}

// A link planted as a middle component: of the target, the download stops before asking the
// server (a status below the root is never read through a link); of a reuse candidate, the
// candidate is never read or moved. Nothing outside the session folder changes.
TEST_F(DownloadTest, LinksBelowTheRootAreNeverFollowed) {
    const std::string bytes = content(20000, 11);
    WriteBytes(share("sub/notes.txt"), bytes);
    startServer();
    const Version v = serverVersion("/sub/notes.txt");
    const std::string outside = dir.file("outside");
    WriteBytes(outside + "/notes.txt", "outside, never touched");
    WriteBytes(outside + "/cand.bin", bytes);
    ASSERT_EQ(::symlink(outside.c_str(), local("/sub").c_str()), 0);
    (void)newRequests();

    // The target's folder is the link.
    EXPECT_EQ(download(serverEvent("/sub/notes.txt", v)), ERR_SYS);
    EXPECT_TRUE(newRequests().empty());

    // A reuse candidate recorded below a link.
    ASSERT_EQ(::symlink(outside.c_str(), local("/via").c_str()), 0);
    recordSyncedAs("/via/cand.bin", v, bytes.size());
    hold(serverEvent("/copy.bin", v));
    EXPECT_EQ(w->PrepareFileFromLocal(), -1);
    EXPECT_FALSE(fs::exists(local("/copy.bin")));

    EXPECT_EQ(ReadBytes(outside + "/notes.txt"), "outside, never touched");
    EXPECT_TRUE(ReadBytes(outside + "/cand.bin") == bytes);
    EXPECT_EQ(folderNames(outside), (std::vector<std::string>{"cand.bin", "notes.txt"}));
    expectNoPayloadLeft();
}

// The looks before the transfer go through the item's folder, opened once. Swapped for a link
// to a folder outside the session right after that open, the folder they see is no longer what
// the path names: placing walks the path again, meets the link and refuses it, so nothing is
// written outside the session folder. Swapped back, the download lands.
TEST_F(DownloadTest, AFolderSwappedForALinkAfterTheLooksNeverTakesTheFile) {
    const std::string bytes = content(3000, 5);
    WriteBytes(share("a/b/f.txt"), bytes);
    startServer();
    const Version v = serverVersion("/a/b/f.txt");
    fs::create_directories(local("/a/b"));
    const std::string outside = dir.file("outside");
    fs::create_directories(outside);
    static std::string s_folder;
    static std::string s_outside;
    static int s_swaps;
    s_folder = local("/a/b");
    s_outside = outside + "/b";
    s_swaps = 0;
    g_rootedPathHooks.afterStep = [](const char* done) {
        if (s_swaps == 0 && std::string(done) == "a/b") {
            ++s_swaps;
            fs::rename(s_folder, s_outside);
            fs::create_directory_symlink(s_outside, s_folder);
        }
    };
    const int rc = download(serverEvent("/a/b/f.txt", v));
    g_rootedPathHooks = RootedPathHooks{};
    ASSERT_EQ(s_swaps, 1) << "the item's folder was never opened";
    EXPECT_LT(rc, 0);
    EXPECT_EQ(folderNames(s_outside), std::vector<std::string>{}) << "written through the link";
    expectNoPayloadLeft();

    fs::remove(s_folder);
    fs::rename(s_outside, s_folder);
    EXPECT_EQ(download(serverEvent("/a/b/f.txt", v)), 0);
    EXPECT_TRUE(ReadBytes(local("/a/b/f.txt")) == bytes);
    expectNoPayloadLeft();
}

// A file the daemon's user may not read, or not write, is a locked file (reported as such by
// the policy); nothing is asked for and the file stays as it is. Run as user 65534.
TEST_F(DownloadTest, LockedFilesAreNotTouched) {
    WriteBytes(share("notes.txt"), "server");
    startServer();
    const Version v = serverVersion("/notes.txt");
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(root.c_str(), 0777), 0);
    struct Case {
        mode_t mode;
        const char* what;
    } cases[] = {{0600, "not readable"}, {0644, "not writable"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(local("/notes.txt"), "root's own");
        ASSERT_EQ(::chmod(local("/notes.txt").c_str(), c.mode), 0);
        hold(serverEvent("/notes.txt", v));
        (void)newRequests();
        const int code = runUnprivileged([&] { return -w->DownloadRemote(); });
        EXPECT_EQ(code, -ERR_LOCKED_FILE);
        EXPECT_EQ(ReadBytes(local("/notes.txt")), "root's own");
        EXPECT_EQ(ModeOf(local("/notes.txt")), c.mode);
        EXPECT_TRUE(newRequests().empty());
    }
}

// The daemon's own placing shows the folder's watch only the finished file moved in at the
// item's name, never a write closed there (the detector takes that for the person's edit): the
// lock test before a download over an unmodified file opens it for reading only, and a copy of
// the content found elsewhere in the session folder is closed while it lies in the working
// folder.
TEST_F(DownloadTest, PlacingShowsNoWriteAtTheItemsName) {
    struct Case {
        const char* name;
        bool copy_here; // another synced file holds the content: copied from there
    };
    const Case cases[] = {{"downloaded over an unmodified file", false},
                          {"copied from another file here", true}};
    WriteBytes(share("notes.txt"), "the server's newer text\n");
    startServer();
    const Version v = serverVersion("/notes.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(local("/notes.txt"), "older\n");
        Version earlier = v;
        earlier.sync_id = v.sync_id - 1;
        earlier.max_id = v.sync_id - 1;
        earlier.hash = md4(local("/notes.txt"));
        recordSynced("/notes.txt", earlier);
        if (c.copy_here) {
            WriteBytes(local("/src/same.txt"), "the server's newer text\n");
            recordSynced("/src/same.txt", v);
        }
        (void)newRequests();
        testsupport::FolderWrites watch(root);
        ASSERT_TRUE(watch.watching());

        EXPECT_EQ(download(serverEvent("/notes.txt", v)), ERR_OK);
        EXPECT_EQ(ReadBytes(local("/notes.txt")), "the server's newer text\n");
        EXPECT_EQ(newRequests().empty(), c.copy_here) << "placed the way the case names";
        EXPECT_EQ(watch.take(), std::vector<std::string>{"moved in notes.txt"});
    }
}

// ---- The cheap ways: fake event, merge, local reuse ------------------------------------------

// The server describes exactly the recorded state over an untouched file: only the row takes
// the new sync ids, nothing is asked for and nothing is reported.
TEST_F(DownloadTest, FakeEventUpdatesTheRowOnly) {
    WriteBytes(share("notes.txt"), "same");
    startServer();
    WriteBytes(local("/notes.txt"), "same");
    SetTimes(local("/notes.txt"), 1600000000);
    Version v;
    v.sync_id = 3;
    v.max_id = 3;
    v.size = 4;
    v.mtime = 1600000000;
    hold(serverEvent("/notes.txt", v));
    v.hash = md4(local("/notes.txt"));
    recordSynced("/notes.txt", v);
    {
        DBFileInfo r = row("/notes.txt");
        const std::string sig = dir.file("stored.sig");
        WriteBytes(sig, rdiffSignature(local("/notes.txt")));
        r.signaturePath = ustring(sig);
        ASSERT_EQ(event_db->setEventInfo(r), 0);
    }
    const std::string stored = ReadBytes(row("/notes.txt").signaturePath.str());
    ASSERT_FALSE(stored.empty());
    Version newer = v;
    newer.sync_id = 9;
    newer.max_id = 9;
    (void)newRequests();

    EXPECT_EQ(download(serverEvent("/notes.txt", newer)), ERR_OK);
    EXPECT_EQ(row("/notes.txt").syncID, 9u);
    EXPECT_EQ(ReadBytes(row("/notes.txt").signaturePath.str()), stored); // the basis's stays
    EXPECT_EQ(row("/notes.txt").fileModTime, 1600000000u);
    EXPECT_EQ(w->notify_event_type, Worker::NOTIFY_NONE);
    EXPECT_TRUE(newRequests().empty());
}

// A server restarted without its saved state offers the content this client last synced again,
// under a new sync id, while the person has written more to the file: that version is the
// client's own (its size and checksum are the row's, whatever its id and time), so it is taken as
// synced and the newer bytes stay and go up over it, with no conflict copy. Another client's
// different content at a new id still meets the conflict rule: its bytes are placed and the
// person's are kept under a conflict name.
TEST_F(DownloadTest, OurOwnContentUnderANewSyncIdIsTakenAsSynced) {
    const std::string synced = "append 1\n";
    const std::string newer = "append 1\nappend 2\n";
    const std::string theirs = "another client's content\n";
    WriteBytes(share("own.txt"), synced);
    WriteBytes(share("other.txt"), theirs);
    SetTimes(share("own.txt"), 1700000500); // the server's time is not the row's
    startServer();
    struct Case {
        const char* path;
        const std::string& server;
        bool own;
    };
    const Case cases[] = {{"/own.txt", synced, true}, {"/other.txt", theirs, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Version now = serverVersion(c.path);
        ASSERT_GT(now.sync_id, 1u);
        // Synced at an earlier id with `synced`, then written to.
        WriteBytes(local(c.path), synced);
        SetTimes(local(c.path), 1700000000);
        Version earlier;
        earlier.sync_id = now.sync_id - 1;
        earlier.max_id = now.sync_id - 1;
        earlier.hash = md4(local(c.path));
        recordSynced(c.path, earlier);
        WriteBytes(local(c.path), newer);
        w->pushes_after_done.clear();

        EXPECT_EQ(download(serverEvent(c.path, now)), ERR_OK);
        const DBFileInfo r = row(c.path);
        EXPECT_EQ(r.syncID, now.sync_id);
        EXPECT_EQ(r.fileCheckSum.str(), now.hash);
        const std::string path = c.path;
        const std::string stem = path.substr(1, path.find('.') - 1) + "_";
        std::vector<std::string> copies;
        for (const std::string& name : folderNames(root)) {
            if (name.find("Conflict") != std::string::npos && name.rfind(stem, 0) == 0) {
                copies.push_back(name);
            }
        }
        if (c.own) {
            EXPECT_TRUE(ReadBytes(local(c.path)) == newer) << "the newer bytes stay";
            EXPECT_TRUE(copies.empty()) << copies.front();
            EXPECT_EQ(r.fileModTime, 1700000000u) << "the row's time, as synced";
            ASSERT_EQ(w->pushes_after_done.size(), 1u);
            EXPECT_EQ(w->pushes_after_done[0].path.str(), c.path);
            EXPECT_FALSE(w->pushes_after_done[0].removal) << "they go up";
        } else {
            EXPECT_TRUE(ReadBytes(local(c.path)) == theirs) << "the other client's bytes land";
            ASSERT_EQ(copies.size(), 1u);
            EXPECT_TRUE(ReadBytes(local("/" + copies[0])) == newer) << "the person's are kept";
        }
    }
}

// Our own upload taken by the server (its reply lost to a kill) whose file is missing here: the
// absence is judged as the start's rescan judges a recorded item missing. Seen going, or missing
// once the start's rescan has run, it is the person's removal, sent over the version just taken
// as synced. One the daemon did not see happen is fetched back where the start brings back what
// is missing ("sync_mode" 0), under the fetch-back mark, or while a fetch of it is not placed:
// the version is taken as synced, the fetch recorded (a kill leaves the next start fetching it
// again), and the forced download queued places the server's bytes. Without a row of its own the
// recorded folder gone above it is judged.
TEST_F(DownloadTest, OurUploadMissingHereIsRemovedOnlyWhereTheStartWouldRemoveIt) {
    enum class Start { kFetchesBack, kRemoves, kDone };
    struct Case {
        const char* name;
        Start start;
        bool seen;       // the detector noted its removal
        bool mark;       // the fetch-back mark is set
        bool fetch_open; // a judged fetch of it is not placed yet
        bool own_row;    // else only the folder above it is recorded
        bool fetched_back;
    };
    const Case cases[] = {
        {"a start that fetches back, unseen", Start::kFetchesBack, false, false, false, true, true},
        {"a start that fetches back, seen going", Start::kFetchesBack, true, false, false, true,
         false},
        {"a start that removes, unseen", Start::kRemoves, false, false, false, true, false},
        {"a start that removes, under the fetch-back mark", Start::kRemoves, false, true, false,
         true, true},
        {"after the start's rescan, unseen", Start::kDone, false, false, false, true, false},
        {"after the start's rescan, its fetch not placed", Start::kDone, false, false, true, true,
         true},
        {"its recorded folder gone, a start that fetches back", Start::kFetchesBack, false, false,
         false, false, true},
    };
    const auto pathOf = [](size_t i) {
        return "/d" + std::to_string(i) + "/f" + std::to_string(i) + ".txt";
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        WriteBytes(share(pathOf(i).substr(1)), "our upload " + std::to_string(i) + "\n");
    }
    startServer();
    // Mount points kept before: a start without merge may remove.
    ASSERT_EQ(event_db->setMountPoints({}), 0);
    ASSERT_EQ(event_db->recordFetches({}, {}, true), 0);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string path = pathOf(i);
        const std::string folder = path.substr(0, path.rfind('/'));
        const Version v = serverVersion(path);
        ASSERT_GT(v.sync_id, 1u);
        // Recorded at an earlier version before the start; the file (with its folder unless
        // only the folder is recorded) went while the daemon was down.
        DBFileInfo dir;
        dir.isExist = 1;
        dir.path = ustring(folder);
        dir.fileType = 1;
        dir.syncID = 1;
        dir.maxSyncID = 1;
        ASSERT_EQ(event_db->setEventInfo(dir), 0);
        if (c.own_row) {
            fs::create_directories(local(folder));
            Version earlier = v;
            earlier.sync_id = v.sync_id - 1;
            earlier.max_id = v.sync_id - 1;
            earlier.hash = "0123456789abcdef0123456789abcdef";
            recordSyncedAs(path, earlier, 3);
        }
        event_db->markWatched();
        ASSERT_EQ(noteUploadInFlight(path, v.size, v.hash, v.mtime), 0);
        if (c.seen) {
            ASSERT_EQ(event_db->noteRemovalsSeen({ustring(path)}, {}), 0);
        }
        if (c.mark) {
            ASSERT_NO_FATAL_FAILURE(markFetchBack());
        }
        if (c.fetch_open) {
            ASSERT_EQ(event_db->recordFetches({ustring(path)}, {}, false), 0);
        }
        SessionHealth::getInstance().Added(kSession);
        if (c.start != Start::kDone) {
            SessionHealth::getInstance().NoteRescanWanted(kSession, c.start == Start::kFetchesBack);
        }
        w->pushes_after_done.clear();

        EXPECT_EQ(download(serverEvent(path, v)), ERR_OK);
        EXPECT_FALSE(fs::exists(local(path))) << "nothing placed before the fetch";
        EXPECT_EQ(row(path).syncID, v.sync_id) << "taken as synced";
        const std::vector<std::string> asked = queuedAfterDone();
        std::set<std::string> whole;
        std::set<std::string> items;
        ASSERT_EQ(event_db->getFetchesPending(whole, items), 0);
        if (!c.fetched_back) {
            EXPECT_EQ(asked, std::vector<std::string>{path + " removal"});
            EXPECT_EQ(items.count(path), 0u);
        } else {
            EXPECT_EQ(asked, std::vector<std::string>{path + " fetch"});
            EXPECT_EQ(items.count(path), 1u) << "the fetch is recorded before it is queued";
            // The queued forced download places the server's bytes, and its entry goes.
            Version forced = v;
            forced.sync_id = kMaxSyncId;
            forced.max_id = kMaxSyncId;
            EXPECT_EQ(download(serverEvent(path, forced)), ERR_OK);
            EXPECT_EQ(ReadBytes(local(path)), "our upload " + std::to_string(i) + "\n");
            ASSERT_EQ(event_db->getFetchesPending(whole, items), 0);
            EXPECT_EQ(items.count(path), 0u);
        }
        if (c.mark) {
            ASSERT_EQ(event_db->recordFetches({}, {}, true), 0);
        }
        SessionHealth::getInstance().Removed(kSession);
    }
}

// The fetch back a download decided leaves with its event: once the event is done, the queue
// holds a forced download of the item (the server's version fetched whatever the pull did), and
// that one places the server's bytes.
TEST_F(DownloadTest, AFetchBackIsQueuedAsAForcedDownloadWhenItsEventIsDone) {
    const std::string bytes = "our upload, its reply lost\n";
    WriteBytes(share("d/f.txt"), bytes);
    startServer();
    const std::string path = "/d/f.txt";
    const Version v = serverVersion(path);
    ASSERT_GT(v.sync_id, 1u);
    DBFileInfo dir;
    dir.isExist = 1;
    dir.path = "/d";
    dir.fileType = 1;
    dir.syncID = dir.maxSyncID = 1;
    ASSERT_EQ(event_db->setEventInfo(dir), 0);
    fs::create_directories(local("/d"));
    Version earlier = v;
    earlier.sync_id = earlier.max_id = v.sync_id - 1;
    earlier.hash = "0123456789abcdef0123456789abcdef";
    recordSyncedAs(path, earlier, 3);
    event_db->markWatched();
    ASSERT_EQ(noteUploadInFlight(path, v.size, v.hash, v.mtime), 0);
    SessionHealth::getInstance().Added(kSession);
    SessionHealth::getInstance().NoteRescanWanted(kSession, true); // a start that fetches back

    mgr.PushServerEvent(serverEvent(path, v));
    w->context.clear(); // the version probe's
    ASSERT_EQ(w->GetEvent(), 0);
    EXPECT_EQ(download(w->currentEvent()), ERR_OK);
    ASSERT_EQ(w->HandleError(ERR_OK), Worker::ACTION_DONE);
    ASSERT_EQ(w->DoneEvent(), 0);
    ASSERT_EQ(w->GetEvent(), 0) << "nothing queued";
    const Event next = w->currentEvent();
    EXPECT_EQ(next.m_path.str(), path);
    EXPECT_TRUE(next.isServerEvent());
    EXPECT_EQ(next.m_sync_id, MAX_SYNC_ID) << "a forced download";
    EXPECT_EQ(download(next), ERR_OK);
    EXPECT_EQ(ReadBytes(local(path)), bytes);
    SessionHealth::getInstance().Removed(kSession);
}

// Equal content is no proof that a version is ours: another client may change the file and
// then write back the text we sent or synced. A version is taken as ours only when it directly
// follows the row's version on the server through uploads of ours alone (still in flight: their
// replies were lost); then the person's newer bytes stay and go up over it, and nothing is
// downloaded or reported. Otherwise the conflict rule keeps both: the server's bytes land and the person's
// go under a conflict name. A content match needs a checksum: a row and an event without one
// match nothing, and the version is asked for as any other client's.
TEST_F(DownloadTest, OurContentOnlyWhenNothingButOurUploadsLiesBetween) {
    const std::string synced = "synced text\n";
    const std::string mine = "the person's newer text, longer\n";
    enum class Outcome { kOurs, kConflict, kAskedFor };
    struct Case {
        const char* name;
        // The server's versions after the row's, oldest first: a text, or "ours:" and a text
        // for an upload of ours whose reply was lost (recorded in flight).
        std::vector<std::string> after;
        bool no_checksum; // the row and the event carry no checksum
        Outcome outcome;
    };
    const Case cases[] = {
        {"row content again, directly", {"synced text\n"}, false, Outcome::kOurs},
        {"our upload, directly", {"ours:our upload\n"}, false, Outcome::kOurs},
        {"two uploads of ours, the last", {"ours:our upload\n", "ours:our second upload\n"},
         false, Outcome::kOurs},
        {"row content after our upload and another client's change",
         {"ours:our upload\n", "their change\n", "synced text\n"}, false, Outcome::kConflict},
        {"row content right after our upload", {"ours:our upload\n", "synced text\n"}, false,
         Outcome::kConflict},
        {"our upload's content after another client's change",
         {"their change\n", "ours:our upload\n"}, false, Outcome::kConflict},
        {"row content again, without checksums", {"synced text\n"}, true, Outcome::kAskedFor},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        WriteBytes(share("f" + std::to_string(i) + ".txt"), synced);
        SetTimes(share("f" + std::to_string(i) + ".txt"), 1700000000);
    }
    startServer();
    uint32_t mtime = 1700000100;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string name = "f" + std::to_string(i) + ".txt";
        const std::string path = "/" + name;
        Version row_version = serverVersion(path);
        if (c.no_checksum) {
            row_version.hash.clear();
        }
        recordSyncedAs(path, row_version, synced.size());
        for (const std::string& entry : c.after) {
            const bool ours = entry.rfind("ours:", 0) == 0;
            const std::string text = ours ? entry.substr(5) : entry;
            WriteBytes(share(name), text);
            SetTimes(share(name), ++mtime);
            PObject reply;
            ASSERT_EQ(testsupport::AskStandIn(server->port(), login, kViewId, "reindex",
                                              PObject(), reply),
                      0);
            ASSERT_FALSE(reply.hasMember("error")) << reply.toString().c_str();
            if (ours) {
                ASSERT_EQ(noteUploadInFlight(path, text.size(), md4(share(name)), mtime), 0);
            }
        }
        Version now = serverVersion(path);
        ASSERT_GT(now.sync_id, row_version.sync_id);
        if (c.no_checksum) {
            now.hash.clear();
        }
        const std::string theirs = ReadBytes(share(name));
        WriteBytes(local(path), mine);
        w->pushes_after_done.clear();

        EXPECT_EQ(download(serverEvent(path, now)), ERR_OK);
        EXPECT_EQ(row(path).syncID, now.sync_id);
        // Only a version brought down (or confirmed) by the server is reported as its change.
        const bool downloaded = w->notify_event_type == Worker::NOTIFY_SERVER_MODIFY;
        std::vector<std::string> copies;
        for (const std::string& n : folderNames(root)) {
            if (n.find("Conflict") != std::string::npos &&
                n.rfind(name.substr(0, name.find('.')) + "_", 0) == 0) {
                copies.push_back(n);
            }
        }
        if (c.outcome == Outcome::kConflict) {
            EXPECT_TRUE(ReadBytes(local(path)) == theirs) << "the server's bytes land";
            ASSERT_EQ(copies.size(), 1u);
            EXPECT_TRUE(ReadBytes(local("/" + copies[0])) == mine) << "the person's are kept";
            EXPECT_TRUE(w->pushes_after_done.empty());
            continue;
        }
        EXPECT_TRUE(ReadBytes(local(path)) == mine) << "the newer bytes stay";
        EXPECT_TRUE(copies.empty()) << copies.front();
        EXPECT_EQ(downloaded, c.outcome == Outcome::kAskedFor);
        if (c.outcome == Outcome::kOurs) {
            ASSERT_EQ(w->pushes_after_done.size(), 1u);
            EXPECT_FALSE(w->pushes_after_done[0].removal) << "they go up";
        }
    }
}

// A server that answers every other request but drops the connection at the list of versions
// (here every list_version reply is cut): our upload in flight, directly after the row's
// version, would be ours, but that cannot be known. The first tries fail for the connection
// (the policy waits its growing pause), nothing placed and nothing set aside; the
// kOpenQuestionAfter-th in a row leaves the question open, which is not ours: the conflict rule
// keeps both, the server's bytes at the path and the person's beside them. A failure for the
// connection elsewhere (the server away, not refusing the one question) starts the count again.
TEST_F(DownloadTest, VersionsTheConnectionDropsAreAnOpenQuestionAndNotOurs) {
    const std::string synced = "synced text\n";
    const std::string ours = "our upload, its reply lost\n";
    const std::string mine = "the person's newer text, longer\n";
    const struct {
        const char* name;
        // Per try: true when a failure of the connection elsewhere follows the cut (as the
        // policy hears of it).
        std::vector<bool> elsewhere_after;
    } cases[] = {
        {"cut every time", {false, false, false}},
        {"the connection failing elsewhere between", {false, true, false, false, false}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        WriteBytes(share("f" + std::to_string(i) + ".txt"), synced);
        SetTimes(share("f" + std::to_string(i) + ".txt"), 1700000000);
    }
    startServer();
    std::vector<Version> rows;
    std::vector<Version> nows;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string name = "f" + std::to_string(i) + ".txt";
        const std::string path = "/" + name;
        const Version row_version = serverVersion(path);
        recordSyncedAs(path, row_version, synced.size());
        rows.push_back(row_version);
        WriteBytes(share(name), ours);
        SetTimes(share(name), 1700000100);
        PObject reply;
        ASSERT_EQ(
            testsupport::AskStandIn(server->port(), login, kViewId, "reindex", PObject(), reply),
            0);
        ASSERT_EQ(noteUploadInFlight(path, ours.size(), md4(share(name)), 1700000100), 0);
        nows.push_back(serverVersion(path));
        ASSERT_GT(nows.back().sync_id, row_version.sync_id);
    }
    startServer({"--cut", "list_version:0"}); // the same share: the same sync ids
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string name = "f" + std::to_string(i) + ".txt";
        const std::string path = "/" + name;
        WriteBytes(local(path), mine);
        const auto copies = [&] {
            std::vector<std::string> out;
            for (const std::string& n : folderNames(root)) {
                if (n.find("Conflict") != std::string::npos &&
                    n.rfind("f" + std::to_string(i) + "_", 0) == 0) {
                    out.push_back(n);
                }
            }
            return out;
        };
        for (size_t t = 0; t < c.elsewhere_after.size(); ++t) {
            SCOPED_TRACE(testing::Message() << "try " << t + 1);
            const bool last = t + 1 == c.elsewhere_after.size();
            const int rc = download(serverEvent(path, nows[i]));
            if (last) {
                ASSERT_EQ(rc, ERR_OK);
                break;
            }
            ASSERT_TRUE(FailedForTheConnection(rc)) << GetErrorString(rc);
            EXPECT_EQ(w->HandleError(rc), Worker::ACTION_RETRY);
            if (c.elsewhere_after[t]) {
                EXPECT_EQ(w->HandleError(ERR_IO), Worker::ACTION_RETRY);
            }
            EXPECT_TRUE(ReadBytes(local(path)) == mine) << "nothing placed yet";
            EXPECT_TRUE(copies().empty());
            EXPECT_EQ(row(path).syncID, rows[i].sync_id);
        }
        EXPECT_EQ(row(path).syncID, nows[i].sync_id);
        EXPECT_TRUE(ReadBytes(local(path)) == ours) << "the server's bytes land";
        const std::vector<std::string> kept = copies();
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_TRUE(ReadBytes(local("/" + kept[0])) == mine) << "the person's are kept";
    }
}

// A list of versions that is answered starts the count of cuts again: cut twice, then answered
// (a refusal; the transfer after it refused too), the next cut is the first of a new count, so
// the question is asked again instead of being left open.
TEST_F(DownloadTest, AnAnsweredListOfVersionsStartsTheCountOfCutsAgain) {
    const std::string synced = "synced text\n";
    const std::string ours = "our upload, its reply lost\n";
    const std::string mine = "the person's newer text, longer\n";
    WriteBytes(share("f.txt"), synced);
    SetTimes(share("f.txt"), 1700000000);
    startServer();
    const Version row_version = serverVersion("/f.txt");
    recordSyncedAs("/f.txt", row_version, synced.size());
    WriteBytes(share("f.txt"), ours);
    SetTimes(share("f.txt"), 1700000100);
    PObject reply;
    ASSERT_EQ(testsupport::AskStandIn(server->port(), login, kViewId, "reindex", PObject(), reply),
              0);
    ASSERT_EQ(noteUploadInFlight("/f.txt", ours.size(), md4(share("f.txt")), 1700000100), 0);
    const Version now = serverVersion("/f.txt");
    WriteBytes(local("/f.txt"), mine);

    // The worker lives on through the stand-in's restarts (the same share, the same ids), as
    // its counts do.
    const auto restart = [&](const std::vector<std::string>& options) {
        std::unique_ptr<Worker> kept = std::move(w);
        startServer(options);
        w = std::move(kept);
    };
    const struct {
        const char* name;
        std::vector<std::string> options;
    } tries[] = {
        {"cut 1", {"--cut", "list_version:0"}},
        {"cut 2", {"--cut", "list_version:0"}},
        // Answered with a refusal (nothing proven ours), then the transfer refused too.
        {"answered, the transfer refused",
         {"--fail", "list_version:0x7000", "--fail", "resume_download:0x7000"}},
        {"cut 1 of a new count", {"--cut", "list_version:0"}},
        {"cut 2 of a new count", {"--cut", "list_version:0"}},
    };
    for (const auto& t : tries) {
        SCOPED_TRACE(t.name);
        restart(t.options);
        const int rc = download(serverEvent("/f.txt", now));
        if (t.options[0] == "--cut") {
            EXPECT_TRUE(FailedForTheConnection(rc)) << GetErrorString(rc);
        } else {
            EXPECT_EQ(rc, worker_codes::ProtoResp2ErrorCode(0x7000));
        }
        (void)w->HandleError(rc);
        EXPECT_TRUE(ReadBytes(local("/f.txt")) == mine) << "nothing placed yet";
        EXPECT_EQ(row("/f.txt").syncID, row_version.sync_id);
    }
}

// The server's version list is what proves a version ours; whatever it does not prove is not
// ours: a list refused with an error, a list without the event's version, and the event's version
// listed with other content than the event names. Then nothing of ours goes up over the version
// as if synced: the conflict rule keeps both, the person's newer bytes under a conflict name.
TEST_F(DownloadTest, AVersionTheListDoesNotProveIsNotOurs) {
    const std::string synced = "synced text\n";
    const std::string mine = "the person's newer text, longer\n";
    enum class Claim { kTheNewVersion, kAnUnlistedVersion, kTheNewVersionWithTheRowsContent };
    struct Case {
        const char* name;
        std::vector<std::string> options; // the stand-in's
        std::string server_text;          // written on the share after the row's version
        Claim claim;
    };
    const Case cases[] = {
        {"an error reply",
         {"--fail", "list_version:0x7000"},
         "synced text\n",
         Claim::kTheNewVersion},
        {"a list without the event's version", {}, "", Claim::kAnUnlistedVersion},
        {"the event's version listed with other content",
         {},
         "their change\n",
         Claim::kTheNewVersionWithTheRowsContent},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        WriteBytes(share("v" + std::to_string(i) + ".txt"), synced);
        SetTimes(share("v" + std::to_string(i) + ".txt"), 1700000000);
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        startServer(c.options);
        const std::string name = "v" + std::to_string(i) + ".txt";
        const std::string path = "/" + name;
        const Version row_version = serverVersion(path);
        ASSERT_GT(row_version.sync_id, 0u);
        recordSyncedAs(path, row_version, synced.size());
        Version claimed = row_version;
        if (!c.server_text.empty()) {
            WriteBytes(share(name), c.server_text);
            SetTimes(share(name), 1700000100);
            PObject reply;
            ASSERT_EQ(testsupport::AskStandIn(server->port(), login, kViewId, "reindex", PObject(),
                                              reply),
                      0);
            ASSERT_FALSE(reply.hasMember("error")) << reply.toString().c_str();
            const Version now = serverVersion(path);
            ASSERT_GT(now.sync_id, row_version.sync_id);
            claimed = now;
        }
        switch (c.claim) {
        case Claim::kTheNewVersion:
            break;
        case Claim::kAnUnlistedVersion:
            claimed.sync_id = claimed.max_id = row_version.sync_id + 50;
            break;
        case Claim::kTheNewVersionWithTheRowsContent:
            claimed.size = row_version.size;
            claimed.hash = row_version.hash;
            break;
        }
        ASSERT_EQ(claimed.hash, row_version.hash) << "the event names the row's content";
        WriteBytes(local(path), mine);
        w->pushes_after_done.clear();

        (void)download(serverEvent(path, claimed)); // refused or met by the conflict rule
        EXPECT_TRUE(w->pushes_after_done.empty()) << "nothing goes up over it as synced";
        std::vector<std::string> kept;
        for (const std::string& n : folderNames(root)) {
            if (n.rfind("v" + std::to_string(i), 0) == 0 && ReadBytes(local("/" + n)) == mine) {
                kept.push_back(n);
            }
        }
        ASSERT_EQ(kept.size(), 1u) << "the person's bytes are kept";
        EXPECT_NE(kept[0], name) << "met by the conflict rule: kept under a conflict name";
    }
}

// A folder recorded here and gone, pulled at a version at or below the recorded one: the
// person removed it after that version, so it is not made again and its removal is queued.
// Not while the records may not describe what stands here: missing items being fetched back,
// or a mount note at or above the folder ("/" for another folder in the session folder's
// place); then the folder is made again and nothing is removed.
TEST_F(DownloadTest, AFolderGoneHereIsNotMadeAgainUnlessItsAbsenceIsBeingJudged) {
    fs::create_directories(share("p/d"));
    fs::create_directories(share("px/d"));
    startServer();
    fs::create_directories(local("/p"));
    fs::create_directories(local("/px"));
    using State = FileEventDB::MountState;
    struct Case {
        const char* name;
        const char* path;
        bool fetch_back;
        const char* note; // a mount note's folder, or null
        State state;
        bool made;
        int start = 0; // a start's pull before its rescan: 1 fetches back, 2 removes
    };
    const Case cases[] = {
        {"nothing pending", "/p/d", false, nullptr, State::kMounted, false},
        {"missing items fetched back", "/p/d", true, nullptr, State::kMounted, true},
        {"another folder in the session folder's place", "/p/d", false, "/", State::kMounted,
         true},
        {"a revealed folder above", "/p/d", false, "/p", State::kMounted, true},
        {"a held folder above", "/p/d", false, "/p", State::kHeld, true},
        {"the folder itself unmounted", "/p/d", false, "/p/d", State::kUnmounted, true},
        {"a note on a folder whose name begins alike", "/px/d", false, "/p", State::kMounted,
         false},
        {"gone unseen, a start that fetches back", "/p/d", false, nullptr, State::kMounted, true,
         1},
        {"gone unseen, a start that removes", "/p/d", false, nullptr, State::kMounted, false, 2},
    };
    // Mount points kept before: a start without merge may remove.
    ASSERT_EQ(event_db->setMountPoints({}), 0);
    ASSERT_EQ(event_db->recordFetches({}, {}, true), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Version v = serverVersion(c.path);
        ASSERT_NE(v.sync_id, 0u);
        fs::remove_all(local(c.path));
        DBFileInfo r;
        r.isExist = 1;
        r.path = ustring(c.path);
        r.fileType = 1;
        r.syncID = v.sync_id;
        r.maxSyncID = v.sync_id;
        ASSERT_EQ(event_db->setEventInfo(r), 0);
        if (c.fetch_back) {
            ASSERT_NO_FATAL_FAILURE(markFetchBack());
        }
        if (c.note != nullptr) {
            ASSERT_EQ(event_db->noteMountChange(ustring(c.note), c.state), 0);
        }
        SessionHealth::getInstance().Added(kSession);
        if (c.start != 0) {
            SessionHealth::getInstance().NoteRescanWanted(kSession, c.start == 1);
        }
        w->pushes_after_done.clear();

        EXPECT_EQ(download(serverEvent(c.path, v, true)), ERR_OK);
        if (c.made) {
            EXPECT_TRUE(fs::is_directory(local(c.path))) << "made again";
            EXPECT_TRUE(w->pushes_after_done.empty());
        } else {
            EXPECT_FALSE(fs::exists(local(c.path))) << "not made again";
            ASSERT_EQ(w->pushes_after_done.size(), 1u);
            EXPECT_EQ(w->pushes_after_done[0].path.str(), c.path);
            EXPECT_TRUE(w->pushes_after_done[0].is_dir);
            EXPECT_TRUE(w->pushes_after_done[0].removal) << "its removal is queued";
        }
        ASSERT_EQ(event_db->recordFetches({}, {}, true), 0);
        if (c.note != nullptr) {
            ASSERT_EQ(event_db->forgetMountChange(ustring(c.note), c.state), 0);
        }
        SessionHealth::getInstance().Removed(kSession);
    }
}

// A file recorded at the version pulled and gone from the disk: once the start's rescan has
// run (or seen going) the person removed it, and its removal is queued; at a start's pull
// before that rescan it is judged as the rescan will judge it: fetched back where the start
// brings back what is missing (the fetch recorded, a forced download queued), removed where it
// removes.
TEST_F(DownloadTest, AFileGoneHereAtThePulledVersionIsJudgedAsTheStartJudgesIt) {
    WriteBytes(share("f.txt"), "synced\n");
    startServer();
    ASSERT_EQ(event_db->setMountPoints({}), 0);
    ASSERT_EQ(event_db->recordFetches({}, {}, true), 0);
    const Version v = serverVersion("/f.txt");
    struct Case {
        const char* name;
        int start; // 0: the start's rescan ran; 1: a start that fetches back; 2: one that removes
        bool seen;
        const char* pushed;
    };
    const Case cases[] = {
        {"after the start's rescan", 0, false, "/f.txt removal"},
        {"a start that fetches back", 1, false, "/f.txt fetch"},
        {"a start that fetches back, seen going", 1, true, "/f.txt removal"},
        {"a start that removes", 2, false, "/f.txt removal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(local("/f.txt"));
        recordSyncedAs("/f.txt", v, 7);
        event_db->markWatched();
        if (c.seen) {
            ASSERT_EQ(event_db->noteRemovalsSeen({ustring("/f.txt")}, {}), 0);
        }
        SessionHealth::getInstance().Added(kSession);
        if (c.start != 0) {
            SessionHealth::getInstance().NoteRescanWanted(kSession, c.start == 1);
        }
        w->pushes_after_done.clear();

        EXPECT_EQ(download(serverEvent("/f.txt", v)), ERR_OK);
        EXPECT_FALSE(fs::exists(local("/f.txt")));
        EXPECT_EQ(queuedAfterDone(), std::vector<std::string>{c.pushed});
        std::set<std::string> whole;
        std::set<std::string> items;
        ASSERT_EQ(event_db->getFetchesPending(whole, items), 0);
        EXPECT_EQ(items.count("/f.txt"), std::string(c.pushed) == "/f.txt fetch" ? 1u : 0u);
        SessionHealth::getInstance().Removed(kSession);
        (void)event_db->rmEventInfo("/f.txt");
    }
}

// A pulled record older than the row at its path and of the other kind (a history pulled again:
// the file kk before it became a folder, the folder ff before it became a file), with nothing at
// the path: the recorded item is judged by its own record and kind. Not the person's absence
// (a folder made again or another one in its place, a start that fetches back) it is fetched
// back as recorded, a folder with what it held; seen going, its removal is queued. The record
// itself never makes an item of its kind there, and no row goes.
TEST_F(DownloadTest, AnOlderRecordOfTheOtherKindLeavesTheRecordedItemToItsOwnJudgement) {
    startServer();
    ASSERT_EQ(event_db->setMountPoints({}), 0);
    ASSERT_EQ(event_db->recordFetches({}, {}, true), 0);
    struct Case {
        const char* name;
        bool recorded_dir; // the row's kind; the pulled record is of the other kind
        bool fetch_back;   // the fetch-back mark, as a folder made again leaves it
        int start;         // 0: the start's rescan ran; 1: a start that fetches back
        bool seen;
        std::vector<std::string> pushed;
    };
    const Case cases[] = {
        {"a folder made again, a folder recorded", true, true, 0, false,
         {"/kk fetch", "/kk/in.txt fetch"}},
        {"a folder made again, a file recorded", false, true, 0, false, {"/kk fetch"}},
        {"a start that fetches back", true, false, 1, false, {"/kk fetch", "/kk/in.txt fetch"}},
        {"seen going under the watch, a folder recorded", true, false, 0, true, {"/kk removal"}},
        {"seen going under the watch, a file recorded", false, false, 0, true, {"/kk removal"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DBFileInfo r;
        r.isExist = 1;
        r.path = ustring("/kk");
        r.fileType = c.recorded_dir ? 1 : 0;
        r.syncID = 40;
        r.maxSyncID = 40;
        ASSERT_EQ(event_db->setEventInfo(r), 0);
        if (c.recorded_dir) {
            r.path = ustring("/kk/in.txt");
            r.fileType = 0;
            ASSERT_EQ(event_db->setEventInfo(r), 0);
        }
        event_db->markWatched();
        if (c.fetch_back) {
            ASSERT_NO_FATAL_FAILURE(markFetchBack());
        }
        if (c.seen) {
            ASSERT_EQ(event_db->noteRemovalsSeen({ustring("/kk")}, {}), 0);
        }
        SessionHealth::getInstance().Added(kSession);
        if (c.start != 0) {
            SessionHealth::getInstance().NoteRescanWanted(kSession, c.start == 1);
        }
        w->pushes_after_done.clear();

        Version older;
        older.sync_id = 30;
        older.max_id = 30;
        EXPECT_EQ(download(serverEvent("/kk", older, !c.recorded_dir)), ERR_OK);
        EXPECT_FALSE(fs::exists(local("/kk"))) << "the older record made an item";
        EXPECT_EQ(queuedAfterDone(), c.pushed);
        for (const Worker::PushAfterDone& p : w->pushes_after_done) {
            if (p.path.str() == "/kk") {
                EXPECT_EQ(p.is_dir, c.recorded_dir) << "not the recorded kind";
            }
        }
        DBFileInfo row;
        ASSERT_EQ(event_db->getEventInfo("/kk", row), 1) << "the recorded item's row went";
        EXPECT_EQ(row.fileType, c.recorded_dir ? 1 : 0);
        SessionHealth::getInstance().Removed(kSession);
        ASSERT_EQ(event_db->recordFetches({}, {}, true), 0);
        ASSERT_EQ(event_db->forgetRemovalsSeen({"/kk"}), 0);
        ASSERT_GE(event_db->rmEventInfo("/kk"), 0);
    }
}

// The local file already has the server's content: only the execute bits follow the event
// (read and write bits stay the user's), no bytes are transferred, the row takes the new
// version with the signature of the file.
TEST_F(DownloadTest, MergeChangesOnlyTheExecuteBits) {
    WriteBytes(share("tool.sh"), "#!/bin/sh\necho hi\n");
    startServer();
    struct Case {
        mode_t before;
        uint32_t exec;
        mode_t after;
    } cases[] = {{0644, 1, 0755}, {0600, 1, 0700}, {0700, 0, 0600}, {0755, 0, 0644}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        WriteBytes(local("/tool.sh"), "#!/bin/sh\necho hi\n");
        ASSERT_EQ(::chmod(local("/tool.sh").c_str(), c.before), 0);
        Version v;
        v.sync_id = 4;
        v.max_id = 4;
        v.size = 18;
        v.mtime = static_cast<uint32_t>(mtimeOf(local("/tool.sh")));
        hold(serverEvent("/tool.sh", v));
        v.hash = md4(local("/tool.sh"));
        Event e = serverEvent("/tool.sh", v);
        e.m_exec_bit = c.exec;
        (void)newRequests();

        EXPECT_EQ(download(e), ERR_OK);
        EXPECT_EQ(ModeOf(local("/tool.sh")), c.after);
        const DBFileInfo r = row("/tool.sh");
        EXPECT_EQ(r.syncID, 4u);
        EXPECT_EQ(r.execBit, c.exec);
        EXPECT_EQ(ReadBytes(r.signaturePath.str()), rdiffSignature(local("/tool.sh")));
        EXPECT_TRUE(newRequests().empty());
        ASSERT_EQ(event_db->rmEventInfo("/tool.sh"), 0);
    }
}

// An event time of 0 keeps the local time in a merge; any other time is set on the file.
TEST_F(DownloadTest, MergeTime) {
    startServer();
    struct Case {
        uint32_t event_time;
        time_t expected;
    } cases[] = {{0, 1500000000}, {1700000000, 1700000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event_time);
        WriteBytes(local("/a.txt"), "abc");
        SetTimes(local("/a.txt"), 1500000000);
        Version v;
        v.sync_id = 2;
        v.max_id = 2;
        v.size = 3;
        v.mtime = c.event_time;
        hold(serverEvent("/a.txt", v));
        v.hash = md4(local("/a.txt"));
        hold(serverEvent("/a.txt", v));
        EXPECT_EQ(w->MergeEvent(), 0);
        EXPECT_EQ(mtimeOf(local("/a.txt")), c.expected);
        EXPECT_EQ(row("/a.txt").fileModTime, static_cast<uint32_t>(c.expected));
        ASSERT_EQ(event_db->rmEventInfo("/a.txt"), 0);
    }
}

// A file a server removal put in the recycle folder comes back by a move (same inode) when the
// same content arrives, and its recycle record goes; nothing is downloaded.
TEST_F(DownloadTest, RecycledFileComesBackByAMove) {
    startServer();
    fs::create_directories(recycle());
    const std::string bytes = content(50000, 8);
    WriteBytes(recycle() + "/Ab3dE6gH", bytes);
    Version v;
    v.sync_id = 7;
    v.max_id = 7;
    v.size = bytes.size();
    v.mtime = 1650000000;
    hold(serverEvent("/back.bin", v));
    v.hash = md4(recycle() + "/Ab3dE6gH");
    ASSERT_EQ(event_db->addFileToRecycleBin("/Ab3dE6gH", bytes.size(), ustring(v.hash), ""), 0);
    const ino_t inode = inodeOf(recycle() + "/Ab3dE6gH");
    (void)newRequests();

    EXPECT_EQ(download(serverEvent("/back.bin", v)), ERR_OK);
    EXPECT_TRUE(ReadBytes(local("/back.bin")) == bytes);
    EXPECT_EQ(inodeOf(local("/back.bin")), inode);
    EXPECT_EQ(mtimeOf(local("/back.bin")), 1650000000);
    EXPECT_TRUE(folderNames(recycle()).empty());
    ustring found;
    EXPECT_EQ(event_db->getFilePathByHashFromRecycle(ustring(v.hash), "", found), 0);
    EXPECT_EQ(row("/back.bin").syncID, 7u);
    EXPECT_EQ(w->notify_event_type, Worker::NOTIFY_SERVER_MODIFY);
    EXPECT_TRUE(newRequests().empty());
}

// A second copy of the content elsewhere in the session folder is copied (new file, new mode
// from the umask), the source stays; an edited candidate is refused by its hash and the
// download follows.
TEST_F(DownloadTest, CopyFromTheSessionFolderAndAnEditedCandidate) {
    const std::string bytes = content(40000, 9);
    WriteBytes(share("copy.bin"), bytes);
    startServer();
    const Version v = serverVersion("/copy.bin");
    WriteBytes(local("/src/orig.bin"), bytes);
    ASSERT_EQ(::chmod(local("/src/orig.bin").c_str(), 0600), 0);
    hold(serverEvent("/src/orig.bin", v));
    recordSynced("/src/orig.bin", v);
    const ino_t source = inodeOf(local("/src/orig.bin"));
    (void)newRequests();

    const mode_t old_mask = ::umask(022);
    EXPECT_EQ(download(serverEvent("/copy.bin", v)), ERR_OK);
    ::umask(old_mask);
    EXPECT_TRUE(ReadBytes(local("/copy.bin")) == bytes);
    EXPECT_TRUE(ReadBytes(local("/src/orig.bin")) == bytes);
    EXPECT_EQ(inodeOf(local("/src/orig.bin")), source);
    EXPECT_NE(inodeOf(local("/copy.bin")), source);
    EXPECT_EQ(ModeOf(local("/copy.bin")), 0644u);
    EXPECT_TRUE(newRequests().empty());
    expectNoPayloadLeft();

    // The candidate edited since it was recorded (same size): refused, then downloaded.
    fs::remove(local("/copy.bin"));
    (void)event_db->rmEventInfo("/copy.bin");
    WriteBytes(local("/src/orig.bin"), edited(bytes));
    hold(serverEvent("/copy.bin", v));
    EXPECT_EQ(w->PrepareFileFromLocal(), -1);
    EXPECT_FALSE(fs::exists(local("/copy.bin")));
    EXPECT_EQ(download(serverEvent("/copy.bin", v)), ERR_OK);
    expectSameAsShare("copy.bin");
    EXPECT_TRUE(ReadBytes(local("/src/orig.bin")) == edited(bytes));
    EXPECT_EQ(newRequests(2), (std::vector<std::string>{"resume_get_token", "resume_download"}));
    expectNoPayloadLeft();
}

// What the copies' fsync hook does once: the person's write at the path being placed.
std::function<void()> g_atCopySync;
int personWritesAtCopySync(int fd) {
    char link[64];
    char name[4096];
    std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, name, sizeof(name) - 1);
    if (n > 0 &&
        IsPartFileName(fs::path(std::string(name, static_cast<size_t>(n))).filename().string())) {
        if (auto act = std::exchange(g_atCopySync, nullptr)) {
            act();
        }
    }
    return fileOpRealSyscalls().fsync(fd);
}

// Reuse into a folder on another file system (a tmpfs mounted below the session folder) copies
// the content there, which takes a while: the person's edit of the unchanged recorded file made
// meanwhile is never replaced. The reuse gives up (the download's placing settles it).
TEST_F(DownloadTest, ReuseIntoAnotherFileSystemKeepsAnEditMadeDuringTheCopy) {
    fs::create_directories(local("/mnt"));
    if (::geteuid() != 0 ||
        ::mount("tmpfs", local("/mnt").c_str(), "tmpfs", 0, "size=8m,mode=0755") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here";
    }
    struct Undo {
        std::string at;
        ~Undo() {
            g_fileOpSyscalls = fileOpRealSyscalls();
            g_atCopySync = nullptr;
            (void)::umount2(at.c_str(), MNT_DETACH);
        }
    } undo{local("/mnt")};
    const std::string bytes = content(40000, 11);
    WriteBytes(share("copy.bin"), bytes);
    startServer();
    const Version v = serverVersion("/copy.bin");
    WriteBytes(local("/src/orig.bin"), bytes);
    hold(serverEvent("/src/orig.bin", v));
    recordSynced("/src/orig.bin", v);
    // The recorded, unchanged file at the target: the reuse replaces it.
    WriteBytes(local("/mnt/doc.bin"), "recorded");
    Version recorded;
    recorded.sync_id = 1;
    recorded.max_id = 1;
    recorded.hash = md4(local("/mnt/doc.bin"));
    recordSynced("/mnt/doc.bin", recorded);

    g_atCopySync = [&] {
        WriteBytes(local("/mnt/doc.bin"), "the person's edit");
        SetTimes(local("/mnt/doc.bin"), 1700000009);
    };
    g_fileOpSyscalls.fsync = personWritesAtCopySync;
    hold(serverEvent("/mnt/doc.bin", v));
    EXPECT_EQ(w->PrepareFileFromLocal(), -1);
    EXPECT_FALSE(static_cast<bool>(g_atCopySync)) << "no copy was made";
    EXPECT_TRUE(ReadBytes(local("/mnt/doc.bin")) == "the person's edit")
        << "the edit was replaced";
    for (const auto& entry : fs::directory_iterator(local("/mnt"))) {
        EXPECT_FALSE(IsPartFileName(entry.path().filename().string())) << entry.path();
    }
    EXPECT_TRUE(ReadBytes(local("/src/orig.bin")) == bytes);
}

// The readers of merge and reuse stop on the worker's abort flag: nothing is placed, the
// source stays and no staged copy is left.
TEST_F(DownloadTest, AbortStopsMergeAndReuse) {
    startServer();
    const std::string bytes = content(30000, 10);
    WriteBytes(local("/src.bin"), bytes);
    Version v;
    v.sync_id = 5;
    v.max_id = 5;
    v.size = bytes.size();
    hold(serverEvent("/src.bin", v));
    v.hash = md4(local("/src.bin"));
    recordSynced("/src.bin", v);

    hold(serverEvent("/dst.bin", v));
    ASSERT_EQ(w->SetAbort(true), 0);
    EXPECT_EQ(w->PrepareFileFromLocal(), -1);
    EXPECT_FALSE(fs::exists(local("/dst.bin")));
    EXPECT_TRUE(ReadBytes(local("/src.bin")) == bytes);
    expectNoPayloadLeft();

    Version newer = v;
    newer.sync_id = 6;
    hold(serverEvent("/src.bin", newer));
    EXPECT_EQ(w->MergeEvent(), -1);
    EXPECT_EQ(row("/src.bin").syncID, 5u);
    ASSERT_EQ(w->SetAbort(false), 0);
}


// ---- A folder gone here -------------------------------------------------------------------------

// The one removal a download asked for once its event is done (queued then), noted durably.
void expectRemovalAsked(Worker& w, FileEventDB& db, const std::string& path, bool is_dir) {
    std::vector<std::string> asked;
    for (const Worker::PushAfterDone& p : w.pushes_after_done) {
        asked.push_back(p.path.str() + (p.is_dir ? " dir" : "") + (p.removal ? " removal" : ""));
    }
    EXPECT_EQ(asked, std::vector<std::string>{path + (is_dir ? " dir" : "") + " removal"});
    std::set<std::string> seen;
    ASSERT_EQ(db.getRemovalsSeen(seen), 0);
    EXPECT_EQ(seen.count(path), 1u) << path << ": its removal is not noted";
}

// A recorded folder gone here (moved away or removed by the person) whose pulled version is no
// newer than what the daemon saw there, by its own row or by a row written below it since (our
// own upload's, which made it on the server): it is not made again and its removal goes to the
// server. A newer version is another client's change and makes it here.
TEST_F(DownloadTest, AFolderGoneHereComesBackOnlyForANewerVersion) {
    struct Case {
        const char* path;
        uint64_t recorded;       // the folder's own row (sync id = max id); 0: none
        uint64_t recorded_below; // a file's row below it; 0: none
        uint64_t pulled;
        bool made;
    };
    const Case cases[] = {
        {"/same", 10, 0, 10, false},
        {"/older", 10, 0, 7, false},
        {"/below", 0, 12, 11, false},
        {"/newer", 10, 0, 11, true},
    };
    for (const Case& c : cases) {
        fs::create_directories(share(c.path + 1));
    }
    startServer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string path = c.path;
        if (c.recorded != 0) {
            DBFileInfo r;
            r.path = ustring(path);
            r.fileType = 1;
            r.syncID = c.recorded;
            r.maxSyncID = c.recorded;
            ASSERT_EQ(event_db->setEventInfo(r), 0);
        }
        if (c.recorded_below != 0) {
            Version v;
            v.sync_id = c.recorded_below;
            v.max_id = c.recorded_below;
            recordSyncedAs(path + "/f.txt", v, 3);
        }
        Version pulled;
        pulled.sync_id = c.pulled;
        pulled.max_id = c.pulled;
        w->pushes_after_done.clear();

        EXPECT_EQ(download(serverEvent(path, pulled, true)), ERR_OK);
        EXPECT_EQ(fs::is_directory(local(path)), c.made);
        if (c.made) {
            EXPECT_TRUE(w->pushes_after_done.empty());
            continue;
        }
        expectRemovalAsked(*w, *event_db, path, true);
        EXPECT_EQ(row(path).fileType, 1u) << "its row stays for the removal";
        if (c.recorded_below != 0) {
            EXPECT_EQ(row(path).syncID, c.pulled) << "the removal names the version pulled";
            EXPECT_EQ(row(path).maxSyncID, c.recorded_below);
        }
    }
}

// Another client's new folder is made here, also while an upload of ours is in flight beside
// it. Only an upload in flight below it by whole components says the server made it for us (the
// reply lost to a kill): then, gone here (removed while the daemon was down), it is taken as
// synced, not made again, and its removal goes to the server.
TEST_F(DownloadTest, ANewFolderIsOursOnlyForAnUploadInFlightBelowIt) {
    struct Case {
        const char* flight; // the upload in flight
        bool made;
    };
    const Case cases[] = {
        {"/a/x", false},
        {"/a/sub/y", false},
        {"/ab", true},
        {"/ab/x", true},
        {"/b", true},
        {"/a", true}, // the path itself as a file: the folder is another client's
    };
    fs::create_directories(share("a"));
    startServer();
    Version v;
    v.sync_id = 20;
    v.max_id = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flight);
        ASSERT_EQ(event_db->rmEventInfo(ustring("/a")), 0);
        ASSERT_EQ(event_db->dropUploadsInFlight(ustring("/")), 0);
        fs::remove_all(local("/a"));
        ASSERT_EQ(noteUploadInFlight(c.flight, 3, "0123456789abcdef0123456789abcdef", 1700000000), 0);
        w->pushes_after_done.clear();

        EXPECT_EQ(download(serverEvent("/a", v, true)), ERR_OK);
        EXPECT_EQ(fs::is_directory(local("/a")), c.made);
        if (c.made) {
            EXPECT_TRUE(w->pushes_after_done.empty());
        } else {
            EXPECT_EQ(row("/a").syncID, v.sync_id) << "taken as synced";
            expectRemovalAsked(*w, *event_db, "/a", true);
        }
    }
}

// Our own upload taken as synced (its reply lost to a kill) while the recorded folder above it
// is gone here (the person removed it while the daemon was down): the file's removal is asked
// for, and so is the removal of the topmost recorded folder gone above it, which the server
// may have kept for this very file.
TEST_F(DownloadTest, OurUploadTakenAsSyncedAsksForTheRecordedFolderGoneAboveIt) {
    struct Case {
        const char* name;
        std::vector<std::string> recorded; // folders with rows
        std::vector<std::string> here;     // of them, the folders still here
        const char* file;
        const char* gone; // the folder whose removal is asked for; "" for none
    };
    const Case cases[] = {
        {"its folder gone", {"/d"}, {}, "/d/f.txt", "/d"},
        {"its folder gone below one here", {"/p", "/p/d"}, {"/p"}, "/p/d/f.txt", "/p/d"},
        {"both gone: the topmost", {"/q", "/q/d"}, {}, "/q/d/f.txt", "/q"},
        {"its folder here", {"/e"}, {"/e"}, "/e/f.txt", ""},
    };
    // On the server as our upload put it there.
    for (const Case& c : cases) {
        WriteBytes(share(std::string(c.file).substr(1)), "abc");
    }
    startServer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& folder : c.recorded) {
            DBFileInfo r;
            r.path = ustring(folder);
            r.fileType = 1;
            r.syncID = 5;
            r.maxSyncID = 5;
            ASSERT_EQ(event_db->setEventInfo(r), 0);
        }
        for (const std::string& folder : c.here) {
            fs::create_directories(local(folder));
        }
        const Version v = serverVersion(c.file);
        ASSERT_GT(v.sync_id, 0u);
        ASSERT_EQ(noteUploadInFlight(c.file, v.size, v.hash, v.mtime), 0);
        w->pushes_after_done.clear();

        EXPECT_EQ(download(serverEvent(c.file, v)), ERR_OK);
        EXPECT_FALSE(fs::exists(local(c.file))) << "not made again";
        EXPECT_EQ(row(c.file).syncID, v.sync_id) << "taken as synced";
        std::vector<std::string> asked;
        for (const Worker::PushAfterDone& p : w->pushes_after_done) {
            asked.push_back(p.path.str() + (p.is_dir ? " dir" : "") +
                            (p.removal ? " removal" : ""));
        }
        std::vector<std::string> expected{std::string(c.file) + " removal"};
        if (*c.gone != '\0') {
            expected.push_back(std::string(c.gone) + " dir removal");
        }
        EXPECT_EQ(asked, expected);
        std::set<std::string> seen;
        ASSERT_EQ(event_db->getRemovalsSeen(seen), 0);
        EXPECT_EQ(seen.count(c.gone), *c.gone != '\0' ? 1u : 0u);
    }
}

} // namespace
