// The storage-server stand-in's uploads: "upload" (command 23) of files and folders, its dry run
// and referred content, deltas applied with the real rdiff program and checked by hash, the
// resumable upload's token, status and resume after a cut, the answers for stale or clashing
// uploads, and "remove" refusing when something at or below the path is newer than max_id.
// Spoken on the wire through the project's request code, against the stand-in as a process.
#include "core/error_codes.h"
#include "core/legacy_crypto.h"
#include "support/child_process.h"
#include "support/kexhold_lite.h"
#include "support/stand_in_client.h"
#include "support/temp_dir.h"
#include "support/test_bytes.h"
#include "wire/channel.h"
#include "wire/packet_header.h"
#include "wire/pstream.h"
#include "wire/requests/request_client.h"
#include "wire/requests/request_envelope.h"
#include "wire/requests/ui_requests.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::KexholdLite;
using testsupport::md4Hex;
using testsupport::randomBytes;
using testsupport::ReadBytes;
using testsupport::WriteBytes;
namespace fs = std::filesystem;

constexpr uint64_t kDocs = 1;
constexpr uint32_t kBadContent = 0x9003;
constexpr uint32_t kPathConflict = 0x6002;

uint32_t errorCode(const PObject& reply) {
    return reply.hasMember("error") ? static_cast<uint32_t>(reply["error"]["code"].asUInt64()) : 0u;
}

// One upload as a client builds it. A file's hash and size default to those of its payload.
struct Upload {
    std::string path;
    uint64_t sync_id = 0;
    bool is_dir = false;
    std::string data;    // local file sent as file.data (empty: none)
    uint64_t offset = 0; // slice start in that file
    std::optional<std::string> hash;
    std::optional<uint64_t> size;
    bool refer = false;
    uint64_t file_id = 0;
    bool is_delta = false;
    bool dry_run = false;
    std::optional<uint32_t> mtime;
    std::optional<uint32_t> exec_bit;
    std::string token;      // sent as the resume token when set
    bool resumable = false; // a "resume_upload" on command 27 (also whenever token is set)
};

uint64_t mtimeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_mtime) : 0;
}

class KexholdLiteUploadTest : public ::testing::Test {
protected:
    // docs: a.txt, d/x.txt, data.bin (200 KiB), lnk (a link to a folder outside the share).
    // alice writes, carol only reads.
    void start(const std::vector<std::string>& extra = {}) {
        server.reset();
        ch.Close();
        root = dir.file("server");
        fs::remove_all(root);
        share = root + "/shares/docs";
        outside = dir.file("outside");
        fs::create_directories(outside);
        v1 = randomBytes(200 * 1024, 7);
        testsupport::WriteShareFile(root, "docs", "a.txt", "alpha v1");
        testsupport::WriteShareFile(root, "docs", "d/x.txt", "x");
        testsupport::WriteShareFile(root, "docs", "data.bin", v1);
        fs::create_directory_symlink(outside, share + "/lnk");
        server =
            std::make_unique<KexholdLite>(root, testsupport::AliceWritesCarolReadsOptions(extra));
        connect();
        PObject reply;
        ASSERT_EQ(ProtoAuth2(ch, "alice", "pw-a", "laptop", kDocs, alice, reply), 0);
        ASSERT_EQ(ProtoAuth2(ch, "carol", "pw-c", "laptop", kDocs, carol, reply), 0);
        ASSERT_FALSE(alice.empty());
    }

    // A fresh connection (the sessions stay valid).
    void connect() {
        ch.Close();
        ASSERT_EQ(ProtoConnect(ch, "127.0.0.1", server->port()), 0);
    }

    // A local file with these bytes; its path.
    std::string local(const std::string& name, const std::string& bytes) {
        const std::string path = dir.file("client/" + name);
        WriteBytes(path, bytes);
        return path;
    }

    PObject build(const Upload& u, const ustring& who) {
        PObject r;
        InitRequest(r, u.token.empty() && !u.resumable ? "upload" : "resume_upload");
        r["session"] = who;
        r["view_id"] = kDocs;
        r["node_id"] = 1;
        r["sync_id"] = u.sync_id;
        r["max_id"] = u.sync_id;
        r["path"] = u.path.c_str();
        r["is_dir"] = u.is_dir;
        if (!u.is_dir) {
            const std::string bytes = u.data.empty() ? std::string() : ReadBytes(u.data);
            r["file"]["hash"] = u.hash.value_or(md4Hex(bytes)).c_str();
            r["file"]["size"] = u.size.value_or(bytes.size());
            r["file"]["refer"] = u.refer;
            if (u.file_id != 0) {
                r["file"]["file_id"] = u.file_id;
            }
            if (!u.refer) {
                r["file"]["is_delta"] = u.is_delta;
            }
            if (!u.data.empty() && !u.dry_run) {
                PObject::binary_type slice;
                slice.offset = u.offset;
                slice.length = bytes.size() - u.offset;
                slice.path = u.data.c_str();
                r["file"]["data"] = slice;
            }
        }
        r["mtime"]["refer"] = !u.mtime.has_value();
        if (u.mtime) {
            r["mtime"]["mtime"] = *u.mtime;
        }
        r["exec_bit"]["refer"] = !u.exec_bit.has_value();
        if (u.exec_bit) {
            r["exec_bit"]["exec_bit"] = *u.exec_bit;
        }
        if (u.dry_run) {
            r["dry_run"] = true;
        }
        if (!u.token.empty()) {
            r["_resume_token"] = u.token.c_str();
        }
        return r;
    }

