// Download placement, conflicts and commit on real folders: replies are built as a download
// leaves them (the payload a file in the working folder), deltas come from rdiff, and the
// placed files and recorded signatures are checked against rdiff and MD4 of the bytes.
#include "sync/worker.h"

#include "core/error_codes.h"
#include "core/file_op_syscalls.h"
#include "core/rooted_copy.h"
#include "core/rooted_path.h"
#include "daemon/task.h"
#include "detect/event_manager.h"
#include "sync/dir_walk.h"

#include "delta_test_util.h"
#include "support/file_checks.h"
#include "support/item_stat.h"
#include "support/temp_dir.h"
#include "support/test_text.h"
#include "worker_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using deltatest::md4Hex;
using deltatest::randomBytes;
using testsupport::ModeOf;
using testsupport::SetTimes;

namespace fs = std::filesystem;

constexpr uint32_t kOldTime = 1600000000;
constexpr uint32_t kNewTime = 1700000000;

std::function<void(Worker&, bool)> g_hook;
void hookTrampoline(Worker& w, bool checked) {
    if (g_hook)
        g_hook(w, checked);
}
std::function<void()> g_afterMade;
void afterMadeTrampoline(Worker&) {
    if (g_afterMade)
        g_afterMade();
}

// What is at a path, in one word: "none", "dir", "link", or "file:<content>".
std::string describe(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return "none";
    if (S_ISDIR(st.st_mode))
        return "dir";
    if (S_ISLNK(st.st_mode))
        return "link";
    return "file:" + readText(path);
}

// The items of a folder that carry a conflict name, each described.
std::multiset<std::string> conflictCopies(const std::string& folder) {
    std::multiset<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (name.find("_pc1_") != std::string::npos && name.find("_Conflict") != std::string::npos)
            out.insert(describe(e.path().string()));
    }
    return out;
}

std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        out.push_back(e.path().filename().string());
    return out;
}

class DownloadPlaceTest : public WorkerFixture {
public:
    std::unique_ptr<Worker> w;
    std::string working = root + "/.MarvessaWorkingDirectory";
    std::string outside = dir.file("outside"); // beside the session folder
    int payloads = 0;

