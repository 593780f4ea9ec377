// Small downloads finished together, through the worker's loop against the storage-server
// stand-in run as a process: one turn places every queued small file; the order of the fsyncs
// (recorded through the system-call seam, with the folder and the event database looked at from
// the hook) is file durable -> rename -> folder durable -> row; a file that fails in the batch
// goes back to its queue with nothing left behind; a local edit during the batch ends as it does
// for a single download; an interruption of the session reaches the worker while files are
// parked and ends the gathering of a batch; a file the user removes before its row is written is
// removed on the server; a loop that ends with files parked hands each back from its own slot;
// two sessions' downloads queued together end every turn with nothing parked; and without
// batching each file is finished on its own.
#include "sync/worker.h"

#include "core/error_codes.h"
#include "core/file_op_syscalls.h"
#include "core/logger.h"
#include "core/rooted_path.h"
#include "detect/file_event_db.h"
#include "sync/worker_actions.h"
#include "wire/requests/request_envelope.h"

#include "e2e/log_count.h"
#include "support/file_checks.h"
#include "support/kexhold_lite.h"
#include "support/rdiff_oracle.h"
#include "support/sqlite_shell.h"
#include "support/stand_in_client.h"
#include "support/test_bytes.h"
#include "worker_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::KexholdLite;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

constexpr uint64_t kMaxSyncId = 0x7FFFFFFFFFFFFFFFull;
constexpr uint64_t kViewId = 1;

// Seeded bytes: each seed gives its own content, so a staged file is known by what it holds.
std::string content(size_t n, unsigned seed) {
    return testsupport::randomBytes(n, seed);
}

// The path an open descriptor stands for now ("" when unknown).
std::string pathOfFd(int fd) {
    char buf[PATH_MAX] = {0};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof(buf) - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string bytesOfFd(int fd) {
    std::string out;
    char buf[65536];
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buf, sizeof(buf), at);
        if (n <= 0) {
            break;
        }
        out.append(buf, static_cast<size_t>(n));
        at += n;
    }
    return out;
}

// The seam's fsync and the placing hook call these (one test at a time, on its own thread).
std::function<int(int)> g_fsync;
int fsyncTrampoline(int fd) {
    return g_fsync ? g_fsync(fd) : fileOpRealSyscalls().fsync(fd);
}
std::function<int(int)> g_startWriteOut;
int startWriteOutTrampoline(int fd, off_t offset, off_t length) {
    return g_startWriteOut ? g_startWriteOut(fd)
                           : fileOpRealSyscalls().start_write_out(fd, offset, length);
}
std::function<void(Worker&, bool)> g_beforePlace;
void beforePlaceTrampoline(Worker& w, bool checked) {
    if (g_beforePlace) {
        g_beforePlace(w, checked);
    }
}

std::string parentOf(const std::string& rel) {
    const size_t slash = rel.find_last_of('/');
    return slash == 0 ? "/" : rel.substr(0, slash);
}

class BatchDownloadTest : public WorkerFixture {
public:
    void SetUp() override {
        WorkerFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_NO_FATAL_FAILURE(admitEveryFile());
        Worker::s_beforePlace = beforePlaceTrampoline;
    }
    void TearDown() override {
        Worker::s_beforePlace = nullptr;
        g_rootedPathHooks = RootedPathHooks{};
        g_beforePlace = nullptr;
        g_fsync = nullptr;
        g_startWriteOut = nullptr;
        g_fileOpSyscalls = fileOpRealSyscalls();
        w.reset();
        server.reset();
        if (logged) {
            Logger::ResetForTesting();
        }
        WorkerFixture::TearDown();
    }

    std::string state = dir.file("server");
    std::string share(const std::string& rel) const { return state + "/shares/docs" + rel; }
    std::string local(const std::string& rel) const { return root + rel; }
    std::string working() const { return root + "/.MarvessaWorkingDirectory"; }

    // The share holds files (path below the session folder -> bytes), some with an earlier
    // version (older); the stand-in is started over it with the further options, the session
    // and its connection point at it, and a worker pulling from mgr is made (batching as
    // asked).
    void serve(const std::map<std::string, std::string>& files, bool batch = true,
               const std::vector<std::string>& options = {},
               const std::map<std::string, std::string>& older = {}) {
        for (const auto& [rel, bytes] : older) {
            testsupport::WriteShareVersion(state, "docs", rel.substr(1), 1, bytes);
        }
        for (const auto& [rel, bytes] : files) {
            WriteBytes(share(rel), bytes);
            served[rel] = bytes;
        }
        ASSERT_NO_FATAL_FAILURE(startStandIn(options));
        Registry::Entry entry;
        ASSERT_EQ(reg.Find(kSession, entry), 1);
        entry.view_id = kViewId;
        entry.remote_path = ustring("/");
        reg.Set(entry);
        fs::create_directories(working() + "/#MarvRecycle");
        fs::create_directories(config + "/db/sign");
        for (const auto& [rel, bytes] : files) {
            std::string got;
            ASSERT_NO_FATAL_FAILURE(events_[rel] = probe(rel, kMaxSyncId, got));
        }
        for (const auto& [rel, bytes] : older) {
            // The earlier version's id, found by asking for each below the current one.
            std::string got;
            for (uint64_t id = 1; id < events_.at(rel).m_sync_id && got != bytes; ++id) {
                ASSERT_NO_FATAL_FAILURE(older_[rel] = probe(rel, id, got));
            }
            ASSERT_TRUE(got == bytes) << "no earlier version of " << rel;
        }
        w = makeWorker(batch);
    }

    // One folder per case, <prefix>0 .. <prefix>3, each holding first (500 bytes of seed + n)
    // and second (600 bytes of seed + 10 + n), served as serve() does.
    void serveFolderPairs(const std::string& prefix, const std::string& first,
                          const std::string& second, unsigned seed) {
        std::map<std::string, std::string> files;
        for (unsigned n = 0; n < 4; ++n) {
            const std::string folder = prefix + std::to_string(n) + "/";
            files[folder + first] = content(500, seed + n);
            files[folder + second] = content(600, seed + 10 + n);
        }
        ASSERT_NO_FATAL_FAILURE(serve(files));
    }

    // The share, its downloads as deltas where a basis is recorded, holds /p/new.txt and
    // /p/upd.txt, a small edit of an earlier version that is downloaded and in place already:
    // the next download of /p/upd.txt comes as a delta.
    void serveDeltaOverPlacedBasis() {
        const std::string basis_bytes = content(60000, 90);
        std::string updated_bytes = basis_bytes;
        for (size_t i = 20000; i < 20016; ++i) {
            updated_bytes[i] = static_cast<char>(updated_bytes[i] ^ 0x3C);
        }
        ASSERT_NO_FATAL_FAILURE(
            serve({{"/p/new.txt", content(500, 91)}, {"/p/upd.txt", updated_bytes}}, true,
                  {"--download-mode", "delta"}, {{"/p/upd.txt", basis_bytes}}));
        mgr.PushServerEvent(older_.at("/p/upd.txt"));
        ASSERT_TRUE(w->RunOnce());
        ASSERT_TRUE(ReadBytes(local("/p/upd.txt")) == basis_bytes);
    }

    // The stand-in (again) over the share as it is, with the options: the same share keeps its
    // sync ids. Alice is logged in and the connection points at it.
    void startStandIn(const std::vector<std::string>& options) {
        server.reset();
        server = std::make_unique<KexholdLite>(
            state, testsupport::AliceDocsOptions(dir.file("trace"), options));
        PObject reply;
        ASSERT_EQ(testsupport::StandInLogIn(server->port(), "alice", "pw-a", kViewId, login, reply),
                  0);
        ASSERT_FALSE(login.empty()) << reply.toString().c_str();
        ConnectionInfo info;
        info.conn_id = kConnection;
        info.server_ip = "127.0.0.1";
        info.server_port = server->port();
        info.session = login;
        info.use_ssl = false;
        info.computer_name = "pc1";
        ASSERT_EQ(conns.reload(info, nullptr, nullptr), 0);
    }