    int send(const Upload& u, PObject& reply, const ustring* who = nullptr) {
        return RunProtocol(ch,
                           u.token.empty() && !u.resumable ? SCMD_EVT_RECV_4 : SCMD_RESUME_TRANSFER,
                           build(u, who != nullptr ? *who : alice), reply);
    }

    PObject upload(const Upload& u, const ustring* who = nullptr) {
        PObject reply;
        EXPECT_EQ(send(u, reply, who), ERR_OK);
        return reply;
    }

    // A plain upload of these bytes.
    Upload plain(const std::string& path, const std::string& bytes, uint64_t sync_id) {
        Upload u;
        u.path = path;
        u.sync_id = sync_id;
        u.data = local("plain" + std::to_string(++m_files), bytes);
        u.mtime = 1600000000;
        u.exec_bit = 0;
        return u;
    }
    // A delta upload of `content` over version sync_id, the delta read from delta_path.
    static Upload deltaUpload(const std::string& path, uint64_t sync_id,
                              const std::string& delta_path, const std::string& content) {
        Upload u;
        u.path = path;
        u.sync_id = sync_id;
        u.data = delta_path;
        u.is_delta = true;
        u.hash = md4Hex(content);
        u.size = content.size();
        u.mtime = 1600000000;
        return u;
    }
    // rdiff's delta from `from` to `to` over 512-byte blocks (a layout the stand-in's own deltas
    // never use), written below the client folder as <name>.delta; its path.
    std::string rdiffDelta512(const std::string& name, const std::string& from,
                              const std::string& to) {
        const std::string sig = dir.file("client/" + name + "-512.sig");
        const std::string delta = dir.file("client/" + name + "-512.delta");
        EXPECT_EQ(testsupport::runCommand({"rdiff", "-H", "md4", "-R", "rollsum", "-b", "512",
                                           "-S", "8", "signature", local(name + "-from.bin", from),
                                           sig}),
                  0);
        EXPECT_EQ(testsupport::runCommand(
                      {"rdiff", "delta", sig, local(name + "-to.bin", to), delta}),
                  0);
        return delta;
    }

    PObject resumeRequest(const char* action, const std::string& token) {
        PObject r;
        InitRequest(r, action);
        r["session"] = alice;
        r["view_id"] = kDocs;
        if (!token.empty()) {
            r["_resume_token"] = token.c_str();
        }
        return r;
    }

    std::string getToken() {
        PObject reply;
        EXPECT_EQ(
            RunProtocol(ch, SCMD_RESUME_TRANSFER, resumeRequest("resume_get_token", ""), reply),
            ERR_OK);
        return reply["resume_token"].asString().str();
    }

    PObject status(const std::string& token) {
        PObject reply;
        EXPECT_EQ(
            RunProtocol(ch, SCMD_RESUME_TRANSFER, resumeRequest("resume_get_status", token), reply),
            ERR_OK);
        return reply;
    }

    // The sync ids of path's versions, newest first (none for no item).
    std::vector<uint64_t> versions(const std::string& path) {
        PObject reply;
        EXPECT_EQ(ProtoListVersionBySession(ch, alice, kDocs, path.c_str(), reply), 0);
        std::vector<uint64_t> ids;
        if (reply.hasMember("items")) {
            for (const PObject& item : reply["items"].asArray()) {
                ids.push_back(item["sync_id"].asUInt64());
            }
        }
        return ids;
    }

    PObject remove(const std::string& path, uint64_t sync_id, uint64_t max_id) {
        PObject r;
        InitRequest(r, "remove");
        r["session"] = alice;
        r["view_id"] = kDocs;
        r["node_id"] = 1;
        r["sync_id"] = sync_id;
        r["max_id"] = max_id;
        r["path"] = path.c_str();
        PObject reply;
        EXPECT_EQ(RunProtocol(ch, SCMD_EVT_REMOVE, r, reply), ERR_OK);
        return reply;
    }