    void SetUp() override {
        WorkerFixture::SetUp();
        ASSERT_EQ(::mkdir(working.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(outside.c_str(), 0755), 0);
        w = std::make_unique<Worker>(nullptr, nullptr, services());
        Worker::s_beforePlace = hookTrampoline;
        Worker::s_afterMade = afterMadeTrampoline;
    }
    void TearDown() override {
        Worker::s_beforePlace = nullptr;
        Worker::s_afterMade = nullptr;
        g_hook = nullptr;
        g_afterMade = nullptr;
        g_fileOpSyscalls = fileOpRealSyscalls();
        w.reset();
        WorkerFixture::TearDown();
    }

    // The worker holds a server change of rel, as the download action leaves its context.
    void hold(const std::string& rel, bool is_dir = false, bool msdos = false) {
        w->context.clear();
        Registry::Entry e;
        ASSERT_EQ(reg.Find(kSession, e), 1);
        e.isMSDOS = msdos;
        w->context.root_entry = e;
        ConnectionInfo info;
        info.conn_id = kConnection;
        info.computer_name = "pc1";
        w->context.connection = Connection(info, nullptr, nullptr);
        w->context.current_event =
            ev(Event::EV_MODIFY, Event::F_SERVER | (is_dir ? Event::F_DIR : 0u), rel);
        w->context.setPaths();
        DBFileInfo rec;
        w->context.database_record = event_db->getEventInfo(rel, rec) == 1 ? rec : DBFileInfo();
    }

    std::string put(const std::string& rel, const std::string& content, time_t mtime = kOldTime) {
        const std::string full = root + rel;
        fs::create_directories(fs::path(full).parent_path());
        writeText(full, content);
        SetTimes(full, mtime);
        return full;
    }

    // Records rel as synced with this content (and its present time on disk when there).
    void fileRow(const std::string& rel, const std::string& content, uint32_t exec = 0) {
        DBFileInfo r;
        r.isExist = 1;
        r.syncID = 5;
        r.maxSyncID = 5;
        r.fileType = 0;
        r.fileSize = content.size();
        r.fileCheckSum = md4Hex(content);
        struct stat st {};
        r.fileModTime =
            ::lstat((root + rel).c_str(), &st) == 0 ? static_cast<uint32_t>(st.st_mtime) : kOldTime;
        r.execBit = exec;
        r.path = rel;
        ASSERT_EQ(event_db->setEventInfo(r), 0);
    }
    void dirRow(const std::string& rel) { recordSyncedFolder(rel, kOldTime); }

    // A received payload in the working folder, as the stream leaves it.
    std::string payload(const std::string& bytes) {
        const std::string p = working + "/payload" + std::to_string(++payloads);
        writeText(p, bytes);
        return p;
    }
    static PObject slice(const std::string& path, uint64_t length) {
        PObject::binary_type b;
        b.offset = length;
        b.length = length;
        b.path = path;
        PObject o;
        o = b;
        return o;
    }
    // A whole-file reply; `announced` is what the server says the content is.
    PObject wholeReply(const std::string& bytes, const std::string& announced) {
        PObject r;
        r["sync_id"] = uint64_t{9};
        r["max_id"] = uint64_t{9};
        r["is_dir"] = false;
        r["file"]["refer"] = false;
        r["file"]["is_delta"] = false;
        r["file"]["data"] = slice(payload(bytes), bytes.size());
        r["file"]["size"] = static_cast<uint64_t>(announced.size());
        r["file"]["hash"] = md4Hex(announced);
        r["mtime"]["refer"] = false;
        r["mtime"]["mtime"] = kNewTime;
        return r;
    }
    PObject wholeReply(const std::string& bytes) { return wholeReply(bytes, bytes); }
    // A delta reply from the basis content to `target`, the delta made by rdiff.
    PObject deltaReply(const std::string& basis, const std::string& target,
                       uint64_t announced_size) {
        const std::string b = dir.file("basis.bin"), t = dir.file("target.bin");
        const std::string sig = dir.file("basis.sig"), delta = dir.file("delta.bin");
        writeText(b, basis);
        writeText(t, target);
        EXPECT_TRUE(deltatest::rdiffSignature(b, sig));
        EXPECT_TRUE(deltatest::rdiffDelta(sig, t, delta));
        PObject r = wholeReply(readText(delta), target);
        r["file"]["is_delta"] = true;
        r["file"]["size"] = announced_size;
        return r;
    }
    static PObject dirReply() {
        PObject r;
        r["sync_id"] = uint64_t{9};
        r["max_id"] = uint64_t{9};
        r["is_dir"] = true;
        r["mtime"]["refer"] = false;
        r["mtime"]["mtime"] = kNewTime;
        return r;
    }

    std::string rdiffSig(const std::string& file) {
        return deltatest::rdiffSignatureBytes(file, dir.file("expected.sig"));
    }

    int place(PObject& reply, TempFile& sign) {
        return reply["is_dir"].asBool() ? w->ProcessDownloadDirectory(reply)
                                        : w->ProcessDownloadFile(reply, sign);
    }
};

// ---- Conflicts: basis x local x incoming -----------------------------------------------------

enum class Basis { None, File, Folder };
enum class Local { None, SameAsBasis, Edited, Folder, Link, LinkOfRecordedSize };
enum class Incoming { SameAsLocal, Other, Folder };

struct ConflictCase {
    Basis basis;
    Local local;
    Incoming incoming;
    std::string at_path;              // what is at the path afterwards
    std::multiset<std::string> aside; // what was saved under conflict names
};

// The recorded content; the link target is as long, so that the link has the recorded size.
const std::string kBasis = "basis-content-of-the-file";
const std::string kEdited = "edited locally";
const std::string kOther = "a different server version";

TEST_F(DownloadPlaceTest, ConflictsBetweenBasisLocalItemAndIncomingVersion) {
    const std::string target_long(kBasis.size(), 't'); // dangling, but of the recorded size
    writeText(outside + "/t", "outside");
    const std::vector<ConflictCase> cases = {
        // No row.
        {Basis::None, Local::None, Incoming::Other, "file:" + kOther, {}},
        {Basis::None, Local::None, Incoming::Folder, "dir", {}},
        {Basis::None, Local::Edited, Incoming::SameAsLocal, "file:" + kEdited, {}},
        {Basis::None, Local::Edited, Incoming::Other, "file:" + kOther, {"file:" + kEdited}},
        {Basis::None, Local::Edited, Incoming::Folder, "dir", {"file:" + kEdited}},
        {Basis::None, Local::Folder, Incoming::Other, "file:" + kOther, {"dir"}},
        {Basis::None, Local::Folder, Incoming::Folder, "dir", {}},
        {Basis::None, Local::Link, Incoming::Other, "file:" + kOther, {"link"}},
        {Basis::None, Local::Link, Incoming::Folder, "dir", {"link"}},
        // A file row.
        {Basis::File, Local::None, Incoming::Other, "file:" + kOther, {}},
        {Basis::File, Local::None, Incoming::Folder, "dir", {}},
        {Basis::File, Local::SameAsBasis, Incoming::SameAsLocal, "file:" + kBasis, {}},
        {Basis::File, Local::SameAsBasis, Incoming::Other, "file:" + kOther, {}},
        {Basis::File, Local::SameAsBasis, Incoming::Folder, "dir", {}},
        {Basis::File, Local::Edited, Incoming::SameAsLocal, "file:" + kEdited, {}},
        {Basis::File, Local::Edited, Incoming::Other, "file:" + kOther, {"file:" + kEdited}},
        {Basis::File, Local::Edited, Incoming::Folder, "dir", {"file:" + kEdited}},
        {Basis::File, Local::Folder, Incoming::Other, "file:" + kOther, {"dir"}},
        {Basis::File, Local::Folder, Incoming::Folder, "dir", {}},
        {Basis::File, Local::Link, Incoming::Other, "file:" + kOther, {"link"}},
        {Basis::File, Local::Link, Incoming::Folder, "dir", {"link"}},
        {Basis::File, Local::LinkOfRecordedSize, Incoming::Other, "file:" + kOther, {"link"}},
        // A folder row.
        {Basis::Folder, Local::None, Incoming::Other, "file:" + kOther, {}},
        {Basis::Folder, Local::SameAsBasis, Incoming::Other, "file:" + kOther, {}},
        {Basis::Folder, Local::SameAsBasis, Incoming::Folder, "dir", {}},
        {Basis::Folder, Local::Edited, Incoming::SameAsLocal, "file:" + kEdited, {}},
        {Basis::Folder, Local::Edited, Incoming::Other, "file:" + kOther, {"file:" + kEdited}},
        {Basis::Folder, Local::Edited, Incoming::Folder, "dir", {"file:" + kEdited}},
        {Basis::Folder, Local::Link, Incoming::Other, "file:" + kOther, {"link"}},
    };
    int n = 0;
    for (const ConflictCase& c : cases) {
        const std::string folder = "/case" + std::to_string(++n);
        const std::string rel = folder + "/item";
        const std::string full = root + rel;
        SCOPED_TRACE("case " + std::to_string(n));
        fs::create_directories(root + folder);
        std::string local_content;
        switch (c.local) {
        case Local::None:
            break;
        case Local::SameAsBasis:
            if (c.basis == Basis::Folder) {
                fs::create_directories(full);
            } else {
                put(rel, kBasis);
                local_content = kBasis;
            }
            break;
        case Local::Edited:
            put(rel, kEdited);
            local_content = kEdited;
            break;
        case Local::Folder:
            fs::create_directories(full);
            break;
        case Local::Link:
            ASSERT_EQ(::symlink((outside + "/t").c_str(), full.c_str()), 0);
            break;
        case Local::LinkOfRecordedSize:
            ASSERT_EQ(::symlink(target_long.c_str(), full.c_str()), 0);
            break;
        }
        if (c.basis == Basis::File) {
            fileRow(rel, kBasis);
        } else if (c.basis == Basis::Folder) {
            dirRow(rel);
        }
        hold(rel, c.incoming == Incoming::Folder);
        PObject reply = c.incoming == Incoming::Folder ? dirReply()
                        : c.incoming == Incoming::Other
                            ? wholeReply(kOther)
                            : wholeReply(local_content.empty() ? kOther : local_content);
        TempFile sign;
        EXPECT_EQ(place(reply, sign), 0);
        EXPECT_EQ(describe(full), c.at_path);
        EXPECT_EQ(conflictCopies(root + folder), c.aside);
    }
    EXPECT_EQ(readText(outside + "/t"), "outside");
}

// A file coming where a synced folder stands: the folder goes only when the server had all of
// it; an unsynced or edited item inside keeps the whole folder under a conflict name.
// A folder the download makes is noted before it is made: the detector's report of its creation
// then expands it as a folder made here. One that was there already is not noted (a report of
// its creation would be someone else's).
TEST_F(DownloadPlaceTest, AFolderItMakesMarksTheExpansionOfItsCreation) {
    const struct {
        const char* rel;
        bool there;
        bool made_here;
    } cases[] = {
        {"/new", false, true},
        {"/new-parent/new", false, true},
        {"/old", true, false},
    };
    class Puller : public Task {
    public:
        Puller() : Task(nullptr, nullptr) {}
    } puller;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rel);
        if (c.there) {
            fs::create_directories(root + c.rel);
        }
        hold(c.rel, true);
        PObject reply = dirReply();
        ASSERT_EQ(w->ProcessDownloadDirectory(reply), 0);
        EXPECT_EQ(describe(root + c.rel), "dir");
        mgr.IssueExpand(kSession, c.rel);
        Event e;
        ASSERT_EQ(mgr.PullEvent(&puller, e), 0);
        EXPECT_EQ(e.m_path.str(), c.rel);
        EXPECT_EQ(e.isMadeHere(), c.made_here);
        Event newer;
        ASSERT_EQ(mgr.DoneEvent(&puller, newer), 0);
    }
}