    std::unique_ptr<Worker> makeWorker(bool batch) {
        Worker::Services s = services();
        s.actions = &WorkerActions::Default();
        s.batch_downloads = batch;
        auto made = std::make_unique<Worker>(nullptr, nullptr, s);
        // Running, as a started worker is: the loop adds to a batch only then.
        made->SetState(Task::RUN);
        return made;
    }

    // The server event of rel's version target, asked by a worker of its own; the version's
    // bytes in bytes (the payload is dropped).
    Event probe(const std::string& rel, uint64_t target, std::string& bytes) {
        Worker p(nullptr, nullptr, services());
        Connection connection;
        EXPECT_EQ(conns.get(kConnection, connection), 0);
        EXPECT_EQ(reg.Find(kSession, p.context.root_entry), 1);
        p.context.connection = connection;
        p.context.current_event = ev(Event::EV_MODIFY, Event::F_SERVER, "/probe");
        p.context.setPaths();
        PObject request;
        InitRequest(request, "resume_download");
        request["session"] = login;
        request["view_id"] = kViewId;
        request["path"] = ustring(rel);
        request["target_sync_id"] = target;
        request["file"]["offset"] = uint64_t{0};
        PObject reply;
        EXPECT_EQ(p.ProtoDownload(true, request, reply), ERR_OK) << rel;
        Event e = ev(Event::EV_CREATE, Event::F_SERVER, rel);
        e.m_sync_id = reply["sync_id"].asUInt64();
        e.m_max_id = reply["max_id"].asUInt64();
        e.m_data_size = reply["file"]["size"].asUInt64();
        e.m_data_hash = reply["file"]["hash"].asString();
        e.m_time = reply["mtime"]["mtime"].asUInt32();
        EXPECT_NE(e.m_sync_id, 0u) << rel;
        bytes = ReadBytes(reply["file"]["data"].asBinary().path.str());
        p.ClearPObject(reply);
        return e;
    }

    void queue(const std::string& rel) { mgr.PushServerEvent(events_.at(rel)); }

    // serve()'s files are downloaded into the second session (addSecondSession) by queue2.
    void queue2(const std::string& rel) {
        Event e = events_.at(rel);
        e.m_sess_id = kSession2;
        mgr.PushServerEvent(e);
    }