    // A fresh "resume_download" of path from basis to target on channel c, under a token of
    // its own; the payload lands in the folder "received".
    PObject download(Channel& c, uint64_t basis, uint64_t target,
                     const std::string& path = "/data.bin") {
        const std::string received = dir.file("received");
        fs::create_directories(received);
        PObject request;
        InitRequest(request, "resume_get_token");
        request["session"] = alice;
        request["view_id"] = kDocs;
        PObject token;
        EXPECT_EQ(RunProtocol(c, SCMD_RESUME_TRANSFER, request, token), ERR_OK);
        request = PObject();
        InitRequest(request, "resume_download");
        request["session"] = alice;
        request["view_id"] = kDocs;
        request["node_id"] = 1;
        request["sync_id"] = basis;
        request["max_id"] = basis;
        request["target_sync_id"] = target;
        request["path"] = path.c_str();
        request["file"]["offset"] = 0;
        request["mtime"]["offset"] = 0;
        request["exec_bit"]["offset"] = 0;
        request["force_current_version"] = false;
        request["_resume_token"] = token["resume_token"].asString();
        PStream stream;
        stream.SetDefaultRecvLocation(received.c_str());
        PObject reply;
        EXPECT_EQ(RunProtocol(c, stream, SCMD_RESUME_TRANSFER, request, reply), ERR_OK);
        return reply;
    }

    // The share file equals the local file, as cmp sees them.
    bool sameAs(const std::string& share_rel, const std::string& local_path) {
        return testsupport::runCommand({"cmp", "-s", share + "/" + share_rel, local_path}) == 0;
    }

    bool incomingEmpty() { return fs::is_empty(root + "/incoming"); }

    TempDir dir;
    std::string root;
    std::string share;
    std::string outside;
    std::string v1; // data.bin's content at start
    std::unique_ptr<KexholdLite> server;
    Channel ch{Channel::kDefaultCapacity};
    ustring alice;
    ustring carol;

private:
    int m_files = 0;
};

TEST_F(KexholdLiteUploadTest, WholeFilesAndFoldersAreStoredAsNewVersions) {
    start();
    const uint64_t a1 = versions("/a.txt").at(0);

    // A new file below folders that do not exist yet, and an empty one.
    Upload fresh = plain("/new/deep/n.txt", randomBytes(3000, 1), 0);
    fresh.mtime = 1500000000;
    fresh.exec_bit = 1;
    PObject reply = upload(fresh);
    ASSERT_EQ(errorCode(reply), 0u) << reply.toString().c_str();
    std::set<std::string> members;
    for (const auto& [key, value] : reply.asMap()) {
        members.insert(key.str());
    }
    EXPECT_EQ(members, (std::set<std::string>{"alive", "file", "is_dir", "max_id", "sync_id"}));
    EXPECT_EQ(reply["file"]["refer"].asUInt64(), 0u);
    EXPECT_EQ(reply["file"]["file_id"].asUInt64(), reply["sync_id"].asUInt64());
    EXPECT_EQ(reply["max_id"].asUInt64(), reply["sync_id"].asUInt64());
    EXPECT_GT(reply["sync_id"].asUInt64(), a1);
    EXPECT_TRUE(sameAs("new/deep/n.txt", fresh.data));
    EXPECT_EQ(mtimeOf(share + "/new/deep/n.txt"), 1500000000u);
    EXPECT_TRUE((fs::status(share + "/new/deep/n.txt").permissions() & fs::perms::owner_exec) !=
                fs::perms::none);
    EXPECT_EQ(versions("/new/deep").size(), 1u) << "the parents are items of their own";
    PObject empty = upload(plain("/empty.txt", "", 0));
    ASSERT_EQ(errorCode(empty), 0u) << empty.toString().c_str();
    EXPECT_EQ(ReadBytes(share + "/empty.txt"), "");

    // A change of a.txt: the earlier bytes stay as an earlier version.
    Upload change = plain("/a.txt", "alpha v2, longer", a1);
    reply = upload(change);
    ASSERT_EQ(errorCode(reply), 0u) << reply.toString().c_str();
    EXPECT_TRUE(sameAs("a.txt", change.data));
    EXPECT_EQ(versions("/a.txt"), (std::vector<uint64_t>{reply["sync_id"].asUInt64(), a1}));
    EXPECT_EQ(ReadBytes(root + "/versions/docs/a.txt/1"), "alpha v1");

    // Folders: a new one, then the same again answers its ids and changes nothing.
    Upload folder;
    folder.path = "/e";
    folder.is_dir = true;
    folder.mtime = 1400000000;
    PObject made = upload(folder);
    ASSERT_EQ(errorCode(made), 0u) << made.toString().c_str();
    EXPECT_EQ(made["is_dir"].asUInt64(), 1u);
    EXPECT_FALSE(made.hasMember("file"));
    EXPECT_TRUE(fs::is_directory(share + "/e"));
    PObject again = upload(folder);
    EXPECT_EQ(errorCode(again), 0u);
    EXPECT_EQ(again["sync_id"].asUInt64(), made["sync_id"].asUInt64());
    EXPECT_TRUE(incomingEmpty());
}