// A folder made and at once removed or replaced, before its mode is set, counts as placed: its
// record is what the person's change is judged against (failing, the folder would come down
// again in place of what the person put there). Nothing is changed through a link, nor the
// mode of a file put in its place.
TEST_F(DownloadPlaceTest, AFolderReplacedRightAfterItIsMadeCountsAsPlaced) {
    ASSERT_EQ(::chmod(outside.c_str(), 0644), 0); // what the folder's mode would change
    struct stat outside_before {};
    ASSERT_EQ(::stat(outside.c_str(), &outside_before), 0);
    struct Case {
        const char* rel;
        std::function<void(const std::string& full)> replace;
        std::string left;
    };
    const std::vector<Case> cases = {
        {"/removed", [](const std::string& full) { fs::remove(full); }, "none"},
        {"/linked",
         [&](const std::string& full) {
             fs::rename(full, dir.file("linked_away"));
             fs::create_directory_symlink(outside, full);
         },
         "link"},
        {"/file",
         [](const std::string& full) {
             fs::remove(full);
             writeText(full, "mine");
             fs::permissions(full, fs::perms(0600));
         },
         "file:mine"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rel);
        const std::string full = root + c.rel;
        g_afterMade = [&] { c.replace(full); };
        hold(c.rel, true);
        PObject reply = dirReply();
        reply["exec_bit"]["refer"] = false; // as the server sends it for a folder
        reply["exec_bit"]["exec_bit"] = false;
        EXPECT_EQ(w->ProcessDownloadDirectory(reply), 0);
        g_afterMade = nullptr;
        EXPECT_EQ(describe(full), c.left);
    }
    struct stat st {};
    ASSERT_EQ(::stat(outside.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode, outside_before.st_mode);
    EXPECT_TRUE(fs::is_empty(outside));
    ASSERT_EQ(::stat((root + "/file").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "the person's file keeps its mode";
}

// A folder the download fails to make (its parent became a file just before) leaves no note: a
// creation reported later at that path is someone else's, and its expansion must queue every file.
TEST_F(DownloadPlaceTest, AFolderItFailsToMakeLeavesNoNote) {
    fs::create_directories(root + "/parent");
    g_hook = [&](Worker&, bool checked) {
        if (!checked) {
            fs::remove_all(root + "/parent");
            writeText(root + "/parent", "now a file");
        }
    };
    hold("/parent/new", true);
    PObject reply = dirReply();
    EXPECT_LT(w->ProcessDownloadDirectory(reply), 0);
    g_hook = nullptr;
    EXPECT_EQ(describe(root + "/parent"), "file:now a file");

    fs::remove(root + "/parent");
    fs::create_directories(root + "/parent/new");
    mgr.IssueExpand(kSession, "/parent/new");
    class Puller : public Task {
    public:
        Puller() : Task(nullptr, nullptr) {}
    } puller;
    Event e;
    ASSERT_EQ(mgr.PullEvent(&puller, e), 0);
    EXPECT_EQ(e.m_path.str(), "/parent/new");
    EXPECT_FALSE(e.isMadeHere());
    Event newer;
    ASSERT_EQ(mgr.DoneEvent(&puller, newer), 0);
}

TEST_F(DownloadPlaceTest, TypeJumpOverFolderKeepsWhatTheServerNeverHad) {
    struct Case {
        const char* name;
        std::function<void(const std::string& rel)> inside;
        bool folder_kept;
        const char* kept_edit = nullptr; // "a" inside the kept folder holds this, when set
    };
    const std::vector<Case> cases = {
        {"all synced",
         [&](const std::string& rel) {
             put(rel + "/a", "A");
             fileRow(rel + "/a", "A");
         },
         false},
        {"unsynced file", [&](const std::string& rel) { put(rel + "/new", "mine"); }, true},
        {"edited file",
         [&](const std::string& rel) {
             put(rel + "/a", "A");
             fileRow(rel + "/a", "A");
             put(rel + "/a", "AB", kNewTime);
         },
         true, "AB"},
        // Only the time tells this edit from the synced file.
        {"file edited at its size with a new time",
         [&](const std::string& rel) {
             put(rel + "/a", "A");
             fileRow(rel + "/a", "A");
             put(rel + "/a", "B", kNewTime);
         },
         true, "B"},
        // Size and time alike, and nothing tells that the row was written after the file's
        // second (it has no signature): the content decides.
        {"file edited at its size and time",
         [&](const std::string& rel) {
             put(rel + "/a", "A");
             fileRow(rel + "/a", "A");
             put(rel + "/a", "B");
         },
         true, "B"},
        {"unsynced folder",
         [&](const std::string& rel) { fs::create_directories(root + rel + "/sub"); }, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = "/jump" + std::to_string(++n);
        const std::string rel = folder + "/item";
        fs::create_directories(root + rel);
        dirRow(rel);
        c.inside(rel);
        hold(rel);
        PObject reply = wholeReply(kOther);
        TempFile sign;
        ASSERT_EQ(w->ProcessDownloadFile(reply, sign), 0);
        EXPECT_EQ(describe(root + rel), "file:" + kOther);
        const auto aside = conflictCopies(root + folder);
        ASSERT_EQ(aside.size(), c.folder_kept ? 1u : 0u);
        if (c.folder_kept) {
            EXPECT_EQ(*aside.begin(), "dir");
        }
        if (c.kept_edit != nullptr) {
            std::string edit;
            for (const std::string& name : entries(root + folder)) {
                if (name != "item") {
                    edit = describe(root + folder + "/" + name + "/a");
                }
            }
            EXPECT_EQ(edit, std::string("file:") + c.kept_edit);
        }
    }
    // The unsynced file itself is still there, inside the renamed folder.
    bool found = false;
    for (const std::string& name : entries(root + "/jump2"))
        found = found || readText(root + "/jump2/" + name + "/new") == "mine";
    EXPECT_TRUE(found);
}

// ---- The local item changes between the conflict test and the rename -----------------------

TEST_F(DownloadPlaceTest, UserEditBetweenTestAndRenameSurvives) {
    struct Case {
        const char* name;
        const char* local; // local content before (the basis is kBasis)
        bool at_checked;   // the hook acts after the second look (just before the rename)
        const char* write; // what the user writes at the path in the hook
        std::multiset<std::string> aside;
    };
    const std::vector<Case> cases = {
        // The unchanged basis is edited once the test has passed it.
        {"edit after the test", kBasis.c_str(), false, "user edit", {"file:user edit"}},
        // The edit has the basis's size: only its time and content differ.
        {"same-size edit",
         kBasis.c_str(),
         false,
         "basis-content-of-the-fil!",
         {"file:basis-content-of-the-fil!"}},
        // The conflict rename emptied the path; a new file appears just before the rename.
        {"file appears in the emptied path",
         kEdited.c_str(),
         true,
         "sneaked in",
         {"file:" + kEdited, "file:sneaked in"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = "/edit" + std::to_string(++n);
        const std::string rel = folder + "/doc.txt";
        put(rel, kBasis);
        fileRow(rel, kBasis);
        put(rel, c.local);
        int calls = 0;
        g_hook = [&](Worker&, bool checked) {
            if (checked == c.at_checked && calls++ == 0) {
                writeText(root + rel, c.write);
                SetTimes(root + rel, kNewTime + 7);
            }
        };
        hold(rel);
        PObject reply = wholeReply(kOther);
        TempFile sign;
        ASSERT_EQ(w->ProcessDownloadFile(reply, sign), 0);
        g_hook = nullptr;
        EXPECT_EQ(describe(root + rel), "file:" + kOther);
        EXPECT_EQ(conflictCopies(root + folder), c.aside);
    }
}

// ---- Content: whole files, deltas, failed patches -------------------------------------------

TEST_F(DownloadPlaceTest, WholeFileAndDeltaPlaceTheServerContentWithItsSignature) {
    const std::string basis = randomBytes(40000, 1);
    std::string target = basis;
    target.replace(10000, 500, randomBytes(700, 2));
    target += randomBytes(3000, 3);
    for (bool delta : {false, true}) {
        SCOPED_TRACE(delta ? "delta" : "whole");
        const std::string rel = delta ? "/d/file.bin" : "/w/file.bin";
        put(rel, basis);
        fileRow(rel, basis);
        hold(rel);
        PObject reply = delta ? deltaReply(basis, target, target.size()) : wholeReply(target);
        TempFile sign;
        ASSERT_EQ(w->ProcessDownloadFile(reply, sign), 0);
        EXPECT_EQ(readText(root + rel), target);
        struct stat st {};
        ASSERT_EQ(::stat((root + rel).c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, kNewTime);
        EXPECT_EQ(readText(sign.getPath().str()), rdiffSig(root + rel));
        ASSERT_EQ(w->CommitDatabaseDownload(reply, w->context.database_record, sign.getPath()), 0);
        DBFileInfo row;
        ASSERT_EQ(event_db->getEventInfo(rel, row), 1);
        EXPECT_EQ(row.syncID, 9u);
        EXPECT_EQ(row.fileCheckSum, md4Hex(target));
        EXPECT_EQ(readText(row.signaturePath.str()), rdiffSig(root + rel));
    }
}

// Each worker makes the signatures of its downloads in a staging folder of its own inside the
// sign folder (so that workers never wait for one folder's lock); the recorded signature is
// moved to its place from there, and a staging folder removed meanwhile is made again.
TEST_F(DownloadPlaceTest, SignaturesAreMadeInTheWorkersOwnStagingFolder) {
    std::string staging;
    for (const std::string rel : {"/s/one", "/s/two"}) {
        SCOPED_TRACE(rel);
        const std::string content = kOther + rel;
        hold(rel);
        const std::string sign_dir = w->GetSignDirectory().str();
        PObject reply = wholeReply(content);
        TempFile sign;
        ASSERT_EQ(w->ProcessDownloadFile(reply, sign), 0);
        const fs::path made(sign.getPath().str());
        ASSERT_EQ(made.parent_path().parent_path().string(), sign_dir);
        const std::string folder = made.parent_path().filename().string();
        EXPECT_EQ(folder.rfind("staging-w", 0), 0u) << folder;
        EXPECT_EQ(ModeOf(made.parent_path().string()) & 0777, 0700u);
        EXPECT_EQ(readText(made.string()), rdiffSig(root + rel));
        ASSERT_EQ(w->CommitDatabaseDownload(reply, w->context.database_record, sign.getPath()), 0);
        DBFileInfo row;
        ASSERT_EQ(event_db->getEventInfo(rel, row), 1);
        EXPECT_EQ(fs::path(row.signaturePath.str()).parent_path().string().rfind(sign_dir, 0), 0u);
        EXPECT_EQ(readText(row.signaturePath.str()), rdiffSig(root + rel));
        EXPECT_FALSE(fs::exists(made)); // moved, not copied
        staging = made.parent_path().string();
        fs::remove_all(staging); // the next download makes it again
    }
    // Something else where the staging folder belongs: the download fails, nothing is placed.
    writeText(staging, "not a folder");
    const std::string rel = "/s/three";
    hold(rel);
    PObject reply = wholeReply(kOther);
    const std::string staged = reply["file"]["data"].asBinary().path.str();
    TempFile sign;
    EXPECT_EQ(w->ProcessDownloadFile(reply, sign), ERR_SYS);
    EXPECT_EQ(describe(root + rel), "none");
    EXPECT_EQ(describe(staged), "none"); // the payload is not left behind
    EXPECT_EQ(readText(staging), "not a folder");
}

// A delta's new signature takes the basis' recorded entries only while the basis is the
// recorded version. The recorded signature here has one strong sum altered (its weak sum
// intact), so the new signature shows whether the record was trusted: taken while the size, the
// time and the signature's later time vouch for it; hashed anew (rdiff's bytes) otherwise.
TEST_F(DownloadPlaceTest, DeltaTakesTheRecordedSignatureOnlyForTheRecordedBasis) {
    const std::string basis = randomBytes(40 * 2048 + 100, 31);
    std::string target = basis;
    target.replace(6 * 2048, 2048, randomBytes(2048, 32)); // in place: copies stay aligned
    const auto alterFirstStrongSum = [](std::string sig) {
        sig[12 + 4] = static_cast<char>(sig[12 + 4] ^ 0x5A);
        return sig;
    };
    writeText(dir.file("target.copy"), target);
    const std::string hashed = rdiffSig(dir.file("target.copy"));
    const std::string taken = alterFirstStrongSum(hashed); // block 0 is copied in place

    struct Row {
        const char* name;
        std::function<void(const std::string& rel, DBFileInfo& record)> before_record;
        std::function<void(const std::string& rel)> after_record;
        bool trusted;
    };
    const auto none = [](const std::string&) {};
    const std::vector<Row> rows = {
        {"the recorded version", [](const std::string&, DBFileInfo&) {}, none, true},
        {"rewritten since, same size", [](const std::string&, DBFileInfo&) {},
         [&](const std::string& rel) { put(rel, basis, kOldTime + 10); }, false},
        {"recorded with another size",
         [](const std::string&, DBFileInfo& record) { record.fileSize += 1; }, none, false},
        {"signature written in the basis' second", [](const std::string&, DBFileInfo&) {},
         [&](const std::string&) {
             SetTimes(w->context.database_record.signaturePath.str(), kOldTime);
         },
         false},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string rel = "/sig/" + std::to_string(++n) + ".bin";
        put(rel, basis);
        writeText(dir.file("basis.copy"), basis);
        const std::string stored = dir.file("stored.sig");
        writeText(stored, alterFirstStrongSum(rdiffSig(dir.file("basis.copy"))));
        DBFileInfo record;
        record.isExist = 1;
        record.syncID = 5;
        record.maxSyncID = 5;
        record.fileType = 0;
        record.fileSize = basis.size();
        record.fileCheckSum = md4Hex(basis);
        record.fileModTime = kOldTime;
        record.path = rel;
        record.signaturePath = stored;
        row.before_record(rel, record);
        ASSERT_EQ(event_db->setEventInfo(record), 0);
        hold(rel);
        ASSERT_TRUE(pathExists(w->context.database_record.signaturePath.str()));
        row.after_record(rel);
        PObject reply = deltaReply(basis, target, target.size());
        TempFile sign;
        ustring new_file;
        ASSERT_EQ(w->PrepareDownloadFile(reply, new_file, sign), 0);
        EXPECT_EQ(readText(new_file.str()), target);
        EXPECT_TRUE(readText(sign.getPath().str()) == (row.trusted ? taken : hashed));
        ::unlink(new_file.c_str());
    }
}

// A large basis is hashed beside its patch, and the conflict test takes that hash only while
// the basis is as it was read: a local edit made before the patch, or between the test and the
// rename, is kept under a conflict name even when it keeps the size and puts the old time back.
TEST_F(DownloadPlaceTest, BasisHashedBesideThePatchServesOnlyTheUnchangedBasis) {
    const std::string basis = randomBytes(BasisDigest::kThreadedFrom + 5000, 41);
    std::string target = basis;
    target.replace(300000, 4096, randomBytes(4096, 42));
    std::string edit = basis;
    edit[777] = static_cast<char>(edit[777] ^ 0x20); // same size
    const auto editInPlace = [&](const std::string& path) {
        writeText(path, edit);
        SetTimes(path, kOldTime);
    };
    struct Row {
        const char* name;
        bool edit_before_patch;
        bool edit_after_test;
        unsigned taken; // conflict tests answered from the hash beside the patch
    };
    const std::vector<Row> rows = {
        {"unchanged basis", false, false, 1},
        {"edited before the patch, old time put back", true, false, 0},
        {"edited after the test, old time put back", false, true, 1},
    };
    // Large contents are compared by their MD4, so that a failure prints a line, not megabytes.
    const auto at = [](const std::string& path) {
        const std::string d = describe(path);
        return d.rfind("file:", 0) == 0 ? "file:" + md4Hex(d.substr(5)) : d;
    };
    const auto aside = [](const std::string& folder) {
        std::multiset<std::string> out;
        for (const std::string& d : conflictCopies(folder))
            out.insert(d.rfind("file:", 0) == 0 ? "file:" + md4Hex(d.substr(5)) : d);
        return out;
    };
    const std::string edit_kept = "file:" + md4Hex(edit);
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string folder = "/beside" + std::to_string(++n);
        const std::string rel = folder + "/disk.img";
        put(rel, basis);
        fileRow(rel, basis);
        // The basis' last change lies clearly before the read beside the patch.
        std::this_thread::sleep_for(std::chrono::nanoseconds(BasisDigest::kSettledNs) +
                                    std::chrono::milliseconds(50));
        if (row.edit_before_patch)
            editInPlace(root + rel);
        const unsigned taken_before = w->basisDigest().taken();
        g_hook = [&, calls = 0](Worker&, bool checked) mutable {
            if (row.edit_after_test && !checked && calls++ == 0)
                editInPlace(root + rel);
        };
        hold(rel);
        PObject reply = deltaReply(basis, target, target.size());
        TempFile sign;
        const int placed = w->ProcessDownloadFile(reply, sign);
        g_hook = nullptr;
        EXPECT_EQ(w->basisDigest().taken() - taken_before, row.taken);
        if (row.edit_before_patch) {
            // The delta was made for the basis, not for the edit: nothing may replace the edit
            // with a patch of other bytes. It stays at its path or under a conflict name.
            EXPECT_TRUE(at(root + rel) == edit_kept ||
                        aside(root + folder) == std::multiset<std::string>{edit_kept});
            continue;
        }
        ASSERT_EQ(placed, 0);
        EXPECT_EQ(at(root + rel), "file:" + md4Hex(target));
        EXPECT_EQ(aside(root + folder), row.edit_after_test
                                            ? std::multiset<std::string>{edit_kept}
                                            : std::multiset<std::string>{});
    }
}

// Bad content over an intact basis: nothing is placed, the basis stays, and the failure is
// counted; after the third the whole file still lands.
TEST_F(DownloadPlaceTest, PatchFailuresLeaveTheBasisThenTheWholeFileLands) {
    const std::string basis = randomBytes(30000, 4);
    std::string target = basis;
    target.replace(100, 50, "changed!");
    const std::string rel = "/p/file.bin";
    put(rel, basis);
    fileRow(rel, basis);
    struct Bad {
        const char* name;
        std::function<PObject()> reply;
    };
    const std::vector<Bad> bad = {
        {"damaged delta",
         [&] {
             PObject r = deltaReply(basis, target, target.size());
             writeText(r["file"]["data"].asBinary().path.str(), "rs\x02"
                                                                "6garbage");
             return r;
         }},
        {"wrong hash", [&] { return wholeReply(target + "x", target); }},
        {"delta beyond the announced size",
         [&] { return deltaReply(basis, target, target.size() - 1); }},
    };
    size_t count = 0;
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        hold(rel);
        PObject reply = b.reply();
        const std::vector<std::string> before = entries(working);
        TempFile sign;
        EXPECT_EQ(w->ProcessDownloadFile(reply, sign), ERR_SYS);
        EXPECT_EQ(w->patch_err_count, ++count);
        EXPECT_EQ(readText(root + rel), basis);
        // No patched output is left; only the payloads the reply clean-up deletes.
        std::vector<std::string> after = entries(working);
        EXPECT_LE(after.size(), before.size());
    }
    hold(rel);
    PObject reply = wholeReply(target);
    TempFile sign;
    ASSERT_EQ(w->ProcessDownloadFile(reply, sign), 0);
    EXPECT_EQ(readText(root + rel), target);
}

// A stop while the content is read is no fault of the content: the event goes back without
// counting a patch failure, and nothing changes.
TEST_F(DownloadPlaceTest, InterruptionIsNotCountedAsABadPatch) {
    const std::string basis = randomBytes(20000, 8);
    const std::string target = basis + "tail";
    const std::string rel = "/i/file.bin";
    put(rel, basis);
    fileRow(rel, basis);
    for (bool delta : {true, false}) {
        SCOPED_TRACE(delta ? "delta" : "whole");
        hold(rel);
        PObject reply = delta ? deltaReply(basis, target, target.size()) : wholeReply(target);
        w->abortFlag().set(true);
        TempFile sign;
        EXPECT_EQ(w->ProcessDownloadFile(reply, sign), ERR_INT);
        w->abortFlag().set(false);
        EXPECT_EQ(w->patch_err_count, 0u);
        EXPECT_EQ(readText(root + rel), basis);
    }
}

// A name the file system cannot hold is reported as such (-100), with nothing placed.
TEST_F(DownloadPlaceTest, NameTooLongIsReportedAndNothingPlaced) {
    const std::string longName(300, 'n');
    for (const std::string& rel : {"/long/" + longName, "/" + longName + "/file"}) {
        hold(rel);
        PObject reply = wholeReply(kOther);
        const std::string payload_path = reply["file"]["data"].asBinary().path.str();
        TempFile sign;
        EXPECT_EQ(w->ProcessDownloadFile(reply, sign), -100);
        EXPECT_FALSE(pathExists(payload_path));
    }
    EXPECT_TRUE(entries(root + "/long").empty());
}

// The local file already holds the new version while the payload is bad: it stays, and the
// signature recorded for it is its own, not that of the rejected payload.
TEST_F(DownloadPlaceTest, FallbackToTheLocalFileRecordsItsOwnSignature) {
    const std::string basis = randomBytes(9000, 5);
    const std::string target = randomBytes(12000, 6);
    const std::string rel = "/f/file.bin";
    put(rel, basis);
    fileRow(rel, basis);
    put(rel, target, kNewTime); // the user already has the new content
    hold(rel);
    PObject reply = wholeReply(randomBytes(12000, 7), target);
    TempFile sign;
    ASSERT_EQ(w->ProcessDownloadFile(reply, sign), 0);
    EXPECT_EQ(readText(root + rel), target);
    EXPECT_EQ(readText(sign.getPath().str()), rdiffSig(root + rel));
    EXPECT_EQ(w->patch_err_count, 0u);
}

// ---- Modes ---------------------------------------------------------------------------------

TEST_F(DownloadPlaceTest, OnlyExecuteBitsFollowTheServer) {
    struct Case {
        const char* name;
        int existing; // -1: no file there yet
        mode_t mask;
        bool exec;
        mode_t expected;
    };
    const std::vector<Case> cases = {
        {"0600 file, exec", 0600, 022, true, 0700},
        {"0600 file, no exec", 0600, 022, false, 0600},
        {"0640 file, exec", 0640, 022, true, 0750},
        {"0755 file, no exec", 0755, 022, false, 0644},
        {"new file, umask 022", -1, 022, false, 0644},
        {"new exec file, umask 022", -1, 022, true, 0755},
        {"new file, umask 077", -1, 077, false, 0600},
        {"new exec file, umask 077", -1, 077, true, 0700},
    };
    const mode_t saved = ::umask(022);
    int n = 0;
    // The replaced file's mode is read by its path, or through its folder as the download
    // opened it (a new item's folder is missing: by the path again).
    for (const bool through_folder : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (through_folder ? ", through the folder" : ""));
            const std::string rel = "/m" + std::to_string(++n) + "/file";
            if (c.existing >= 0) {
                put(rel, kBasis);
                ASSERT_EQ(::chmod((root + rel).c_str(), static_cast<mode_t>(c.existing)), 0);
                fileRow(rel, kBasis);
            }
            RootedItem at;
            if (through_folder) {
                EXPECT_EQ(at.open(ustring(root), ustring(rel)) == 0, c.existing >= 0);
            }
            ::umask(c.mask);
            Worker::ForgetProcessUmask();
            hold(rel);
            PObject reply = wholeReply(kOther);
            reply["exec_bit"]["refer"] = false;
            reply["exec_bit"]["exec_bit"] = c.exec;
            TempFile sign;
            EXPECT_EQ(w->ProcessDownloadFile(reply, sign, through_folder ? &at : nullptr), 0);
            ::umask(022);
            EXPECT_EQ(describe(root + rel), "file:" + kOther);
            EXPECT_EQ(ModeOf(root + rel), c.expected) << std::oct << ModeOf(root + rel);
        }
    }
    // Content that did not change: the execute bit alone changes on the file in place.
    const std::string rel = "/m-refer/file";
    put(rel, kBasis);
    ASSERT_EQ(::chmod((root + rel).c_str(), 0600), 0);
    fileRow(rel, kBasis);
    hold(rel);
    PObject reply;
    reply["sync_id"] = uint64_t{9};
    reply["max_id"] = uint64_t{9};
    reply["file"]["refer"] = true;
    reply["exec_bit"]["refer"] = false;
    reply["exec_bit"]["exec_bit"] = true;
    TempFile sign;
    EXPECT_EQ(w->ProcessDownloadFile(reply, sign), 0);
    EXPECT_EQ(ModeOf(root + rel), 0700u);
    EXPECT_TRUE(sign.getPath().empty()); // nothing prepared
    ::umask(saved);
}

TEST_F(DownloadPlaceTest, TheSessionFolderKeepsItsMode) {
    ASSERT_EQ(::chmod(root.c_str(), 0710), 0);
    hold("/", true);
    PObject reply = dirReply();
    reply["exec_bit"]["refer"] = false;
    reply["exec_bit"]["exec_bit"] = false;
    EXPECT_EQ(w->ProcessDownloadDirectory(reply), 0);
    EXPECT_EQ(ModeOf(root), 0710u);
    // A new folder below it gets what the umask allows.
    const mode_t saved = ::umask(027);
    hold("/new/sub", true);
    reply = dirReply();
    EXPECT_EQ(w->ProcessDownloadDirectory(reply), 0);
    ::umask(saved);
    EXPECT_EQ(ModeOf(root + "/new/sub"), 0750u);
    EXPECT_EQ(ModeOf(root), 0710u);
}

// ---- Hostile input -----------------------------------------------------------------------------

TEST_F(DownloadPlaceTest, HostilePathsChangeNothingOutsideTheRoot) {
    ASSERT_EQ(::symlink(outside.c_str(), (root + "/planted").c_str()), 0);
    fs::create_directories(root + "/a");
    struct Case {
        const char* rel;
        bool is_dir;
    };
    const std::vector<Case> cases = {
        {"/../x", false},          {"/a/../../b", false}, {"/planted/f", false},
        {"/planted/sub/f", false}, {"/../y", true},       {"/planted/d", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rel);
        hold(c.rel, c.is_dir);
        PObject reply = c.is_dir ? dirReply() : wholeReply(kOther);
        const std::string payload_path = reply["file"]["data"].asBinary().path.str();
        TempFile sign;
        EXPECT_LT(place(reply, sign), 0);
        EXPECT_TRUE(entries(outside).empty());
        EXPECT_FALSE(pathExists(dir.file("x")));
        EXPECT_FALSE(pathExists(dir.file("b")));
        EXPECT_FALSE(pathExists(dir.file("y")));
        if (!c.is_dir) {
            EXPECT_FALSE(pathExists(payload_path)); // the staged content is discarded
        }
    }
    EXPECT_TRUE(isLink(root + "/planted"));
}

// Replies that do not hold together are refused before anything is written.
TEST_F(DownloadPlaceTest, MalformedRepliesWriteNothing) {
    struct Case {
        const char* name;
        bool with_basis;
        std::function<void(PObject&)> edit;
    };
    const std::vector<Case> cases = {
        {"refer without a basis", false, [](PObject& r) { r["file"]["refer"] = true; }},
        {"no content member without a basis", false, [](PObject& r) { r.asMap().erase("file"); }},
        {"payload outside the working folder", true,
         [this](PObject& r) {
             writeText(outside + "/p", kOther);
             r["file"]["data"] = slice(outside + "/p", kOther.size());
         }},
        {"payload below a folder of the working folder", true,
         [this](PObject& r) {
             fs::create_directories(working + "/sub");
             writeText(working + "/sub/p", kOther);
             r["file"]["data"] = slice(working + "/sub/p", kOther.size());
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string rel = "/bad" + std::to_string(++n);
        if (c.with_basis) {
            put(rel, kBasis);
            fileRow(rel, kBasis);
        }
        hold(rel);
        PObject reply = wholeReply(kOther);
        c.edit(reply);
        TempFile sign;
        EXPECT_EQ(w->ProcessDownloadFile(reply, sign), ERR_PROTO);
        EXPECT_EQ(describe(root + rel), c.with_basis ? "file:" + kBasis : "none");
        if (!c.with_basis) {
            // Nor does the commit record a file that does not exist.
            EXPECT_EQ(w->CommitDatabaseDownload(reply, DBFileInfo(), ustring()), -1);
            DBFileInfo row;
            EXPECT_EQ(event_db->getEventInfo(rel, row), 0);
        }
    }
    EXPECT_EQ(readText(outside + "/p"), kOther);
}

// ---- Durability and FAT times --------------------------------------------------------------

std::vector<std::string> g_syncs;
std::string g_syncTarget;
ino_t g_newInode = 0;
int recordingFsync(int fd) {
    struct stat st {};
    struct stat at {};
    ::fstat(fd, &st);
    const bool placed = ::lstat(g_syncTarget.c_str(), &at) == 0 && at.st_ino == g_newInode;
    // Other files (the signature, databases) may be synced too; only the new file and folders
    // matter for the order.
    if (S_ISDIR(st.st_mode) || st.st_ino == g_newInode) {
        g_syncs.push_back(std::string(S_ISDIR(st.st_mode) ? "folder" : "file") +
                          (placed ? " placed" : " staged"));
    }
    return fileOpRealSyscalls().fsync(fd);
}
int recordingWriteOut(int fd, off_t offset, off_t length) {
    struct stat st {};
    ::fstat(fd, &st);
    if (st.st_ino == g_newInode) {
        g_syncs.push_back("write-out staged");
    }
    return fileOpRealSyscalls().start_write_out(fd, offset, length);
}
int failingWriteOut(int, off_t, off_t) {
    errno = EIO;
    return -1;
}

// The early write-out is only a head start: the staged file is still synced before its rename,
// also when the write-out could not be started.
TEST_F(DownloadPlaceTest, NewFileIsSyncedThenRenamedThenItsFolderSynced) {
    for (bool write_out_fails : {false, true}) {
        SCOPED_TRACE(write_out_fails ? "write-out fails" : "write-out started");
        const std::string rel = write_out_fails ? "/dur/failing" : "/dur/file";
        put(rel, kBasis);
        fileRow(rel, kBasis);
        hold(rel);
        PObject reply = wholeReply(kOther);
        struct stat st {};
        ASSERT_EQ(::stat(reply["file"]["data"].asBinary().path.c_str(), &st), 0);
        g_newInode = st.st_ino;
        g_syncTarget = root + rel;
        g_syncs.clear();
        g_fileOpSyscalls.fsync = recordingFsync;
        g_fileOpSyscalls.start_write_out = write_out_fails ? failingWriteOut : recordingWriteOut;
        TempFile sign;
        ASSERT_EQ(w->ProcessDownloadFile(reply, sign), 0);
        g_fileOpSyscalls = fileOpRealSyscalls();
        EXPECT_EQ(readText(root + rel), kOther);
        const std::vector<std::string> expected =
            write_out_fails
                ? std::vector<std::string>{"file staged", "folder placed"}
                : std::vector<std::string>{"write-out staged", "file staged", "folder placed"};
        EXPECT_EQ(g_syncs, expected);
    }
}

TEST_F(DownloadPlaceTest, OddReplyTimeOnFatIsSetAndRecordedOneSecondLower) {
    const std::string rel = "/fat/file";
    hold(rel, false, true);
    PObject reply = wholeReply(kOther);
    reply["mtime"]["mtime"] = kNewTime + 1;
    w->AdjustMtimeForMSDOS(reply);
    TempFile sign;
    ASSERT_EQ(w->ProcessDownloadFile(reply, sign), 0);
    struct stat st {};
    ASSERT_EQ(::stat((root + rel).c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, kNewTime);
    ASSERT_EQ(w->CommitDatabaseDownload(reply, DBFileInfo(), sign.getPath()), 0);
    DBFileInfo row;
    ASSERT_EQ(event_db->getEventInfo(rel, row), 1);
    EXPECT_EQ(row.fileModTime, kNewTime);
    // Without "mtime" the other time member is the one adjusted.
    PObject other;
    other["common_attribute"]["mtime"] = kNewTime + 3;
    w->AdjustMtimeForMSDOS(other);
    EXPECT_EQ(other["common_attribute"]["mtime"].asUInt32(), kNewTime + 2);
}

// ---- The commit ------------------------------------------------------------------------------

TEST_F(DownloadPlaceTest, CommitTakesEachAttributeFromTheReplyOrTheBasis) {
    DBFileInfo basis;
    basis.isExist = 1;
    basis.syncID = 5;
    basis.maxSyncID = 6;
    basis.fileSize = 11;
    basis.fileCheckSum = md4Hex("hello world");
    basis.fileModTime = kOldTime;
    basis.execBit = 1;
    basis.macHash = "mac0";
    basis.unixUid = 7;
    basis.unixHash = "u0";
    basis.aclHash = "a0";
    basis.sharePrivHash = "s0";

    struct Case {
        const char* name;
        std::function<void(PObject&)> reply;
        std::function<void(const DBFileInfo&)> check;
    };
    const std::vector<Case> cases = {
        {"every map refers",
         [](PObject& r) {
             for (const char* key : {"file", "mtime", "exec_bit", "mac_attribute", "unix_perm",
                                     "marvessa_acl", "share_priv"})
                 r[key]["refer"] = true;
         },
         [&](const DBFileInfo& row) {
             EXPECT_EQ(row.fileSize, basis.fileSize);
             EXPECT_EQ(row.fileCheckSum, basis.fileCheckSum);
             EXPECT_EQ(row.fileModTime, basis.fileModTime);
             EXPECT_EQ(row.execBit, 1u);
             EXPECT_EQ(row.macHash, "mac0");
             EXPECT_EQ(row.unixUid, 7u);
             EXPECT_EQ(row.aclHash, "a0");
             EXPECT_EQ(row.sharePrivHash, "s0");
         }},
        {"folder with file values",
         [](PObject& r) {
             r["is_dir"] = true;
             r["file"]["refer"] = false;
             r["file"]["size"] = uint64_t{99};
             r["file"]["hash"] = "ffff";
         },
         [](const DBFileInfo& row) {
             EXPECT_EQ(row.fileType, 1);
             EXPECT_EQ(row.fileSize, 0u);
             EXPECT_EQ(row.fileCheckSum, "");
         }},
        {"no time member: the time on disk", [](PObject&) {},
         [](const DBFileInfo& row) { EXPECT_EQ(row.fileModTime, kNewTime + 40); }},
        {"attributes recorded, never applied",
         [](PObject& r) {
             r["unix_perm"]["refer"] = false;
             r["unix_perm"]["uid"] = uint32_t{1000};
             r["unix_perm"]["mode"] = uint32_t{0640};
             r["unix_perm"]["local_hash"] = "u1";
             r["marvessa_acl"]["refer"] = false;
             r["marvessa_acl"]["acl"] = "acl-text";
             r["marvessa_acl"]["local_hash"] = "a1";
             r["share_priv"]["refer"] = false;
             r["share_priv"]["disabled"] = true;
             r["share_priv"]["ro_list"] = "bob";
             r["share_priv"]["local_hash"] = "s1";
             r["exec_bit"]["refer"] = false;
             r["exec_bit"]["exec_bit"] = uint32_t{0};
         },
         [](const DBFileInfo& row) {
             EXPECT_EQ(row.unixUid, 1000u);
             EXPECT_EQ(row.unixMode, 0640u);
             EXPECT_EQ(row.unixHash, "u1");
             EXPECT_EQ(row.aclAttribute, "acl-text");
             EXPECT_EQ(row.aclHash, "a1");
             EXPECT_EQ(row.sharePrivDisabled, 1u);
             EXPECT_EQ(row.sharePrivRoList, "bob");
             EXPECT_EQ(row.sharePrivHash, "s1");
             EXPECT_EQ(row.execBit, 0u);
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string rel = "/c" + std::to_string(++n);
        put(rel, "hello world", kNewTime + 40);
        hold(rel);
        PObject reply;
        reply["sync_id"] = uint64_t{20};
        reply["max_id"] = uint64_t{21};
        reply["is_dir"] = false;
        c.reply(reply);
        DBFileInfo b = basis;
        b.path = rel;
        ASSERT_EQ(w->CommitDatabaseDownload(reply, b, ustring()), 0);
        DBFileInfo row;
        ASSERT_EQ(event_db->getEventInfo(rel, row), 1);
        EXPECT_EQ(row.syncID, 20u);
        EXPECT_EQ(row.maxSyncID, 21u);
        c.check(row);
    }
}

// ---- Placing into another file system (a mount point below the session folder) -------------

// The name of what fd is open on, as /proc shows it.
std::string nameOfFd(int fd) {
    char link[64];
    char name[4096];
    std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, name, sizeof(name) - 1);
    return n > 0 ? fs::path(std::string(name, static_cast<size_t>(n))).filename().string()
                 : std::string();
}

// What the fsync hook of the copies sees and does.
struct AcrossMount {
    static inline std::function<void()> at_copy_sync; // run at the first sync of a copy
    static inline std::vector<std::string> syncs;
    static inline ino_t staged = 0;          // the staged file in the working folder
    static inline std::string staged_path;   // ... and its path
    static inline std::string target;
};

int acrossMountFsync(int fd) {
    struct stat st {};
    ::fstat(fd, &st);
    struct stat at {};
    const bool placed = ::lstat(AcrossMount::target.c_str(), &at) == 0;
    if (IsPartFileName(nameOfFd(fd))) {
        AcrossMount::syncs.push_back(std::string("copy synced") +
                                     (placed ? ", target there" : ""));
        if (auto hook = std::exchange(AcrossMount::at_copy_sync, nullptr)) {
            hook();
        }
    } else if (st.st_ino == AcrossMount::staged && !S_ISDIR(st.st_mode)) {
        AcrossMount::syncs.push_back("staged synced");
    } else if (S_ISDIR(st.st_mode)) {
        struct stat kept {};
        AcrossMount::syncs.push_back(
            std::string("folder synced, ") + (placed ? "target there, " : "") +
            (::lstat(AcrossMount::staged_path.c_str(), &kept) == 0 ? "staged kept"
                                                                    : "staged gone"));
    }
    return fileOpRealSyscalls().fsync(fd);
}

class DownloadAcrossMountTest : public DownloadPlaceTest {
public:
    void SetUp() override {
        DownloadPlaceTest::SetUp();
        ASSERT_EQ(::mkdir((root + "/mnt").c_str(), 0755), 0);
        if (::geteuid() != 0 ||
            ::mount("tmpfs", (root + "/mnt").c_str(), "tmpfs", 0, "size=16m,mode=0755") != 0) {
            GTEST_SKIP() << "cannot mount a tmpfs here";
        }
        m_mounted = true;
        AcrossMount::syncs.clear();
        AcrossMount::at_copy_sync = nullptr;
        g_fileOpSyscalls.fsync = acrossMountFsync;
    }
    void TearDown() override {
        g_fileOpSyscalls = fileOpRealSyscalls();
        AcrossMount::at_copy_sync = nullptr;
        if (m_mounted) {
            (void)::umount2((root + "/mnt").c_str(), MNT_DETACH);
        }
        DownloadPlaceTest::TearDown();
    }

    // The reply for rel, whose payload the hook knows as the staged file.
    PObject replyFor(const std::string& rel, const std::string& bytes) {
        PObject reply = wholeReply(bytes);
        AcrossMount::staged_path = reply["file"]["data"].asBinary().path.str();
        struct stat st {};
        EXPECT_EQ(::stat(AcrossMount::staged_path.c_str(), &st), 0);
        AcrossMount::staged = st.st_ino;
        AcrossMount::target = root + rel;
        return reply;
    }

    bool m_mounted = false;
};

// The copy is synced before it appears at the target, its folder is synced once it is there,
// and only then does the staged file go: a crash at any point leaves the content durable in one
// place at least.
TEST_F(DownloadAcrossMountTest, TheCopyIsSyncedPlacedItsFolderSyncedThenTheStagedFileGoes) {
    const std::string rel = "/mnt/doc.txt";
    hold(rel);
    PObject reply = replyFor(rel, kOther);
    TempFile sign;
    ASSERT_EQ(w->ProcessDownloadFile(reply, sign), 0);
    EXPECT_EQ(AcrossMount::syncs,
              (std::vector<std::string>{"staged synced", "copy synced",
                                        "folder synced, target there, staged kept"}));
    EXPECT_EQ(describe(root + rel), "file:" + kOther);
    EXPECT_EQ(describe(AcrossMount::staged_path), "none");
    EXPECT_EQ(entries(root + "/mnt"), std::vector<std::string>{"doc.txt"});
}

// A walk of the folder (a rescan's) while the copy is being placed there leaves the copy
// alone: it is recorded as the daemon's own, and in flight, and the placing finishes.
TEST_F(DownloadAcrossMountTest, AWalkWhileTheCopyIsPlacedLeavesItAlone) {
    const std::string rel = "/mnt/doc.txt";
    hold(rel);
    PObject reply = replyFor(rel, kOther);
    std::vector<std::string> listed;
    std::vector<std::string> there;
    AcrossMount::at_copy_sync = [&] {
        std::vector<WalkItem> items;
        int err = 0;
        EXPECT_EQ(ReadFolder(ustring(root), ustring("/mnt"), WALK_STAT, event_db.get(), items,
                             nullptr, err),
                  WalkResult::Complete);
        for (const WalkItem& item : items) {
            listed.push_back(item.name);
        }
        there = entries(root + "/mnt");
    };
    TempFile sign;
    ASSERT_EQ(w->ProcessDownloadFile(reply, sign), 0);
    EXPECT_FALSE(static_cast<bool>(AcrossMount::at_copy_sync)) << "no copy was made";
    EXPECT_TRUE(listed.empty()) << "the copy was listed as an item: " << listed.front();
    ASSERT_EQ(there.size(), 1u) << "the walk removed the copy";
    EXPECT_TRUE(IsPartFileName(there.front())) << there.front();
    EXPECT_EQ(describe(root + rel), "file:" + kOther);
    EXPECT_EQ(entries(root + "/mnt"), std::vector<std::string>{"doc.txt"});
}

// The person writes at the path while the copy is made (here: as the copy is synced): what
// they wrote is never replaced unseen. The placing tests the path again and keeps both, the
// person's bytes under a conflict name.
TEST_F(DownloadAcrossMountTest, APersonsFileWrittenDuringTheCopyIsKept) {
    struct Case {
        const char* name;
        bool basis_there; // the recorded file is at the path when the placing starts
    };
    const std::vector<Case> cases = {
        {"the recorded file edited", true},
        {"a file made at the empty path", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = "/mnt/case" + std::to_string(++n);
        const std::string rel = folder + "/doc.txt";
        if (c.basis_there) {
            put(rel, kBasis);
            fileRow(rel, kBasis);
        }
        hold(rel);
        PObject reply = replyFor(rel, kOther);
        AcrossMount::at_copy_sync = [&] {
            writeText(root + rel, "the person's own words");
            SetTimes(root + rel, kNewTime + 9);
        };
        TempFile sign;
        ASSERT_EQ(w->ProcessDownloadFile(reply, sign), 0);
        EXPECT_FALSE(static_cast<bool>(AcrossMount::at_copy_sync)) << "no copy was made";
        EXPECT_EQ(describe(root + rel), "file:" + kOther);
        EXPECT_EQ(conflictCopies(root + folder),
                  std::multiset<std::string>{"file:the person's own words"});
        for (const std::string& name : entries(root + folder)) {
            EXPECT_FALSE(IsPartFileName(name)) << "a copy left: " << name;
        }
    }
}

} // namespace