    // The log goes to a file of the test's own (read by logText).
    std::string log_path = dir.file("worker.log");
    bool logged = false;
    void captureLog() {
        ASSERT_EQ(Logger::Initialize(Logger::FILE_LOGGER, log_path, ustring(), 50), 0);
        logged = true;
    }
    std::string logText() const {
        std::ifstream in(log_path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    bool hasRow(const std::string& rel) {
        DBFileInfo r;
        return event_db->getEventInfo(ustring(rel), r) == 1;
    }
    size_t rowsOf(const std::vector<std::string>& rels) {
        return static_cast<size_t>(
            std::count_if(rels.begin(), rels.end(), [&](const auto& r) { return hasRow(r); }));
    }

    // rel is the server's file: its bytes, and its row with the server's version, the MD4 the
    // server announced and rdiff's signature of the placed file.
    void expectPlaced(const std::string& rel) { expectPlacedIn(rel, root, *event_db); }
    void expectPlacedIn(const std::string& rel, const std::string& at, FileEventDB& db) {
        SCOPED_TRACE(rel);
        EXPECT_TRUE(ReadBytes(at + rel) == served.at(rel)) << "content differs";
        DBFileInfo r;
        ASSERT_EQ(db.getEventInfo(ustring(rel), r), 1);
        const Event& e = events_.at(rel);
        EXPECT_EQ(r.syncID, e.m_sync_id);
        EXPECT_EQ(r.fileSize, served.at(rel).size());
        EXPECT_EQ(r.fileCheckSum, e.m_data_hash);
        EXPECT_EQ(ReadBytes(r.signaturePath.str()),
                  testsupport::rdiffSignatureBytes(at + rel, dir.file("rdiff-sig")));
    }

    void expectNoPayloadLeft() {
        EXPECT_EQ(folderNames(working()), std::vector<std::string>{"#MarvRecycle"});
    }

    // What an fsync through the seam was of: "staged <rel>" (a batch file still in the working
    // folder, known by its bytes), "placed <rel>" (one at its place), "folder <rel>" ("folder
    // 2:<rel>" in the second session); other files (signatures, databases) are left out.
    std::string describeSync(int fd) {
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            return "unknown";
        }
        const std::string at = pathOfFd(fd);
        if (S_ISDIR(st.st_mode)) {
            // The second session's folders are marked "2:".
            const bool second = at == root2 || at.rfind(root2 + "/", 0) == 0;
            const std::string& top = second ? root2 : root;
            return std::string("folder ") + (second ? "2:" : "") +
                   (at == top ? "/" : at.substr(top.size()));
        }
        if (!S_ISREG(st.st_mode)) {
            return "";
        }
        const std::string bytes = bytesOfFd(fd);
        for (const auto& [rel, served_bytes] : served) {
            if (bytes == served_bytes) {
                const bool staged = at.rfind(working() + "/", 0) == 0 ||
                                    at.rfind(root2 + "/.MarvessaWorkingDirectory/", 0) == 0;
                return (staged ? "staged " : "placed ") + rel;
            }
        }
        return "";
    }

    std::unique_ptr<KexholdLite> server;
    std::unique_ptr<Worker> w;
    ustring login;
    std::map<std::string, std::string> served; // session path -> the server's bytes
    std::map<std::string, Event> events_;      // session path -> its server event
    std::map<std::string, Event> older_;       // session path -> its earlier version's event
    std::string failBytes; // a staged file holding these bytes fails its fsync (when set)
    // The seam's fsync of a file holding failBytes fails with EIO; every other one is real.
    void failSyncOfFailBytes() {
        g_fsync = [this](int fd) {
            if (!failBytes.empty() && bytesOfFd(fd) == failBytes) {
                errno = EIO;
                return -1;
            }
            return fileOpRealSyscalls().fsync(fd);
        };
    }
    // The seam's fsyncs of the batch's files and folders are described into syncs, in order.
    void recordSyncs(std::vector<std::string>& syncs) {
        g_fsync = [this, &syncs](int fd) {
            const std::string what = describeSync(fd);
            if (!what.empty()) {
                syncs.push_back(what);
            }
            return fileOpRealSyscalls().fsync(fd);
        };
    }
};

// ---- One turn finishes the batch, in the durable order -------------------------------------

// Six small files in three folders (the session folder, a folder and one inside it: the queue
// hands out a folder's files, then those of the folders below it, while the earlier ones are
// still held), queued together: one turn of the loop places them all with their rows, and
// nothing is left queued or held. Every fsync is watched: each staged file is synced while it is
// still staged and before any file of the batch is renamed; each receiving folder is synced
// once, after all of its files are in place; no row of the batch exists at any of these fsyncs.
TEST_F(BatchDownloadTest, OneTurnPlacesEveryQueuedFileInTheDurableOrder) {
    const std::map<std::string, std::string> files = {
        {"/a/one.txt", content(1200, 1)}, {"/a/two.txt", content(70000, 2)},
        {"/a/c/three", content(5, 3)},    {"/a/c/four", content(300000, 4)},
        {"/five.bin", content(4096, 5)},  {"/a/six.txt", content(1, 6)},
    };
    ASSERT_NO_FATAL_FAILURE(serve(files));
    std::vector<std::string> rels;
    for (const auto& [rel, bytes] : files) {
        rels.push_back(rel);
        queue(rel);
    }
    ASSERT_EQ(mgr.GetAllPendingEventCount(kSession), files.size());
    ASSERT_EQ(
        testsupport::sqliteShell(dir.file("file-status.sqlite"), "SELECT count(*) FROM fstatinfo;"),
        std::to_string(files.size()) + "\n");

    std::vector<std::string> syncs;
    g_fsync = [&](int fd) {
        const std::string what = describeSync(fd);
        if (what.empty()) {
            return fileOpRealSyscalls().fsync(fd);
        }
        syncs.push_back(what);
        EXPECT_EQ(rowsOf(rels), 0u) << "a row is committed before " << what << " is durable";
        if (what.rfind("staged ", 0) == 0) {
            for (const std::string& rel : rels) {
                EXPECT_FALSE(fs::exists(local(rel)))
                    << rel << " is renamed before " << what << " is synced";
            }
        } else if (what.rfind("folder ", 0) == 0) {
            const std::string folder = what.substr(7);
            for (const std::string& rel : rels) {
                if (parentOf(rel) == folder) {
                    EXPECT_TRUE(fs::exists(local(rel)))
                        << "folder " << folder << " synced before " << rel << " is in it";
                }
            }
        }
        return fileOpRealSyscalls().fsync(fd);
    };
    g_fileOpSyscalls.fsync = fsyncTrampoline;
    ASSERT_TRUE(w->RunOnce());
    g_fileOpSyscalls = fileOpRealSyscalls();

    for (const std::string& rel : rels) {
        expectPlaced(rel);
    }
    EXPECT_EQ(mgr.GetAllPendingEventCount(kSession), 0u);
    EXPECT_FALSE(w->context.current_event.isValid());
    EXPECT_FALSE(w->RunOnce());
    expectNoPayloadLeft();
    // Each finished file's "syncing" mark is cleared (the batch's marks are written together).
    EXPECT_EQ(
        testsupport::sqliteShell(dir.file("file-status.sqlite"), "SELECT count(*) FROM fstatinfo;"),
        "0\n");

    // Each file synced once while staged, none at its place; each folder once.
    std::multiset<std::string> expected;
    std::set<std::string> folders;
    for (const std::string& rel : rels) {
        expected.insert("staged " + rel);
        folders.insert("folder " + parentOf(rel));
    }
    expected.insert(folders.begin(), folders.end());
    EXPECT_EQ(std::multiset<std::string>(syncs.begin(), syncs.end()), expected)
        << testing::PrintToString(syncs);
    // The staged files first, then the folders.
    const auto first_folder = std::find_if(syncs.begin(), syncs.end(), [](const std::string& s) {
        return s.rfind("folder ", 0) == 0;
    });
    EXPECT_TRUE(std::all_of(first_folder, syncs.end(), [](const std::string& s) {
        return s.rfind("folder ", 0) == 0;
    })) << testing::PrintToString(syncs);
}

// The batch records the placings of all its files, and the folders it makes for them, together
// before it places the first; a path that holds an earlier record (a placing a kill left) keeps
// that one for its conflict test and is recorded on its own when placed. Every record goes with
// its item's row.
TEST_F(BatchDownloadTest, ThePlacingsOfABatchAreRecordedTogetherBeforeItsFirstRename) {
    const std::map<std::string, std::string> files = {
        {"/b/one.txt", content(1200, 11)},
        {"/b/two.txt", content(700, 12)},
        {"/b/c/three", content(5, 13)},
        {"/four.bin", content(4096, 14)},
    };
    ASSERT_NO_FATAL_FAILURE(serve(files));
    FileEventDB::Placing earlier;
    earlier.path = "/b/two.txt";
    earlier.fileSize = 3;
    earlier.fileCheckSum = "0123456789abcdef0123456789abcdef";
    earlier.syncID = 1;
    earlier.maxSyncID = 1;
    ASSERT_EQ(event_db->notePlacing(earlier), 0);
    for (const auto& [rel, bytes] : files) {
        queue(rel);
    }

    int looks = 0;
    g_beforePlace = [&](Worker&, bool checked) {
        if (!checked || looks++ != 0) {
            return;
        }
        std::map<std::string, FileEventDB::Placing> placings;
        ASSERT_EQ(event_db->getPlacings(placings), 0);
        for (const auto& [rel, bytes] : files) {
            SCOPED_TRACE(rel);
            ASSERT_EQ(placings.count(rel), 1u) << "not recorded before the first rename";
            const FileEventDB::Placing& p = placings.at(rel);
            if (rel == earlier.path.str()) {
                EXPECT_EQ(p.syncID, earlier.syncID) << "the earlier record is replaced early";
                continue;
            }
            EXPECT_EQ(p.fileSize, bytes.size());
            EXPECT_EQ(p.fileCheckSum, events_.at(rel).m_data_hash);
            EXPECT_EQ(p.syncID, events_.at(rel).m_sync_id);
        }
        // The folders the batch makes, recorded with it (whether made yet or not).
        for (const char* folder : {"/b", "/b/c"}) {
            SCOPED_TRACE(folder);
            ASSERT_EQ(placings.count(folder), 1u) << "a folder made without its record";
            EXPECT_TRUE(placings.at(folder).isFolder());
        }
    };
    ASSERT_TRUE(w->RunOnce());
    EXPECT_EQ(looks, static_cast<int>(files.size()));
    for (const auto& [rel, bytes] : files) {
        expectPlaced(rel);
    }
    std::map<std::string, FileEventDB::Placing> left;
    ASSERT_EQ(event_db->getPlacings(left), 0);
    EXPECT_TRUE(left.empty()) << left.size() << " records outlive their rows";
}

// A lone download through the loop is placed and recorded in the turn that took it.
TEST_F(BatchDownloadTest, LoneDownloadIsFinishedInItsTurn) {
    ASSERT_NO_FATAL_FAILURE(serve({{"/d/only.txt", content(900, 7)}}));
    queue("/d/only.txt");
    ASSERT_TRUE(w->RunOnce());
    expectPlaced("/d/only.txt");
    EXPECT_EQ(mgr.GetAllPendingEventCount(kSession), 0u);
    EXPECT_FALSE(w->context.current_event.isValid());
    EXPECT_FALSE(w->RunOnce());
    expectNoPayloadLeft();
}

// Each small download asks for the next one's token ahead, so that the server answers it while
// this file is finished; the next download of the session takes that answer, in the same batch
// or a later one, and asks for no token of its own.
TEST_F(BatchDownloadTest, EachNextTokenIsAskedAheadAndTakenByTheNextDownload) {
    const std::map<std::string, std::string> files = {{"/t/one", content(10, 1)},
                                                      {"/t/two", content(2000, 2)},
                                                      {"/t/three", content(30, 3)},
                                                      {"/t/later", content(40, 4)}};
    ASSERT_NO_FATAL_FAILURE(serve(files));
    testsupport::TraceFollower trace(dir.file("trace"), [](const testsupport::TraceEntry& e) {
        return e.action == "resume_get_token" || e.action == "resume_download";
    });
    // serve() downloaded each file once to learn its event: a token, then the download. The
    // stand-in writes a line after its reply, so the last of them may still be on its way.
    const size_t probes = 2 * files.size();
    ASSERT_TRUE(trace.waitFor(probes)) << trace.text();
    trace.setMark(probes);
    const auto actions = [&trace](size_t expected) {
        std::vector<std::string> out;
        for (const testsupport::TraceEntry& e : trace.next(expected)) {
            out.push_back(e.action.substr(e.action.find('_') + 1));
        }
        return out;
    };
    for (const char* rel : {"/t/one", "/t/two", "/t/three"}) {
        queue(rel);
    }
    ASSERT_TRUE(w->RunOnce());
    for (const char* rel : {"/t/one", "/t/two", "/t/three"}) {
        expectPlaced(rel);
    }
    // One worker on one live channel: the token asked ahead is answered before the next
    // download is sent on the same channel.
    EXPECT_EQ(actions(7),
              (std::vector<std::string>{"get_token", "download", "get_token", "download",
                                        "get_token", "download", "get_token"}));

    queue("/t/later");
    ASSERT_TRUE(w->RunOnce());
    expectPlaced("/t/later");
    EXPECT_EQ(actions(2), (std::vector<std::string>{"download", "get_token"}));
    expectNoPayloadLeft();
}

// The order per mode for two files of one folder: batched, both staged files are synced before
// the folder, once, in one turn; without batching each file is finished on its own (file, then
// its folder), one a turn.
TEST_F(BatchDownloadTest, WithoutBatchingEachFileIsSyncedThenItsFolder) {
    struct Case {
        bool batch;
        size_t turns;
        std::vector<std::string> syncs;
    };
    const Case cases[] = {
        {true, 1, {"staged /m/x", "staged /m/y", "folder /m"}},
        {false, 2, {"staged /m/x", "folder /m", "staged /m/y", "folder /m"}},
    };
    ASSERT_NO_FATAL_FAILURE(serve({{"/m/x", content(800, 8)}, {"/m/y", content(900, 9)}}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.batch ? "batched" : "one by one");
        // The same two files from nothing each time.
        fs::remove_all(local("/m"));
        ASSERT_EQ(event_db->rmEventInfo(ustring("/m/x")), 0);
        ASSERT_EQ(event_db->rmEventInfo(ustring("/m/y")), 0);
        w = makeWorker(c.batch);
        queue("/m/x");
        queue("/m/y");
        std::vector<std::string> syncs;
        recordSyncs(syncs);
        g_fileOpSyscalls.fsync = fsyncTrampoline;
        size_t turns = 0;
        while (w->RunOnce()) {
            ++turns;
            if (c.batch == false && turns == 1) {
                // One file is finished, the other still waits its turn.
                EXPECT_EQ(rowsOf({"/m/x", "/m/y"}), 1u);
                EXPECT_EQ(mgr.GetAllPendingEventCount(kSession), 1u);
            }
        }
        g_fileOpSyscalls = fileOpRealSyscalls();
        EXPECT_EQ(turns, c.turns);
        // Which of the two goes first is the queue's business; the shape is the mode's.
        std::vector<std::string> got = syncs;
        if (got.size() == c.syncs.size() && got[0] == "staged /m/y") {
            std::vector<std::string> swapped = c.syncs;
            std::swap(*std::find(swapped.begin(), swapped.end(), "staged /m/x"),
                      *std::find(swapped.begin(), swapped.end(), "staged /m/y"));
            EXPECT_EQ(got, swapped);
        } else {
            EXPECT_EQ(got, c.syncs);
        }
        expectPlaced("/m/x");
        expectPlaced("/m/y");
    }
}

// A file of 1 MiB or more is not parked: reached after two small ones, it ends their batch,
// which is finished first, and is then downloaded on its own in the same turn (file, then its
// folder), all three recorded.
TEST_F(BatchDownloadTest, LargeFileEndsTheBatchAndRunsAfterItInTheSameTurn) {
    ASSERT_NO_FATAL_FAILURE(serve({{"/n/a", content(1000, 50)},
                                   {"/n/b", content(2000, 51)},
                                   {"/n/big", content(Worker::kParkBelowBytes + 4096, 52)}}));
    queue("/n/a");
    queue("/n/b");
    queue("/n/big");
    std::vector<std::string> syncs;
    recordSyncs(syncs);
    g_fileOpSyscalls.fsync = fsyncTrampoline;
    ASSERT_TRUE(w->RunOnce());
    g_fileOpSyscalls = fileOpRealSyscalls();
    for (const char* rel : {"/n/a", "/n/b", "/n/big"}) {
        expectPlaced(rel);
    }
    EXPECT_EQ(mgr.GetAllPendingEventCount(kSession), 0u);
    EXPECT_FALSE(w->context.current_event.isValid());
    EXPECT_FALSE(w->RunOnce());
    EXPECT_EQ(syncs, (std::vector<std::string>{"staged /n/a", "staged /n/b", "folder /n",
                                               "staged /n/big", "folder /n"}));
    expectNoPayloadLeft();
}

// A change of a batched path that comes while the batch is finished is not lost with it: the
// batch's download is recorded, the change is queued again (not left held), and a later turn
// takes it.
TEST_F(BatchDownloadTest, ChangeOfABatchedPathDuringTheBatchIsQueuedAgain) {
    ASSERT_NO_FATAL_FAILURE(serve({{"/p/a", content(1000, 60)}, {"/p/b", content(2000, 61)}}));
    queue("/p/a");
    queue("/p/b");
    bool pushed = false;
    g_beforePlace = [&](Worker& worker, bool) {
        if (!pushed && worker.GetPath().str() == "/p/a") {
            pushed = true;
            mgr.PushLocalEvent(ev(Event::EV_MODIFY, 0, "/p/a"));
        }
    };
    ASSERT_TRUE(w->RunOnce());
    g_beforePlace = nullptr;
    ASSERT_TRUE(pushed);
    expectPlaced("/p/a");
    expectPlaced("/p/b");
    EXPECT_FALSE(w->context.current_event.isValid());
    EXPECT_EQ(mgr.GetAllPendingEventCount(kSession), 1u) << "the change was lost";
    int turns = 0;
    while (w->RunOnce() && ++turns < 5) {
    }
    EXPECT_GT(turns, 0);
    EXPECT_EQ(mgr.GetAllPendingEventCount(kSession), 0u);
    expectPlaced("/p/a");
}

// ---- A file that cannot be finished with its batch -----------------------------------------

// One file of three (in three nested folders) fails in the batch; the other two are placed and
// recorded. The failed one has no new row and nothing new at its path (a new file: nothing; an
// update made by a delta: the recorded basis as it was), no staged or patched file is left, and
// its event is back in the queue, not held; once the cause is gone, the next turn places it.
TEST_F(BatchDownloadTest, FileThatFailsInTheBatchGoesBackWithNothingLeft) {
    const std::vector<std::string> good = {"/ok0.txt", "/f/ok1.txt"};
    const std::string basis_bytes = content(60000, 14);
    std::string updated_bytes = basis_bytes;
    for (size_t i = 30000; i < 30016; ++i) {
        updated_bytes[i] = static_cast<char>(updated_bytes[i] ^ 0x5A);
    }
    struct Case {
        const char* name;
        std::string bad;
        // Sets the fault up before the turn; undone by `mend` before the retry.
        std::function<void(BatchDownloadTest&)> fault;
        std::function<void(BatchDownloadTest&)> mend;
    };
    const std::vector<Case> cases = {
        {"its staged file cannot be synced", "/f/x/bad.txt",
         [](BatchDownloadTest& t) { t.failBytes = t.served.at("/f/x/bad.txt"); },
         [](BatchDownloadTest& t) { t.failBytes.clear(); }},
        {"its folder's place is a plain file", "/f/x/bad.txt",
         [](BatchDownloadTest& t) { WriteBytes(t.local("/f/x"), "a plain file"); },
         [](BatchDownloadTest& t) { fs::remove(t.local("/f/x")); }},
        {"its patched file cannot be synced", "/f/x/patched.txt",
         [](BatchDownloadTest& t) { t.failBytes = t.served.at("/f/x/patched.txt"); },
         [](BatchDownloadTest& t) { t.failBytes.clear(); }},
    };
    ASSERT_NO_FATAL_FAILURE(serve({{good[0], content(100, 10)},
                                   {good[1], content(200, 11)},
                                   {"/f/x/bad.txt", content(300, 12)},
                                   {"/f/x/patched.txt", updated_bytes}},
                                  true, {"--download-mode", "delta"},
                                  {{"/f/x/patched.txt", basis_bytes}}));
    failSyncOfFailBytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The three from nothing each time.
        fs::remove_all(local("/f"));
        fs::remove(local(good[0]));
        for (const std::string& rel : {good[0], good[1], c.bad}) {
            ASSERT_EQ(event_db->rmEventInfo(ustring(rel)), 0);
        }
        w = makeWorker(true);
        const bool delta = older_.count(c.bad) != 0;
        if (delta) {
            // The earlier version, as an earlier download left it: the basis of a delta.
            mgr.PushServerEvent(older_.at(c.bad));
            ASSERT_TRUE(w->RunOnce());
            ASSERT_TRUE(ReadBytes(local(c.bad)) == basis_bytes);
            ASSERT_TRUE(hasRow(c.bad));
        }
        for (const std::string& rel : {good[0], good[1], c.bad}) {
            queue(rel);
        }
        c.fault(*this);
        g_fileOpSyscalls.fsync = fsyncTrampoline;
        ASSERT_TRUE(w->RunOnce());

        expectPlaced(good[0]);
        expectPlaced(good[1]);
        if (delta) {
            EXPECT_TRUE(ReadBytes(local(c.bad)) == basis_bytes) << "the basis was touched";
            DBFileInfo r;
            ASSERT_EQ(event_db->getEventInfo(ustring(c.bad), r), 1);
            EXPECT_EQ(r.syncID, older_.at(c.bad).m_sync_id);
        } else {
            EXPECT_FALSE(hasRow(c.bad));
            EXPECT_FALSE(fs::exists(local(c.bad)));
        }
        expectNoPayloadLeft();
        EXPECT_FALSE(w->context.current_event.isValid());
        EXPECT_EQ(mgr.GetAllPendingEventCount(kSession), 1u) << "the failed event is not queued";

        c.mend(*this);
        ASSERT_TRUE(w->RunOnce());
        g_fileOpSyscalls = fileOpRealSyscalls();
        expectPlaced(c.bad);
        EXPECT_EQ(mgr.GetAllPendingEventCount(kSession), 0u);
        EXPECT_FALSE(w->RunOnce());
        expectNoPayloadLeft();
    }
}