TEST_F(KexholdLiteUploadTest, DryRunAnswersAFileIdAndReferStoresThatContent) {
    start();
    const uint64_t a1 = versions("/a.txt").at(0);
    Upload probe;
    probe.path = "/copy.txt";
    probe.hash = md4Hex("alpha v1");
    probe.size = 8;
    probe.dry_run = true;
    probe.mtime = 1600000000;
    PObject reply = upload(probe);
    EXPECT_EQ(errorCode(reply), 0u) << reply.toString().c_str();
    EXPECT_EQ(reply["file"]["file_id"].asUInt64(), a1);
    EXPECT_FALSE(fs::exists(share + "/copy.txt")) << "a dry run stores nothing";
    probe.hash = md4Hex("nothing holds this");
    reply = upload(probe);
    EXPECT_EQ(errorCode(reply), 0u);
    EXPECT_FALSE(reply["file"].hasMember("file_id"));

    // refer with the file id: the content is that version's, no bytes are sent.
    Upload refer_id;
    refer_id.path = "/copy.txt";
    refer_id.hash = md4Hex("alpha v1");
    refer_id.size = 8;
    refer_id.refer = true;
    refer_id.file_id = a1;
    refer_id.mtime = 1600000000;
    reply = upload(refer_id);
    ASSERT_EQ(errorCode(reply), 0u) << reply.toString().c_str();
    EXPECT_EQ(ReadBytes(share + "/copy.txt"), "alpha v1");

    // refer true with the stored hash keeps the content; only the time changes.
    Upload touch;
    touch.path = "/a.txt";
    touch.sync_id = a1;
    touch.hash = md4Hex("alpha v1");
    touch.size = 8;
    touch.refer = true;
    touch.mtime = 1234567890;
    reply = upload(touch);
    ASSERT_EQ(errorCode(reply), 0u) << reply.toString().c_str();
    EXPECT_EQ(reply["file"]["refer"].asUInt64(), 1u);
    EXPECT_EQ(ReadBytes(share + "/a.txt"), "alpha v1");
    EXPECT_EQ(mtimeOf(share + "/a.txt"), 1234567890u);
    const std::vector<uint64_t> after_touch = versions("/a.txt");
    ASSERT_EQ(after_touch.size(), 2u);

    // Content the server does not hold under that hash or id is refused; nothing changes.
    const struct {
        const char* name;
        std::string hash;
        uint64_t file_id;
    } refused[] = {{"referred hash is not the stored one", md4Hex("alpha v9"), 0},
                   {"no version has that file id", md4Hex("alpha v1"), 999999}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        Upload u = touch;
        u.sync_id = after_touch[0];
        u.hash = c.hash;
        u.file_id = c.file_id;
        u.mtime = 1111111111;
        EXPECT_EQ(errorCode(upload(u)), kBadContent);
        EXPECT_EQ(versions("/a.txt"), after_touch);
        EXPECT_EQ(ReadBytes(share + "/a.txt"), "alpha v1");
    }
    EXPECT_TRUE(incomingEmpty());
}

TEST_F(KexholdLiteUploadTest, DeltasAreAppliedWithRdiffAndCheckedByHash) {
    start();
    const uint64_t base = versions("/data.bin").at(0);
    // v2: three changed stretches and a longer tail, as a user's edit leaves a file.
    std::string v2 = v1;
    for (size_t at : {1000u, 70000u, 150000u}) {
        for (size_t i = 0; i < 100; ++i) {
            v2[at + i] = static_cast<char>(v2[at + i] ^ 0x5A);
        }
    }
    v2 += "appended tail";
    const std::string old_file = local("v1.bin", v1);
    const std::string new_file = local("v2.bin", v2);
    const std::string sig = dir.file("client/v1.sig");
    const std::string delta = dir.file("client/v2.delta");
    ASSERT_EQ(testsupport::runCommand({"rdiff", "-H", "md4", "-R", "rollsum", "-b", "2048", "-S",
                                       "8", "signature", old_file, sig}),
              0);
    ASSERT_EQ(testsupport::runCommand({"rdiff", "delta", sig, new_file, delta}), 0);
    const std::string delta_bytes = ReadBytes(delta);
    ASSERT_LT(delta_bytes.size(), v2.size() / 10) << "the delta carries only the changes";
    const std::string truncated = local("truncated.delta", delta_bytes.substr(0, 100));
    const std::string garbage = local("garbage.delta", randomBytes(4000, 3));

    const struct {
        const char* name;
        std::string path;
        uint64_t sync_id;
        std::string data;
        bool is_delta;
        std::string hash;
        uint64_t size;
    } refused[] = {
        {"truncated delta", "/data.bin", base, truncated, true, md4Hex(v2), v2.size()},
        {"garbage delta", "/data.bin", base, garbage, true, md4Hex(v2), v2.size()},
        {"wrong hash", "/data.bin", base, delta, true, md4Hex("other"), v2.size()},
        {"rebuilds more than the size", "/data.bin", base, delta, true, md4Hex(v2),
         v2.size() - 100},
        {"delta without a base version", "/fresh.bin", 0, delta, true, md4Hex(v2), v2.size()},
        {"whole file with a wrong hash", "/data.bin", base, new_file, false, md4Hex("other"),
         v2.size()},
        {"whole file shorter than its size", "/data.bin", base, new_file, false, md4Hex(v2),
         v2.size() + 1},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        Upload u;
        u.path = c.path;
        u.sync_id = c.sync_id;
        u.data = c.data;
        u.is_delta = c.is_delta;
        u.hash = c.hash;
        u.size = c.size;
        u.mtime = 1600000000;
        EXPECT_EQ(errorCode(upload(u)), kBadContent);
        EXPECT_EQ(ReadBytes(share + "/data.bin"), v1);
        EXPECT_EQ(versions("/data.bin").size(), 1u);
        EXPECT_FALSE(fs::exists(share + "/fresh.bin"));
        EXPECT_TRUE(incomingEmpty());
    }

    PObject reply = upload(deltaUpload("/data.bin", base, delta, v2));
    ASSERT_EQ(errorCode(reply), 0u) << reply.toString().c_str();
    EXPECT_TRUE(sameAs("data.bin", new_file));
    EXPECT_EQ(ReadBytes(root + "/versions/docs/data.bin/1"), v1);
    EXPECT_TRUE(incomingEmpty());
}