// A small file's own checks (its hash, then its mode, time and staging) run while the server
// answers the next download, so they judge the payload as it is then. Here the payload of the
// first file is changed after it arrived, when the next file's folder is looked at: that file
// is never placed, its event goes back with nothing left of it, and the file after it in the
// batch is placed and recorded all the same. The next turn places the first one.
TEST_F(BatchDownloadTest, PayloadChangedBeforeItsChecksIsNeverPlacedAndTheBatchGoesOn) {
    const std::string first = "/first.txt";
    const std::string next = "/g/next.txt";
    ASSERT_NO_FATAL_FAILURE(serve({{first, content(2000, 21)}, {next, content(3000, 22)}}));
    fs::create_directories(local("/g"));
    static std::string s_working;
    static std::string s_bytes;
    static int s_changed;
    s_working = working();
    s_bytes = served.at(first);
    s_changed = 0;
    g_rootedPathHooks.afterStep = [](const char* done) {
        if (s_changed != 0 || std::string(done) != "g") {
            return;
        }
        for (const auto& entry : fs::directory_iterator(s_working)) {
            if (entry.is_regular_file() && ReadBytes(entry.path().string()) == s_bytes) {
                // Other bytes and one more: no check can take it for the received file.
                WriteBytes(entry.path().string(), std::string(s_bytes.size() + 1, 'x'));
                ++s_changed;
            }
        }
    };
    queue(first);
    queue(next);
    ASSERT_TRUE(w->RunOnce());
    g_rootedPathHooks = RootedPathHooks{};
    ASSERT_EQ(s_changed, 1) << "the first payload was not waiting in the working folder";

    expectPlaced(next);
    EXPECT_FALSE(hasRow(first));
    EXPECT_FALSE(fs::exists(local(first)));
    expectNoPayloadLeft();
    EXPECT_FALSE(w->context.current_event.isValid());
    EXPECT_EQ(mgr.GetAllPendingEventCount(kSession), 1u) << "the changed one is not queued";

    ASSERT_TRUE(w->RunOnce());
    expectPlaced(first);
    EXPECT_EQ(mgr.GetAllPendingEventCount(kSession), 0u);
    expectNoPayloadLeft();
}