// The delta an upload sent is what a client holding that upload's base is sent for the new
// version: the same bytes (made here with 512-byte blocks, which the stand-in's own deltas never
// use), not a delta made anew from both versions; a client holding another version gets a delta
// of its own.
TEST_F(KexholdLiteUploadTest, TheUploadedDeltaIsSentToAClientHoldingItsBase) {
    start();
    const uint64_t base = versions("/data.bin").at(0);
    std::string v2 = v1;
    v2.replace(50000, 300, std::string(300, 'q'));
    const std::string delta = rdiffDelta512("v2", v1, v2);
    PObject stored = upload(deltaUpload("/data.bin", base, delta, v2));
    ASSERT_EQ(errorCode(stored), 0u) << stored.toString().c_str();
    const uint64_t v2_id = stored["sync_id"].asUInt64();
    PObject v3_reply = upload(plain("/data.bin", v2 + "tail", v2_id));
    ASSERT_EQ(errorCode(v3_reply), 0u) << v3_reply.toString().c_str();

    const PObject from_base = download(ch, base, v2_id);
    ASSERT_TRUE(from_base["file"]["is_delta"].asBool()) << from_base.toString().c_str();
    EXPECT_EQ(ReadBytes(from_base["file"]["data"].asBinary().path.str()), ReadBytes(delta));
    // Asked again, the kept delta is still whole (each transfer gets a copy of its own).
    const PObject again = download(ch, base, v2_id);
    EXPECT_EQ(ReadBytes(again["file"]["data"].asBinary().path.str()), ReadBytes(delta));

    const PObject from_v2 = download(ch, v2_id, 0x7FFFFFFFFFFFFFFFull);
    EXPECT_EQ(errorCode(from_v2), 0u) << from_v2.toString().c_str();
    EXPECT_NE(ReadBytes(from_v2["file"]["data"].asBinary().path.str()), ReadBytes(delta));
}

// A client waiting in a pull is woken by the upload's new version and looks at once: the delta
// the upload sent is kept by then (in the step that stores the version), and it is what the
// client is sent, rather than a delta made anew (which reads both versions whole, and with
// 2048-byte blocks gives other bytes than this 512-byte one). The upload's payload is moved, not
// copied: nothing stays in the incoming folder.
TEST_F(KexholdLiteUploadTest, AClientWokenByADeltaUploadIsSentThatDelta) {
    start({"--pull-wait", "20", "--download-mode", "delta"});
    const std::string old_bytes = randomBytes(4 << 20, 11);
    std::string new_bytes = old_bytes;
    const std::string fresh = randomBytes(new_bytes.size() / 2, 12);
    for (size_t at = 0; at < new_bytes.size(); at += 4096) {
        new_bytes.replace(at, 2048, fresh, at / 2, 2048);
    }
    PObject first = upload(plain("/big.bin", old_bytes, 0));
    ASSERT_EQ(errorCode(first), 0u) << first.toString().c_str();
    const uint64_t base = first["sync_id"].asUInt64();
    const std::string delta = rdiffDelta512("big", old_bytes, new_bytes);

    // The waiting client: told once that nothing is new, its next pull waits for the upload.
    Channel other{Channel::kDefaultCapacity};
    ASSERT_EQ(ProtoConnect(other, "127.0.0.1", server->port()), 0);
    auto pull = [&] {
        PObject request;
        InitRequest(request, "pull_event");
        request["session"] = alice;
        request["view_id"] = kDocs;
        request["sync_id"] = base;
        request["path"] = "/";
        request["recursive"] = true;
        PObject reply;
        EXPECT_EQ(RunProtocol(other, SCMD_EVT_PULL, request, reply), ERR_OK);
        return reply;
    };
    ASSERT_TRUE(pull()["event_list"].asArray().empty());
    PObject woken;
    bool kept_when_woken = false;
    PObject fetched;
    std::thread waiter([&] {
        woken = pull();
        const PObject::array_type& events = woken["event_list"].asArray();
        if (!events.empty()) {
            const uint64_t id = events.back()["sync_id"].asUInt64();
            kept_when_woken =
                fs::exists(root + "/deltas/1-" + std::to_string(base) + "-" + std::to_string(id));
            fetched = download(other, base, id, "/big.bin");
        }
    });
    // The pull is waiting by now (were it not, the check still holds).
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const PObject stored = upload(deltaUpload("/big.bin", base, delta, new_bytes));
    waiter.join();
    ASSERT_EQ(errorCode(stored), 0u) << stored.toString().c_str();
    ASSERT_EQ(woken["event_list"].asArray().size(), 1u) << woken.toString().c_str();
    EXPECT_EQ(woken["event_list"].asArray()[0]["sync_id"].asUInt64(), stored["sync_id"].asUInt64());
    EXPECT_TRUE(kept_when_woken) << "the new version could be seen before its delta was kept";
    ASSERT_TRUE(fetched["file"]["is_delta"].asBool()) << fetched.toString().c_str();
    EXPECT_TRUE(ReadBytes(fetched["file"]["data"].asBinary().path.str()) == ReadBytes(delta))
        << "the delta was made anew instead of the uploaded one being sent";
    EXPECT_TRUE(incomingEmpty());
}

// The answers to uploads that do not simply extend the current version. Nothing on disk changes
// for a refusal; equal content is never a conflict.
TEST_F(KexholdLiteUploadTest, StaleClashingAndUnconfinedUploadsAreAnsweredByRule) {
    start();
    const uint64_t a1 = versions("/a.txt").at(0);
    PObject second = upload(plain("/a.txt", "second", a1));
    ASSERT_EQ(errorCode(second), 0u) << second.toString().c_str();
    const uint64_t a2 = second["sync_id"].asUInt64();

    const struct {
        const char* name;
        std::string path;
        uint64_t sync_id;
        std::string content;
        bool as_carol;
        std::optional<std::string> hash;
        uint32_t code;
        uint64_t answered_id; // success: the ids of the version already there
    } cases[] = {
        {"older sync id, other content", "/a.txt", a1, "third", false, {}, 0x9002, 0},
        {"older sync id, the current content", "/a.txt", a1, "second", false, {}, 0, a2},
        {"new item over other content", "/a.txt", 0, "third", false, {}, kPathConflict, 0},
        {"new item with the same content", "/a.txt", 0, "second", false, {}, 0, a2},
        {"the base is gone", "/gone.txt", 77, "x", false, {}, 0x9001, 0},
        {"a file where a folder is", "/d", 0, "x", false, {}, kPathConflict, 0},
        {"below a file", "/a.txt/x", 0, "x", false, {}, kPathConflict, 0},
        {"through a link out of the share", "/lnk/evil.txt", 0, "x", false, {}, 0x7000, 0},
        {"dot-dot", "/../outside/evil.txt", 0, "x", false, {}, SPROTO_ERR_VIEW_INVALID_PATH, 0},
        {"the share's top", "/", 0, "x", false, {}, SPROTO_ERR_VIEW_INVALID_PATH, 0},
        {"read-only grant", "/r.txt", 0, "x", true, {}, SPROTO_ERR_READ_ONLY, 0},
        {"a hash that is not md4 hex", "/h.txt", 0, "x", false, std::string("XYZ"), kBadContent, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Upload u = plain(c.path, c.content, c.sync_id);
        u.hash = c.hash;
        PObject reply = upload(u, c.as_carol ? &carol : nullptr);
        EXPECT_EQ(errorCode(reply), c.code) << reply.toString().c_str();
        if (c.code == 0) {
            EXPECT_EQ(reply["sync_id"].asUInt64(), c.answered_id);
        }
        EXPECT_EQ(ReadBytes(share + "/a.txt"), "second");
        EXPECT_EQ(versions("/a.txt").size(), 2u);
        EXPECT_TRUE(fs::is_empty(outside));
        EXPECT_TRUE(fs::is_directory(share + "/d"));
        for (const char* absent : {"gone.txt", "r.txt", "h.txt"}) {
            EXPECT_FALSE(fs::exists(share + "/" + absent)) << absent;
        }
        EXPECT_TRUE(incomingEmpty());
    }
}

// A cut keeps N bytes of the token's first attempt; the status tells them, the rest completes it.
TEST_F(KexholdLiteUploadTest, AResumableUploadCutByAFaultIsCompletedFromTheHeldBytes) {
    const std::string content = randomBytes(300000, 11);
    for (uint64_t cut : {uint64_t{0}, uint64_t{123457}, uint64_t{300000}}) {
        SCOPED_TRACE(cut);
        start({"--cut", "resume_upload:" + std::to_string(cut)});
        const std::string token = getToken();
        ASSERT_EQ(token.size(), 32u);
        PObject before = status(token);
        EXPECT_EQ(errorCode(before), 0u) << before.toString().c_str();
        EXPECT_FALSE(before.hasMember("file")) << "nothing began under the token";

        Upload u = plain("/big.bin", content, 0);
        u.token = token;
        PObject reply;
        EXPECT_NE(send(u, reply), ERR_OK) << "the connection ends without a reply";
        EXPECT_TRUE(server->waitForLine("cut resume_upload after " + std::to_string(cut)));
        EXPECT_FALSE(fs::exists(share + "/big.bin"));

        connect();
        PObject held = status(token);
        ASSERT_EQ(errorCode(held), 0u) << held.toString().c_str();
        ASSERT_TRUE(held.hasMember("file"));
        EXPECT_EQ(held["file"]["offset"].asUInt64(), cut);
        EXPECT_EQ(fs::file_size(root + "/uploads/" + token), cut);

        u.offset = held["file"]["offset"].asUInt64();
        reply = upload(u);
        ASSERT_EQ(errorCode(reply), 0u) << reply.toString().c_str();
        EXPECT_TRUE(sameAs("big.bin", u.data));
        EXPECT_FALSE(status(token).hasMember("file")) << "a finished upload holds nothing";
        EXPECT_TRUE(incomingEmpty());
    }
}

// The fault for a client that must cope with a status past its file: the claim grows, the held
// bytes do not, and a whole upload under the token still checks its content.
TEST_F(KexholdLiteUploadTest, StatusExcessClaimsMoreThanTheTokenHolds) {
    start({"--cut", "resume_upload:100", "--status-excess", "1000"});
    const std::string token = getToken();
    EXPECT_FALSE(status(token).hasMember("file")) << "nothing began: nothing to exaggerate";
    Upload u = plain("/s.bin", randomBytes(500, 2), 0);
    u.token = token;
    PObject reply;
    EXPECT_NE(send(u, reply), ERR_OK);
    connect();
    EXPECT_EQ(status(token)["file"]["offset"].asUInt64(), 1100u);
    EXPECT_EQ(fs::file_size(root + "/uploads/" + token), 100u);
    // Sent again from 0, the 100 held bytes plus 500 are not the file: refused, nothing stored.
    EXPECT_EQ(errorCode(upload(u)), kBadContent);
    EXPECT_FALSE(fs::exists(share + "/s.bin"));
}

TEST_F(KexholdLiteUploadTest, TokensAreTheCallersOwnAndHeldBytesAreBounded) {
    start({"--max-upload-bytes", "4096", "--max-request-bytes", "4096"});
    const std::string token = getToken();
    // Carol's token and made-up ones are refused for alice, by status and by upload alike.
    PObject carols;
    PObject request = resumeRequest("resume_get_token", "");
    request["session"] = carol;
    ASSERT_EQ(RunProtocol(ch, SCMD_RESUME_TRANSFER, request, carols), ERR_OK);
    for (const std::string& wrong : {carols["resume_token"].asString().str(),
                                     std::string("../../shares/docs/a.txt"), std::string()}) {
        SCOPED_TRACE(wrong);
        EXPECT_EQ(errorCode(status(wrong)), uint32_t{SPROTO_ERR_RESUME_NOTOKEN});
        Upload u = plain("/t.txt", "tiny", 0);
        u.token = wrong;
        u.resumable = true;
        EXPECT_EQ(errorCode(upload(u)), uint32_t{SPROTO_ERR_RESUME_NOTOKEN});
        EXPECT_FALSE(fs::exists(share + "/t.txt"));
    }

    // A declared size past the bound is refused before any content is sent.
    Upload big = plain("/big.bin", "x", 0);
    big.size = 5000;
    big.dry_run = true;
    EXPECT_EQ(errorCode(upload(big)), uint32_t{SPROTO_ERR_QUOTA});
    // A payload past the bound ends the connection; nothing is kept.
    Upload flood = plain("/flood.bin", randomBytes(20000, 5), 0);
    flood.size = 100;
    PObject reply;
    EXPECT_NE(send(flood, reply), ERR_OK);
    EXPECT_FALSE(fs::exists(share + "/flood.bin"));
    EXPECT_TRUE(incomingEmpty());

    connect();
    Upload ok = plain("/t.txt", "tiny", 0);
    ok.token = token;
    reply = upload(ok);
    EXPECT_EQ(errorCode(reply), 0u) << reply.toString().c_str();
    EXPECT_EQ(ReadBytes(share + "/t.txt"), "tiny");
    // Content within the upload bound counts against it, not against the request's own bound:
    // this request and its 4000 bytes together pass 4096.
    Upload near = plain("/near.bin", randomBytes(4000, 9), 0);
    reply = upload(near);
    EXPECT_EQ(errorCode(reply), 0u) << reply.toString().c_str();
    EXPECT_TRUE(sameAs("near.bin", near.data));
}

// Faults aimed at the upload actions by name; a reply lost after the upload was stored leaves a
// repeated upload answered with the same ids, not a conflict.
TEST_F(KexholdLiteUploadTest, FaultsByActionNameAndARepeatAfterALostReply) {
    const struct {
        std::vector<std::string> fault;
        bool resumable;
        uint32_t code;
    } refused[] = {{{"--fail", "upload:36866"}, false, 0x9002},
                   {{"--fail", "resume_upload:36867"}, true, 0x9003},
                   {{"--fail", "23:16385"}, false, 0x4001}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.fault[1]);
        start(c.fault);
        Upload u = plain("/f.txt", "faulted", 0);
        if (c.resumable) {
            u.token = getToken();
        }
        EXPECT_EQ(errorCode(upload(u)), c.code);
        EXPECT_FALSE(fs::exists(share + "/f.txt"));
        EXPECT_TRUE(incomingEmpty());
    }

    start({"--cut", "upload:0"});
    Upload u = plain("/f.txt", "stored, reply lost", 0);
    PObject lost;
    EXPECT_NE(send(u, lost), ERR_OK);
    EXPECT_EQ(ReadBytes(share + "/f.txt"), "stored, reply lost");
    connect();
    const std::vector<uint64_t> ids = versions("/f.txt");
    ASSERT_EQ(ids.size(), 1u);
    // The repeat (here as the resumable form, which the fault does not cut) still names no
    // version: the server answers the one it stored.
    u.token = getToken();
    PObject repeat = upload(u);
    EXPECT_EQ(errorCode(repeat), 0u) << repeat.toString().c_str();
    EXPECT_EQ(repeat["sync_id"].asUInt64(), ids[0]);
    EXPECT_EQ(versions("/f.txt"), ids);
}