// A path given back from a batch is tried on its own once; after that try it is a path like any
// other: its next download joins a batch again (staged files synced together, their folder once).
TEST_F(BatchDownloadTest, PathTriedOnItsOwnJoinsBatchesAgainAfterThatTry) {
    ASSERT_NO_FATAL_FAILURE(serve({{"/q/a", content(1000, 70)}, {"/q/b", content(2000, 71)}}));
    failSyncOfFailBytes();
    g_fileOpSyscalls.fsync = fsyncTrampoline;
    queue("/q/a");
    queue("/q/b");
    failBytes = served.at("/q/a");
    ASSERT_TRUE(w->RunOnce());
    ASSERT_FALSE(hasRow("/q/a"));
    failBytes.clear();
    ASSERT_TRUE(w->RunOnce()); // its try on its own
    expectPlaced("/q/a");
    ASSERT_EQ(mgr.GetAllPendingEventCount(kSession), 0u);

    // Both again, from nothing.
    for (const char* rel : {"/q/a", "/q/b"}) {
        fs::remove(local(rel));
        ASSERT_EQ(event_db->rmEventInfo(ustring(rel)), 0);
        queue(rel);
    }
    std::vector<std::string> syncs;
    recordSyncs(syncs);
    ASSERT_TRUE(w->RunOnce());
    g_fileOpSyscalls = fileOpRealSyscalls();
    expectPlaced("/q/a");
    expectPlaced("/q/b");
    EXPECT_EQ(mgr.GetAllPendingEventCount(kSession), 0u);
    ASSERT_EQ(syncs.size(), 3u) << testing::PrintToString(syncs);
    EXPECT_EQ(std::set<std::string>(syncs.begin(), syncs.begin() + 2),
              (std::set<std::string>{"staged /q/a", "staged /q/b"}))
        << testing::PrintToString(syncs);
    EXPECT_EQ(syncs[2], "folder /q");
}

// A batch holding a file updated by a delta (its patch is a payload of its own; the patched
// file is what is placed) and a new file: both placed and recorded, and neither the patch nor
// a staged file is left in the working folder.
TEST_F(BatchDownloadTest, DeltaUpdateInABatchLeavesNoPatchBehind) {
    ASSERT_NO_FATAL_FAILURE(serveDeltaOverPlacedBasis());
    queue("/p/upd.txt");
    queue("/p/new.txt");
    std::vector<std::string> syncs;
    recordSyncs(syncs);
    g_fileOpSyscalls.fsync = fsyncTrampoline;
    ASSERT_TRUE(w->RunOnce());
    g_fileOpSyscalls = fileOpRealSyscalls();
    expectPlaced("/p/upd.txt");
    expectPlaced("/p/new.txt");
    EXPECT_EQ(mgr.GetAllPendingEventCount(kSession), 0u);
    EXPECT_EQ(std::count(syncs.begin(), syncs.end(), "folder /p"), 1)
        << "not finished as one batch: " << testing::PrintToString(syncs);
    expectNoPayloadLeft();
}

// A delta that does not patch its intact basis, in a batch: its failures count toward the
// limit as they do on their own, so the third one hands the event back and the next attempt
// asks for the whole file. The file beside it is placed with its batch.
TEST_F(BatchDownloadTest, DamagedDeltasInABatchCountTowardTheWholeFile) {
    ASSERT_NO_FATAL_FAILURE(captureLog());
    ASSERT_NO_FATAL_FAILURE(serveDeltaOverPlacedBasis());
    ASSERT_NO_FATAL_FAILURE(
        startStandIn({"--download-mode", "delta", "--download-fault", "damaged_delta:100"}));
    queue("/p/upd.txt");
    queue("/p/new.txt");
    for (int turn = 0; turn < 20 && mgr.GetAllPendingEventCount(kSession) != 0; ++turn) {
        (void)w->RunOnce();
    }
    EXPECT_EQ(mgr.GetAllPendingEventCount(kSession), 0u);
    expectPlaced("/p/new.txt");
    expectPlaced("/p/upd.txt");
    EXPECT_EQ(e2e::CountOf(logText(), "cannot prepare file (incorrect patch file)"), 3u)
        << "a failed patch went uncounted";
    expectNoPayloadLeft();
}