// An upload on an older version of a file: the content and execute bit the share holds now are
// that version already (the upload was stored and its reply lost, or the client placed the
// download and was killed before recording it); anything else is a change made since.
TEST_F(KexholdLiteUploadTest, AStaleBaseWithTheCurrentContentIsTheCurrentVersion) {
    const struct {
        const char* what;
        const char* bytes;
        std::optional<uint32_t> exec_bit;
        uint32_t code; // 0: answered with the current ids, nothing stored
    } cases[] = {
        {"the same content and execute bit", "second", 1, 0},
        {"the same content, execute bit as stored", "second", std::nullopt, 0},
        {"the same content, another execute bit", "second", 0, 0x9002},
        {"other content", "third", 1, 0x9002},
        {"other content of the same size", "secont", 1, 0x9002},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        const uint64_t first = versions("/a.txt").at(0);
        Upload second = plain("/a.txt", "second", first);
        second.exec_bit = 1;
        PObject stored = upload(second);
        ASSERT_EQ(errorCode(stored), 0u) << stored.toString().c_str();
        const std::vector<uint64_t> before = versions("/a.txt");

        Upload stale = plain("/a.txt", c.bytes, first);
        stale.exec_bit = c.exec_bit;
        PObject reply = upload(stale);
        EXPECT_EQ(errorCode(reply), c.code) << reply.toString().c_str();
        if (c.code == 0) {
            EXPECT_EQ(reply["sync_id"].asUInt64(), stored["sync_id"].asUInt64());
        }
        EXPECT_EQ(versions("/a.txt"), before) << "nothing new is stored";
        EXPECT_EQ(ReadBytes(share + "/a.txt"), "second");
    }
}

TEST_F(KexholdLiteUploadTest, RemoveIsRefusedWhileSomethingAtOrBelowIsNewerThanMaxId) {
    start();
    const uint64_t folder = versions("/d").at(0);
    const uint64_t child = versions("/d/x.txt").at(0);
    const uint64_t known = std::max(folder, child); // what the client recorded for /d
    PObject added = upload(plain("/d/y.txt", "added by another client", 0));
    ASSERT_EQ(errorCode(added), 0u) << added.toString().c_str();
    const uint64_t a1 = versions("/a.txt").at(0);
    PObject a2 = upload(plain("/a.txt", "changed on the server", a1));
    ASSERT_EQ(errorCode(a2), 0u);

    EXPECT_EQ(errorCode(remove("/d", folder, known)), uint32_t{SPROTO_ERR_REMOVE_MODIFIED});
    EXPECT_EQ(errorCode(remove("/a.txt", a1, a1)), uint32_t{SPROTO_ERR_REMOVE_MODIFIED});
    EXPECT_EQ(ReadBytes(share + "/d/x.txt"), "x");
    EXPECT_EQ(ReadBytes(share + "/d/y.txt"), "added by another client");
    EXPECT_EQ(ReadBytes(share + "/a.txt"), "changed on the server");

    ASSERT_TRUE(fs::exists(root + "/versions/docs/a.txt/1"));
    EXPECT_EQ(errorCode(remove("/a.txt", a2["sync_id"].asUInt64(), a2["sync_id"].asUInt64())), 0u);
    EXPECT_FALSE(fs::exists(root + "/versions/docs/a.txt")) << "earlier versions go with it";
    EXPECT_EQ(errorCode(remove("/d", folder, added["sync_id"].asUInt64())), 0u);
    EXPECT_FALSE(fs::exists(share + "/d"));
    EXPECT_TRUE(versions("/d/y.txt").empty());
    // Each removal was a change of its own (refusals were not): the next change skips their ids.
    PObject next = upload(plain("/z.txt", "z", 0));
    EXPECT_EQ(next["sync_id"].asUInt64(), a2["sync_id"].asUInt64() + 3);
}

} // namespace