// A transfer cut earlier is resumed inside a batch (its request carries its token, so the
// exchange runs no waiting checks): the checks of the file parked before it run before it is
// parked in turn, and one turn places all three files.
TEST_F(BatchDownloadTest, AResumedTransferInABatchRunsTheWaitingChecksFirst) {
    ASSERT_NO_FATAL_FAILURE(captureLog());
    const std::vector<std::string> rels = {"/r/a.txt", "/r/b.bin", "/r/c.txt"};
    ASSERT_NO_FATAL_FAILURE(serve({{rels[0], content(1000, 94)},
                                   {rels[1], content(300000, 95)},
                                   {rels[2], content(1200, 96)}}));
    ASSERT_NO_FATAL_FAILURE(startStandIn({"--cut-download", "100000"}));
    {
        // b.bin's first transfer, cut, on a worker of its own: its job waits in the resume
        // cache, as a retry leaves it.
        Worker cut(nullptr, nullptr, services());
        ASSERT_EQ(reg.Find(kSession, cut.context.root_entry), 1);
        ASSERT_EQ(conns.get(kConnection, cut.context.connection), 0);
        cut.context.current_event = events_.at(rels[1]);
        cut.context.setPaths();
        const int rc = cut.DownloadRemote();
        ASSERT_LT(rc, 0);
        ASSERT_EQ(cut.HandleError(rc), Worker::ACTION_RETRY);
        cut.ResetResumeInfo();
    }
    ASSERT_FALSE(fs::exists(local(rels[1])));
    for (const std::string& rel : rels) {
        queue(rel);
    }
    ASSERT_TRUE(w->RunOnce());
    for (const std::string& rel : rels) {
        expectPlaced(rel);
    }
    EXPECT_EQ(mgr.GetAllPendingEventCount(kSession), 0u);
    EXPECT_EQ(logText().find("could not be finished with its batch"), std::string::npos)
        << logText();
    expectNoPayloadLeft();
}

// ---- The batch's rows in one commit ---------------------------------------------------------

// The rows of a batch are written in one transaction. When it fails (a trigger that another
// connection planted in the event database refuses one row, which rolls back all of them), no
// file of the batch is marked done: no row, no up-to-date notice, the "syncing" mark kept, the
// event back in its queue. The files are durable at their places already. Each is tried on its
// own next: the rows the database takes are written, with no conflict copy (the file in place
// is the incoming version); the refused one goes back again and is recorded once the trigger
// is gone.
TEST_F(BatchDownloadTest, FailedCommitOfTheBatchMarksNothingDoneAndEachIsTriedAgain) {
    const std::vector<std::string> rels = {"/r/a.txt", "/r/b.txt", "/r/s/c.txt"};
    const std::string refused = rels[1];
    std::vector<std::string> uptodate;
    mgr.SetIconNotices(nullptr, [&](const ustring& p, const ustring&) {
        uptodate.push_back(p.str().substr(root.size()));
    });
    ASSERT_NO_FATAL_FAILURE(serve(
        {{rels[0], content(700, 80)}, {rels[1], content(800, 81)}, {rels[2], content(900, 82)}}));
    const std::string events_db = config + "/db/event.sqlite";
    const auto marked = [&] {
        int status = -1;
        const std::string out = testsupport::sqliteShell(
            dir.file("file-status.sqlite"), "SELECT path FROM fstatinfo ORDER BY path;", &status);
        EXPECT_EQ(status, 0);
        return out;
    };
    int status = -1;
    testsupport::sqliteShell(
        events_db,
        "CREATE TRIGGER refuse BEFORE INSERT ON event_table WHEN NEW.path = '" + refused +
            "' BEGIN SELECT RAISE(ABORT, 'refused'); END;",
        &status);
    ASSERT_EQ(status, 0);
    for (const std::string& rel : rels) {
        queue(rel);
    }
    const std::string all_marked =
        local(rels[0]) + "\n" + local(rels[1]) + "\n" + local(rels[2]) + "\n";
    ASSERT_EQ(marked(), all_marked);

    ASSERT_TRUE(w->RunOnce());
    EXPECT_EQ(rowsOf(rels), 0u) << "a row of the failed commit is left";
    EXPECT_TRUE(uptodate.empty()) << testing::PrintToString(uptodate);
    EXPECT_EQ(marked(), all_marked);
    EXPECT_EQ(mgr.GetAllPendingEventCount(kSession), rels.size());
    EXPECT_FALSE(w->context.current_event.isValid());
    for (const std::string& rel : rels) {
        EXPECT_TRUE(ReadBytes(local(rel)) == served.at(rel)) << rel << " is not in place";
    }
    expectNoPayloadLeft();

    // Each on its own: two recorded, the refused one back again.
    for (int turn = 0; turn < 10 && !(hasRow(rels[0]) && hasRow(rels[2])); ++turn) {
        ASSERT_TRUE(w->RunOnce());
    }
    expectPlaced(rels[0]);
    expectPlaced(rels[2]);
    EXPECT_FALSE(hasRow(refused));
    EXPECT_EQ(std::set<std::string>(uptodate.begin(), uptodate.end()),
              (std::set<std::string>{rels[0], rels[2]}));
    EXPECT_EQ(marked(), local(refused) + "\n");

    testsupport::sqliteShell(events_db, "DROP TRIGGER refuse;", &status);
    ASSERT_EQ(status, 0);
    for (int turn = 0; turn < 10 && mgr.GetAllPendingEventCount(kSession) != 0; ++turn) {
        (void)w->RunOnce();
    }
    for (const std::string& rel : rels) {
        expectPlaced(rel);
    }
    EXPECT_EQ(mgr.GetAllPendingEventCount(kSession), 0u);
    EXPECT_EQ(marked(), "");
    EXPECT_EQ(uptodate.size(), rels.size()) << testing::PrintToString(uptodate);
    // Nothing but the server's files: no conflict copy that no edit caused.
    EXPECT_EQ(folderNames(local("/r")), (std::vector<std::string>{"a.txt", "b.txt", "s"}));
    EXPECT_EQ(folderNames(local("/r/s")), std::vector<std::string>{"c.txt"});
    expectNoPayloadLeft();
}

// ---- A local edit during the batch ---------------------------------------------------------

// A file appears at a batched path while the batch is placed (after the conflict test, or
// after the second look just before the rename). Batched or not, it ends the same: the server's
// file at the path, the local edit kept under a conflict name beside it, the row recorded.
TEST_F(BatchDownloadTest, LocalEditDuringTheBatchEndsAsForASingleDownload) {
    const std::string edit = "edited locally";
    struct Case {
        const char* name;
        bool batch;
        bool at_checked;
    };
    const Case cases[] = {
        {"batched, after the test", true, false},
        {"one by one, after the test", false, false},
        {"batched, before the rename", true, true},
        {"one by one, before the rename", false, true},
    };
    ASSERT_NO_FATAL_FAILURE(serveFolderPairs("/e", "doc.txt", "other.txt", 20));
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = "/e" + std::to_string(n++);
        const std::string doc = folder + "/doc.txt";
        const std::string other = folder + "/other.txt";
        w = makeWorker(c.batch);
        queue(doc);
        queue(other);
        int edits = 0;
        g_beforePlace = [&](Worker& worker, bool checked) {
            if (worker.GetPath().str() == doc && checked == c.at_checked && edits++ == 0) {
                WriteBytes(local(doc), edit);
            }
        };
        while (w->RunOnce()) {
        }
        g_beforePlace = nullptr;
        EXPECT_GT(edits, 0) << "the edit was never made";
        expectPlaced(doc);
        expectPlaced(other);
        std::vector<std::string> aside;
        for (const std::string& name : folderNames(local(folder))) {
            if (name != "doc.txt" && name != "other.txt") {
                aside.push_back(ReadBytes(local(folder + "/" + name)));
                EXPECT_NE(name.find("_Conflict"), std::string::npos) << name;
            }
        }
        EXPECT_EQ(aside, std::vector<std::string>{edit});
        EXPECT_EQ(mgr.GetAllPendingEventCount(kSession), 0u);
        expectNoPayloadLeft();
    }
}

// ---- A removal before the row is written --------------------------------------------------

// The user removes a file once it is placed, while its folder is synced and before its row is
// written. The detector's report of the removal finds no row to note; queued before the row
// stands, a removal event finds none to send, and queued while the download still holds the
// path, it meets the download's server event, which wins over a local removal and runs again.
// Either way the removal is noted once the row stands (what a kill leaves the merge after a
// restart), queued, and carried out on the server: the file is never brought back, and the row
// and the note go with the removal. The other file of the folder is placed as ever.
TEST_F(BatchDownloadTest, FileRemovedBeforeItsRowIsWrittenIsRemovedOnTheServer) {
    struct Case {
        const char* name;
        bool batch;
        bool reported; // the detector's removal is queued while the download holds the path
    };
    const Case cases[] = {
        {"batched", true, false},
        {"one by one", false, false},
        {"batched, reported meanwhile", true, true},
        {"one by one, reported meanwhile", false, true},
    };
    ASSERT_NO_FATAL_FAILURE(serveFolderPairs("/u", "gone.txt", "kept.txt", 60));
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = "/u" + std::to_string(n++);
        const std::string gone = folder + "/gone.txt";
        const std::string kept = folder + "/kept.txt";
        w = makeWorker(c.batch);
        queue(gone);
        queue(kept);
        bool removed = false;
        g_fsync = [&](int fd) {
            if (!removed && describeSync(fd) == "folder " + folder && fs::exists(local(gone))) {
                EXPECT_FALSE(hasRow(gone)) << "the row was written before its folder was synced";
                removed = fs::remove(local(gone));
                if (c.reported) {
                    mgr.PushLocalEvent(ev(Event::EV_REMOVE, 0, gone));
                }
            }
            return fileOpRealSyscalls().fsync(fd);
        };
        g_fileOpSyscalls.fsync = fsyncTrampoline;
        std::set<std::string> noted;
        while (w->RunOnce()) {
            if (hasRow(gone)) {
                // Between the turns: the row written, its removal noted and queued.
                ASSERT_EQ(event_db->getRemovalsSeen(noted), 0);
                EXPECT_EQ(noted.count(gone), 1u) << "the removal is not noted";
            }
            EXPECT_FALSE(fs::exists(local(gone))) << "the removed file was brought back";
        }
        g_fileOpSyscalls = fileOpRealSyscalls();
        g_fsync = nullptr;
        ASSERT_TRUE(removed) << "the file was never removed at its folder's sync";
        EXPECT_FALSE(fs::exists(share(gone))) << "the removal never reached the server";
        EXPECT_FALSE(hasRow(gone));
        ASSERT_EQ(event_db->getRemovalsSeen(noted), 0);
        EXPECT_EQ(noted, std::set<std::string>{});
        expectPlaced(kept);
        EXPECT_EQ(mgr.GetAllPendingEventCount(kSession), 0u);
        expectNoPayloadLeft();
    }
}

// ---- An interruption while files are parked ------------------------------------------------

// While the batch is finished the worker counts as busy with its session: at the fsyncs of the
// staged files (no event is the worker's own then) and while a file is placed, an interruption
// of the session or of its connection reaches it, one of another session or connection does
// not. Left set, the interruption leaves every file either finished or back in its queue with
// nothing of it on disk, and the next turns finish the rest.
TEST_F(BatchDownloadTest, InterruptionOfTheSessionReachesAParkedBatch) {
    struct Filter {
        const char* name;
        Worker::AbortFilter filter;
        bool reaches;
    };
    auto sess = [](uint64_t id) {
        Worker::AbortFilter f;
        f.sess_id = id;
        f.sess_id_set = true;
        return f;
    };
    auto conn = [](uint64_t id) {
        Worker::AbortFilter f;
        f.conn_id = id;
        f.conn_id_set = true;
        return f;
    };
    const std::vector<Filter> filters = {
        {"other session", sess(kSession + 1), false},
        {"other connection", conn(kConnection + 1), false},
        {"its connection", conn(kConnection), true},
        {"its session", sess(kSession), true}, // last: stays set
    };
    struct Where {
        const char* name;
        bool at_staged_fsync;
    };
    const Where wheres[] = {{"staged files synced", true}, {"file placed", false}};

    std::map<std::string, std::string> files;
    for (int n = 0; n < 2; ++n) {
        for (int k = 0; k < 3; ++k) {
            files["/i" + std::to_string(n) + "/f" + std::to_string(k)] =
                content(700 + k, 40 + n * 3 + k);
        }
    }
    ASSERT_NO_FATAL_FAILURE(serve(files));
    int n = 0;
    for (const Where& where : wheres) {
        SCOPED_TRACE(where.name);
        const std::string folder = "/i" + std::to_string(n++);
        std::vector<std::string> rels;
        for (int k = 0; k < 3; ++k) {
            rels.push_back(folder + "/f" + std::to_string(k));
            queue(rels.back());
        }
        w = makeWorker(true);
        int tried = 0;
        auto interrupt = [&] {
            if (tried++ != 0) {
                return;
            }
            for (const Filter& f : filters) {
                SCOPED_TRACE(f.name);
                (void)w->SetAbort(false);
                w->SetAbort(f.filter, nullptr);
                EXPECT_EQ(w->isAborted(), f.reaches);
            }
        };
        g_fsync = [&](int fd) {
            if (where.at_staged_fsync && describeSync(fd).rfind("staged ", 0) == 0) {
                interrupt();
            }
            return fileOpRealSyscalls().fsync(fd);
        };
        g_beforePlace = [&](Worker&, bool) {
            if (!where.at_staged_fsync) {
                interrupt();
            }
        };
        g_fileOpSyscalls.fsync = fsyncTrampoline;
        ASSERT_TRUE(w->RunOnce());
        g_beforePlace = nullptr;
        g_fileOpSyscalls = fileOpRealSyscalls();
        EXPECT_GT(tried, 0) << "the hook never ran in the batch";

        // Each file finished, or back in its queue with nothing of it on disk.
        size_t back = 0;
        for (const std::string& rel : rels) {
            SCOPED_TRACE(rel);
            if (hasRow(rel)) {
                expectPlaced(rel);
            } else {
                ++back;
                EXPECT_FALSE(fs::exists(local(rel)));
            }
        }
        EXPECT_EQ(mgr.GetAllPendingEventCount(kSession), back);
        expectNoPayloadLeft();

        (void)w->SetAbort(false);
        int turns = 0;
        while (w->RunOnce() && ++turns < 10) {
        }
        for (const std::string& rel : rels) {
            expectPlaced(rel);
        }
        EXPECT_EQ(mgr.GetAllPendingEventCount(kSession), 0u);
    }
}

// An interruption of the session that reaches the worker while it gathers a batch (here while
// the second file is staged, which happens while the server answers the third download) ends
// the gathering: the download it stops goes back to its queue and the turn takes no further
// event. The files in hand are finished or back in their queue with nothing of them on disk,
// and once the interruption is over the next turns finish the rest.
TEST_F(BatchDownloadTest, InterruptionWhileGatheringTakesNoFurtherEvent) {
    const std::vector<std::string> rels = {"/g/f0", "/g/f1", "/g/f2"};
    ASSERT_NO_FATAL_FAILURE(serve(
        {{rels[0], content(500, 90)}, {rels[1], content(600, 91)}, {rels[2], content(700, 92)}}));
    for (const std::string& rel : rels) {
        queue(rel);
    }
    std::vector<std::string> staged;
    g_startWriteOut = [&](int fd) {
        const std::string what = describeSync(fd);
        if (what.rfind("staged ", 0) == 0) {
            staged.push_back(what.substr(7));
            if (staged.size() == 2) {
                Worker::AbortFilter f;
                f.sess_id = kSession;
                f.sess_id_set = true;
                w->SetAbort(f, nullptr);
                EXPECT_TRUE(w->isAborted());
            }
        }
        return fileOpRealSyscalls().start_write_out(fd, 0, 0);
    };
    g_fileOpSyscalls.start_write_out = startWriteOutTrampoline;
    ASSERT_TRUE(w->RunOnce());
    EXPECT_EQ(staged.size(), 2u) << "events taken after the interruption: "
                                 << testing::PrintToString(staged);

    size_t back = 0;
    for (const std::string& rel : rels) {
        SCOPED_TRACE(rel);
        if (hasRow(rel)) {
            expectPlaced(rel);
        } else {
            ++back;
            EXPECT_FALSE(fs::exists(local(rel)));
        }
    }
    EXPECT_GE(back, 1u);
    EXPECT_EQ(mgr.GetAllPendingEventCount(kSession), back);
    expectNoPayloadLeft();

    (void)w->SetAbort(false);
    int turns = 0;
    while (w->RunOnce() && ++turns < 10) {
    }
    g_fileOpSyscalls = fileOpRealSyscalls();
    for (const std::string& rel : rels) {
        expectPlaced(rel);
    }
    EXPECT_EQ(mgr.GetAllPendingEventCount(kSession), 0u);
}

// ---- A loop that ends with files parked ----------------------------------------------------

// The worker's loop ends while files are parked (here by a fault thrown while the batch's
// staged files are synced): each parked download goes back to its queue from the slot it is
// held in, with nothing of it left in the working folder. Nothing stays held for the worker:
// run again, it takes them all as it takes any event (the queue never warns of a task pulling
// while still holding) and finishes them.
TEST_F(BatchDownloadTest, ParkedDownloadsGoBackFromTheirOwnSlotsWhenTheLoopEnds) {
    ASSERT_NO_FATAL_FAILURE(captureLog());
    const std::vector<std::string> rels = {"/h/f0", "/h/f1", "/h/f2"};
    ASSERT_NO_FATAL_FAILURE(serve(
        {{rels[0], content(500, 93)}, {rels[1], content(600, 94)}, {rels[2], content(700, 95)}}));
    for (const std::string& rel : rels) {
        queue(rel);
    }
    g_fsync = [this](int fd) {
        if (describeSync(fd).rfind("staged ", 0) == 0) {
            throw std::runtime_error("the disk went away");
        }
        return fileOpRealSyscalls().fsync(fd);
    };
    g_fileOpSyscalls.fsync = fsyncTrampoline;
    ASSERT_EQ(w->Run(), 0);
    ASSERT_EQ(w->Join(), 0); // the loop ends by itself with the throw
    g_fileOpSyscalls = fileOpRealSyscalls();
    EXPECT_TRUE(w->HasFailed());
    EXPECT_EQ(mgr.GetAllPendingEventCount(kSession), rels.size());
    for (const std::string& rel : rels) {
        EXPECT_FALSE(hasRow(rel)) << rel;
        EXPECT_FALSE(fs::exists(local(rel))) << rel;
    }
    expectNoPayloadLeft();

    w->SetState(Task::RUN);
    int turns = 0;
    while (w->RunOnce() && ++turns < 10) {
    }
    for (const std::string& rel : rels) {
        expectPlaced(rel);
    }
    EXPECT_EQ(mgr.GetAllPendingEventCount(kSession), 0u);
    EXPECT_EQ(logText().find("pulled while still holding"), std::string::npos) << logText();
}

// ---- Two sessions on one worker ------------------------------------------------------------

// Small downloads of two sessions queued together (the queue hands them out in turn, one of
// each session), and a change of one of them arriving while its download is under way. One
// turn finishes every file: no turn ends with a download parked, whose hold the next turn's
// pull would take over (the queue warns of a task pulling while still holding, and the change
// would be stranded behind a hold nobody ends). Each batch holds one session's files, and each
// folder that received a file is synced in its own session folder. The change is queued again
// once its path's download is finished, and a later turn takes it.
TEST_F(BatchDownloadTest, TwoSessionsQueuedTogetherEndEveryTurnWithNothingParked) {
    ASSERT_NO_FATAL_FAILURE(captureLog());
    const std::vector<std::string> first = {"/s/a1", "/s/a2"};
    const std::vector<std::string> second = {"/t/b1", "/t/b2"};
    ASSERT_NO_FATAL_FAILURE(serve({{first[0], content(1100, 80)},
                                   {first[1], content(1200, 81)},
                                   {second[0], content(1300, 82)},
                                   {second[1], content(1400, 83)}}));
    ASSERT_NO_FATAL_FAILURE(addSecondSession());
    for (size_t n = 0; n < 2; ++n) {
        queue(first[n]);
        queue2(second[n]);
    }
    bool pushed = false;
    g_startWriteOut = [&](int fd) {
        if (!pushed && bytesOfFd(fd) == served.at(second[0])) {
            pushed = true;
            Event change = ev(Event::EV_MODIFY, 0, second[0]);
            change.m_sess_id = kSession2;
            mgr.PushLocalEvent(change);
        }
        return fileOpRealSyscalls().start_write_out(fd, 0, 0);
    };
    g_fileOpSyscalls.start_write_out = startWriteOutTrampoline;
    std::vector<std::string> syncs;
    recordSyncs(syncs);
    g_fileOpSyscalls.fsync = fsyncTrampoline;

    ASSERT_TRUE(w->RunOnce());
    EXPECT_TRUE(pushed);
    for (const std::string& rel : first) {
        expectPlaced(rel);
    }
    for (const std::string& rel : second) {
        expectPlacedIn(rel, root2, *event_db2);
    }
    EXPECT_EQ(mgr.GetAllPendingEventCount(kSession), 0u);

    int turns = 0;
    while (w->RunOnce() && ++turns < 10) {
    }
    g_fileOpSyscalls = fileOpRealSyscalls();
    EXPECT_EQ(mgr.GetAllPendingEventCount(kSession2), 0u) << "the change was stranded";
    EXPECT_FALSE(w->context.current_event.isValid());
    expectNoPayloadLeft();
    EXPECT_EQ(folderNames(root2 + "/.MarvessaWorkingDirectory"),
              std::vector<std::string>{"#MarvRecycle"});
    EXPECT_EQ(logText().find("pulled while still holding"), std::string::npos) << logText();

    // Each batch: its staged files, then its folders, all of one session.
    std::set<int> batch; // the sessions of the staged files since the last folder
    bool folders = false;
    std::set<std::string> synced_folders;
    for (const std::string& what : syncs) {
        if (what.rfind("staged ", 0) == 0) {
            if (folders) {
                batch.clear();
                folders = false;
            }
            batch.insert(what.rfind("staged /t/", 0) == 0 ? 2 : 1);
        } else if (what.rfind("folder ", 0) == 0) {
            folders = true;
            ASSERT_EQ(batch.size(), 1u) << testing::PrintToString(syncs);
            EXPECT_EQ(what, *batch.begin() == 2 ? "folder 2:/t" : "folder /s")
                << testing::PrintToString(syncs);
            synced_folders.insert(what);
        }
    }
    EXPECT_EQ(synced_folders, (std::set<std::string>{"folder /s", "folder 2:/t"}))
        << testing::PrintToString(syncs);
}

} // namespace
