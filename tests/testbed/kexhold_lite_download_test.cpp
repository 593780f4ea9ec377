// The storage-server stand-in's "resume_download" in full: whole files, deltas made with the real
// rdiff against the basis the request names (checked by `rdiff patch` as the oracle), referred
// content, nothing newer, removed items and forced current versions; a transfer cut after N bytes
// resumed at file.offset N under the same token; the faults a client's patch path must survive;
// and a share changed directly on disk and indexed again on request.
#include "core/error_codes.h"
#include "core/legacy_crypto.h"
#include "support/child_process.h"
#include "support/kexhold_lite.h"
#include "support/stand_in_client.h"
#include "support/temp_dir.h"
#include "support/test_bytes.h"
#include "support/test_text.h"
#include "wire/channel.h"
#include "wire/packet_header.h"
#include "wire/pstream.h"
#include "wire/requests/request_client.h"
#include "wire/requests/request_envelope.h"
#include "wire/requests/ui_requests.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using testsupport::KexholdLite;
using testsupport::md4Hex;
using testsupport::randomBytes;
using testsupport::ReadBytes;
using testsupport::WriteBytes;
namespace fs = std::filesystem;

constexpr uint64_t kDocs = 1;
constexpr uint64_t kCurrent = 0x7FFFFFFFFFFFFFFFull;
constexpr uint8_t kCmdReindex = 240; // the stand-in's own command
constexpr uint64_t kOversizeExtra = 65536;

uint32_t errorCode(const PObject& reply) {
    return reply.hasMember("error") ? static_cast<uint32_t>(reply["error"]["code"].asUInt64()) : 0u;
}

bool hasPayload(const PObject& reply) {
    return !reply["file"]["data"].asBinary().path.str().empty();
}

std::string payloadOf(const PObject& reply) {
    return ReadBytes(reply["file"]["data"].asBinary().path.str());
}

// One "resume_download" as a worker builds it.
struct Request {
    std::string path;
    uint64_t basis = 0; // sync_id
    uint64_t target = kCurrent;
    uint64_t offset = 0;
    bool force = false;
};

class KexholdLiteDownloadTest : public ::testing::Test {
protected:
    // docs:
    //   data.bin   version 1: 200 KiB; current: the same with 100 bytes changed in the middle
    //   other.bin  version 1 and current: 64 KiB each, unrelated
    //   same.txt   version 1 and current: the same words
    //   d/x.txt    a folder and a file in it
    // alice writes, carol only reads.
    void start(const std::vector<std::string>& extra = {}) {
        server.reset();
        ch.Close();
        root = dir.file("server");
        fs::remove_all(root);
        data_v1 = randomBytes(200 * 1024, 1);
        data_now = data_v1;
        data_now.replace(100000, 100, std::string(100, 'z'));
        other_v1 = randomBytes(64 * 1024, 2);
        other_now = randomBytes(64 * 1024, 3);
        testsupport::WriteShareVersion(root, "docs", "data.bin", 1, data_v1);
        testsupport::WriteShareFile(root, "docs", "data.bin", data_now);
        testsupport::WriteShareVersion(root, "docs", "other.bin", 1, other_v1);
        testsupport::WriteShareFile(root, "docs", "other.bin", other_now);
        testsupport::WriteShareVersion(root, "docs", "same.txt", 1, "same words");
        testsupport::WriteShareFile(root, "docs", "same.txt", "same words");
        testsupport::WriteShareFile(root, "docs", "d/x.txt", "x");
        server =
            std::make_unique<KexholdLite>(root, testsupport::AliceWritesCarolReadsOptions(extra));
        incoming = dir.file("incoming");
        fs::remove_all(incoming);
        fs::create_directories(incoming);
        connect();
        PObject reply;
        ASSERT_EQ(ProtoAuth2(ch, "alice", "pw-a", "laptop", kDocs, alice, reply), 0);
        ASSERT_EQ(ProtoAuth2(ch, "carol", "pw-c", "laptop", kDocs, carol, reply), 0);
        ASSERT_FALSE(alice.empty());
    }

    void connect() {
        ch.Close();
        ASSERT_EQ(ProtoConnect(ch, "127.0.0.1", server->port()), 0);
    }

    std::string token() {
        PObject request;
        InitRequest(request, "resume_get_token");
        request["session"] = alice;
        request["view_id"] = kDocs;
        PObject reply;
        EXPECT_EQ(RunProtocol(ch, SCMD_RESUME_TRANSFER, request, reply), ERR_OK);
        return reply["resume_token"].asString().str();
    }

    int download(const std::string& tok, const Request& r, PObject& reply) {
        PObject request;
        InitRequest(request, "resume_download");
        request["session"] = alice;
        request["view_id"] = kDocs;
        request["node_id"] = 1;
        request["sync_id"] = r.basis;
        request["max_id"] = r.basis;
        request["target_sync_id"] = r.target;
        request["path"] = r.path.c_str();
        request["file"]["offset"] = r.offset;
        request["mtime"]["offset"] = 0;
        request["exec_bit"]["offset"] = 0;
        request["force_current_version"] = r.force;
        request["_resume_token"] = tok.c_str();
        PStream stream;
        stream.SetDefaultRecvLocation(incoming.c_str());
        return RunProtocol(ch, stream, SCMD_RESUME_TRANSFER, request, reply);
    }

    PObject fetch(const Request& r) {
        PObject reply;
        EXPECT_EQ(download(token(), r, reply), ERR_OK);
        return reply;
    }

    // Sync ids of the versions of path, oldest first.
    std::vector<uint64_t> versionIds(const std::string& path) {
        PObject versions;
        EXPECT_EQ(ProtoListVersionBySession(ch, alice, kDocs, path.c_str(), versions), 0);
        std::vector<uint64_t> ids;
        for (const PObject& v : versions["items"].asArray()) {
            ids.insert(ids.begin(), v["sync_id"].asUInt64());
        }
        return ids;
    }

    // What `rdiff patch` makes of the basis bytes and the delta file; the exit status in rc.
    std::string patch(const std::string& basis, const std::string& delta, int& rc) {
        const std::string basis_path = dir.file("client/basis");
        const std::string out = dir.file("client/patched");
        WriteBytes(basis_path, basis);
        fs::remove(out);
        rc = testsupport::runCommand({"rdiff", "patch", basis_path, delta, out},
                                     dir.file("client/rdiff.err"));
        return rc == 0 ? ReadBytes(out) : std::string();
    }

    PObject reindex(const ustring& who) {
        PObject request;
        InitRequest(request, "reindex");
        request["session"] = who;
        request["view_id"] = kDocs;
        PObject reply;
        EXPECT_EQ(RunProtocol(ch, kCmdReindex, request, reply), ERR_OK);
        return reply;
    }

    TempDir dir;
    std::string root;
    std::string incoming;
    std::string data_v1, data_now, other_v1, other_now;
    std::unique_ptr<KexholdLite> server;
    Channel ch{Channel::kDefaultCapacity};
    ustring alice;
    ustring carol;
};

enum class Kind { kWhole, kDelta, kRefer, kUpToDate };

// Every way a file travels, by mode and basis: the rebuilt content equals the share's current
// file, checked with rdiff as the patch oracle for deltas.
TEST_F(KexholdLiteDownloadTest, WholeDeltaReferAndUpToDateByModeAndBasis) {
    enum Basis { kNone, kOldest, kNow };
    const struct {
        const char* mode;
        const char* path;
        Basis basis;
        Kind kind;
    } cases[] = {
        {"auto", "/data.bin", kOldest, Kind::kDelta},  // a small change: the delta is smaller
        {"auto", "/other.bin", kOldest, Kind::kWhole}, // unrelated content: the delta is not
        {"auto", "/data.bin", kNone, Kind::kWhole},    // no basis: nothing to patch
        {"auto", "/same.txt", kOldest, Kind::kRefer},  // the basis already has the content
        {"auto", "/data.bin", kNow, Kind::kUpToDate},  // nothing newer than the basis
        {"delta", "/other.bin", kOldest, Kind::kDelta},
        {"delta", "/data.bin", kNone, Kind::kWhole},
        {"delta", "/same.txt", kOldest, Kind::kRefer},
        {"whole", "/data.bin", kOldest, Kind::kWhole},
    };
    std::string running;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.path + " basis " + std::to_string(c.basis));
        if (running != c.mode) {
            start({"--download-mode", c.mode});
            running = c.mode;
        }
        const std::vector<uint64_t> ids = versionIds(c.path);
        ASSERT_EQ(ids.size(), 2u);
        const std::map<std::string, std::pair<std::string, std::string>> content = {
            {"/data.bin", {data_v1, data_now}},
            {"/other.bin", {other_v1, other_now}},
            {"/same.txt", {"same words", "same words"}}};
        const auto& [old_bytes, now_bytes] = content.at(c.path);
        Request r;
        r.path = c.path;
        r.basis = c.basis == kNone ? 0 : c.basis == kOldest ? ids[0] : ids[1];
        r.target = ids[1];
        const PObject reply = fetch(r);
        ASSERT_EQ(errorCode(reply), 0u) << reply.toString().c_str();
        EXPECT_EQ(reply["sync_id"].asUInt64(), ids[1]);
        EXPECT_EQ(reply["is_dir"].asUInt64(), 0u);
        switch (c.kind) {
        case Kind::kUpToDate:
        case Kind::kRefer:
            EXPECT_FALSE(hasPayload(reply)) << reply.toString().c_str();
            if (c.kind == Kind::kRefer) {
                EXPECT_TRUE(reply["file"]["refer"].asBool());
                EXPECT_EQ(reply["file"]["hash"].asString().str(), md4Hex(now_bytes));
            }
            break;
        case Kind::kWhole:
            EXPECT_FALSE(reply["file"]["refer"].asBool());
            EXPECT_FALSE(reply["file"]["is_delta"].asBool());
            EXPECT_EQ(payloadOf(reply), now_bytes);
            break;
        case Kind::kDelta: {
            EXPECT_FALSE(reply["file"]["refer"].asBool());
            ASSERT_TRUE(reply["file"]["is_delta"].asBool()) << reply.toString().c_str();
            int rc = -1;
            EXPECT_EQ(patch(old_bytes, reply["file"]["data"].asBinary().path.str(), rc), now_bytes);
            EXPECT_EQ(rc, 0);
            if (std::string(c.path) == "/data.bin") {
                EXPECT_LT(reply["file"]["data"].asBinary().length, data_now.size() / 10);
            }
            break;
        }
        }
        if (c.kind != Kind::kUpToDate) {
            EXPECT_EQ(reply["file"]["size"].asUInt64(), now_bytes.size());
            EXPECT_EQ(reply["file"]["hash"].asString().str(), md4Hex(now_bytes));
        }
    }
}

// The version sent, and the answers without content.
TEST_F(KexholdLiteDownloadTest, VersionChoiceFoldersRemovedItemsAndUnconfinedPaths) {
    start();
    const std::vector<uint64_t> ids = versionIds("/data.bin");
    ASSERT_EQ(ids.size(), 2u);
    const struct {
        const char* what;
        Request request;
        uint32_t code;
        std::string content; // checked when code is 0 and not a folder
    } cases[] = {
        {"the named earlier version", {"/data.bin", 0, ids[0]}, 0, data_v1},
        {"forced: the current one", {"/data.bin", 0, ids[0], 0, true}, 0, data_now},
        {"an unknown id: the current one", {"/data.bin", 0, ids[1] + 1000}, 0, data_now},
        {"never there", {"/nothing.txt"}, SPROTO_ERR_DOWNLOAD_NOFILE, ""},
        {"unconfined", {"/../server/shares/docs/data.bin"}, SPROTO_ERR_VIEW_INVALID_PATH, ""},
        {"dot-dot inside", {"/d/../data.bin"}, SPROTO_ERR_VIEW_INVALID_PATH, ""},
        {"a folder", {"/d"}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PObject reply = fetch(c.request);
        EXPECT_EQ(errorCode(reply), c.code) << reply.toString().c_str();
        if (c.code == 0 && std::string(c.request.path) != "/d") {
            EXPECT_EQ(payloadOf(reply), c.content);
        }
    }
    // An earlier version claims no knowledge of later ones: a removal based on it must not pass
    // over the current version.
    EXPECT_EQ(fetch({"/data.bin", 0, ids[0]})["max_id"].asUInt64(), ids[0]);
    EXPECT_GE(fetch({"/data.bin", 0, ids[1]})["max_id"].asUInt64(), ids[1]);

    const PObject folder = fetch({"/d"});
    EXPECT_TRUE(folder["is_dir"].asBool());
    EXPECT_FALSE(hasPayload(folder));
    EXPECT_GE(folder["max_id"].asUInt64(), folder["sync_id"].asUInt64());

    // Removed on the server: 0x8001, for the item and what was below it.
    PObject request;
    InitRequest(request, "remove");
    request["session"] = alice;
    request["view_id"] = kDocs;
    request["path"] = "/d";
    PObject removed;
    ASSERT_EQ(RunProtocol(ch, SCMD_EVT_REMOVE, request, removed), ERR_OK);
    ASSERT_EQ(errorCode(removed), 0u) << removed.toString().c_str();
    for (const char* path : {"/d", "/d/x.txt"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(errorCode(fetch({path})), SPROTO_ERR_DOWNLOAD_NOFILE);
    }
}

// A transfer cut after 1000 bytes resumes at file.offset 1000 under the same token and gives
// exactly the rest of the same payload; only a token's first transfer is cut; a resume the
// token cannot continue is a resume-class refusal, so the client starts afresh.
TEST_F(KexholdLiteDownloadTest, CutTransferResumesAtTheOffsetUnderTheSameToken) {
    constexpr uint64_t kCut = 1000;
    start({"--download-mode", "delta", "--cut-download", std::to_string(kCut)});
    const std::vector<uint64_t> other = versionIds("/other.bin");
    const struct {
        const char* what;
        Request request;
        bool delta;
    } cases[] = {
        {"whole file", {"/data.bin", 0, kCurrent}, false},
        {"delta", {"/other.bin", other[0], other[1]}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        connect();
        const std::string tok = token();
        fs::remove_all(incoming);
        fs::create_directories(incoming);
        PObject first;
        EXPECT_NE(download(tok, c.request, first), ERR_OK) << "the connection ends mid-payload";
        EXPECT_TRUE(server->waitForLine("cut resume_download after 1000 bytes"));
        std::vector<std::string> parts;
        for (const auto& e : fs::directory_iterator(incoming)) {
            parts.push_back(e.path().string());
        }
        ASSERT_EQ(parts.size(), 1u) << "the partial payload stays for the resume";
        const std::string head = ReadBytes(parts[0]);
        ASSERT_EQ(head.size(), kCut);

        connect();
        Request resume = c.request;
        resume.offset = kCut;
        PObject rest;
        ASSERT_EQ(download(tok, resume, rest), ERR_OK);
        ASSERT_EQ(errorCode(rest), 0u) << rest.toString().c_str();
        EXPECT_EQ(rest["file"]["is_delta"].asBool(), c.delta);
        const std::string payload = head + payloadOf(rest);
        if (c.delta) {
            int rc = -1;
            const std::string whole = dir.file("client/joined");
            WriteBytes(whole, payload);
            EXPECT_EQ(patch(other_v1, whole, rc), other_now);
        } else {
            EXPECT_EQ(payload, data_now);
        }

        // The same token again from the start is not cut (only its first transfer is).
        PObject again;
        ASSERT_EQ(download(tok, c.request, again), ERR_OK);
        EXPECT_EQ(errorCode(again), 0u);
        EXPECT_EQ(again["file"]["data"].asBinary().length,
                  rest["file"]["data"].asBinary().length + kCut);

        // Resumes the token cannot continue.
        Request elsewhere = resume;
        elsewhere.path = "/same.txt";
        Request past = resume;
        past.offset = kCut + rest["file"]["data"].asBinary().length + 1;
        const struct {
            const char* what;
            std::string token;
            Request request;
        } refused[] = {{"a token that began nothing", token(), resume},
                       {"another path under the token", tok, elsewhere},
                       {"past the payload's end", tok, past}};
        for (const auto& r : refused) {
            SCOPED_TRACE(r.what);
            PObject reply;
            ASSERT_EQ(download(r.token, r.request, reply), ERR_OK);
            EXPECT_EQ(errorCode(reply), SPROTO_ERR_RESUME_NOTOKEN) << reply.toString().c_str();
        }
    }
}

// The faults a client's patch path must catch, each for the next reply only: a delta cut short
// does not patch, a wrong hash does not match the rebuilt content, an oversize delta rebuilds
// more than file.size. The reply after it is sound.
TEST_F(KexholdLiteDownloadTest, PatchPathFaultsHitTheNextReplyOnly) {
    const struct {
        const char* kind;
        const char* notice;
    } cases[] = {{"damaged_delta", "resume_download: damaged delta"},
                 {"wrong_hash", "resume_download: wrong hash"},
                 {"oversize_delta", "resume_download: oversize delta"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        start({"--download-mode", "delta", "--download-fault", std::string(c.kind) + ":1"});
        const std::vector<uint64_t> ids = versionIds("/data.bin");
        const Request r{"/data.bin", ids[0], ids[1]};
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            const PObject reply = fetch(r);
            ASSERT_EQ(errorCode(reply), 0u) << reply.toString().c_str();
            ASSERT_TRUE(reply["file"]["is_delta"].asBool());
            EXPECT_EQ(reply["file"]["size"].asUInt64(), data_now.size());
            int rc = -1;
            const std::string rebuilt =
                patch(data_v1, reply["file"]["data"].asBinary().path.str(), rc);
            const std::string hash = reply["file"]["hash"].asString().str();
            if (round == 1) {
                EXPECT_EQ(rc, 0);
                EXPECT_EQ(rebuilt, data_now);
                EXPECT_EQ(hash, md4Hex(data_now));
                continue;
            }
            EXPECT_TRUE(server->waitForLine(c.notice));
            const std::string kind = c.kind;
            if (kind == "damaged_delta") {
                EXPECT_NE(rc, 0) << "a delta cut short must not patch";
                EXPECT_EQ(hash, md4Hex(data_now));
            } else if (kind == "wrong_hash") {
                EXPECT_EQ(rebuilt, data_now);
                EXPECT_NE(hash, md4Hex(data_now));
                EXPECT_EQ(hash.size(), 32u);
            } else {
                EXPECT_EQ(rc, 0);
                EXPECT_EQ(rebuilt.size(), data_now.size() + kOversizeExtra);
                EXPECT_EQ(rebuilt.substr(0, data_now.size()), data_now);
            }
        }
    }
}

// Another client's edits made straight in the share folder, then a re-index: new sync ids for
// new and changed items only, one removal record for the top of a vanished tree, a kind change
// as a removal and a new item; links are never indexed. Downloads then serve the new state, and
// a delta against a version whose bytes were overwritten falls back to the whole file.
TEST_F(KexholdLiteDownloadTest, ShareEditedOnDiskIsIndexedAgainOnRequest) {
    start({"--download-mode", "delta"});
    const std::string share = root + "/shares/docs";
    const std::vector<uint64_t> ids = versionIds("/data.bin");
    EXPECT_TRUE(reindex(alice)["changes"].asArray().empty()) << "nothing changed yet";

    const std::string outside = dir.file("outside.txt");
    WriteBytes(outside, "secret");
    std::string edited = data_now;
    edited.replace(0, 10, "EDITED....");
    WriteBytes(share + "/data.bin", edited);           // changed in place
    WriteBytes(share + "/new/inner.txt", "new inner"); // a new folder and file
    fs::remove_all(share + "/d");                      // a folder with a file vanishes
    fs::remove(share + "/same.txt");                   // a file becomes a folder
    fs::create_directory(share + "/same.txt");
    fs::create_symlink(outside, share + "/lnk"); // never indexed, nor followed
    fs::create_directories(dir.file("outside-dir"));
    WriteBytes(dir.file("outside-dir/secret.txt"), "secret");
    fs::create_directory_symlink(dir.file("outside-dir"), share + "/lnkdir");
    struct stat st {};
    ASSERT_EQ(::stat((share + "/other.bin").c_str(), &st), 0);
    const timespec times[2] = {{st.st_mtime - 100, 0}, {st.st_mtime - 100, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (share + "/other.bin").c_str(), times, 0), 0); // time only

    EXPECT_EQ(errorCode(reindex(carol)), SPROTO_ERR_READ_ONLY);
    const PObject reply = reindex(alice);
    ASSERT_EQ(errorCode(reply), 0u) << reply.toString().c_str();
    const uint64_t before = reply["before"].asUInt64();
    std::map<std::string, PObject> by_path;
    uint64_t last = before;
    for (const PObject& change : reply["changes"].asArray()) {
        EXPECT_GT(change["sync_id"].asUInt64(), last) << "ids grow in record order";
        last = change["sync_id"].asUInt64();
        const std::string key =
            change["path"].asString().str() + (change["is_removed"].asBool() ? " removed" : "");
        EXPECT_EQ(by_path.count(key), 0u) << key;
        by_path[key] = change;
    }
    EXPECT_EQ(reply["max_id"].asUInt64(), last);
    std::vector<std::string> keys;
    for (const auto& [key, change] : by_path) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"/d removed", "/data.bin", "/new", "/new/inner.txt",
                                              "/other.bin", "/same.txt", "/same.txt removed"}));
    EXPECT_EQ(by_path["/data.bin"]["file"]["hash"].asString().str(), md4Hex(edited));
    EXPECT_EQ(by_path["/other.bin"]["mtime"]["mtime"].asUInt64(),
              static_cast<uint64_t>(st.st_mtime - 100));
    EXPECT_TRUE(by_path["/same.txt"]["is_dir"].asBool());
    EXPECT_LT(by_path["/same.txt removed"]["sync_id"].asUInt64(),
              by_path["/same.txt"]["sync_id"].asUInt64());
    EXPECT_TRUE(reindex(alice)["changes"].asArray().empty()) << "indexing twice changes nothing";

    // Downloads see the new state.
    const PObject now = fetch({"/data.bin", ids[1], kCurrent});
    ASSERT_EQ(errorCode(now), 0u) << now.toString().c_str();
    EXPECT_EQ(now["sync_id"].asUInt64(), by_path["/data.bin"]["sync_id"].asUInt64());
    EXPECT_FALSE(now["file"]["is_delta"].asBool()) << "the basis's bytes were overwritten";
    EXPECT_EQ(payloadOf(now), edited);
    const PObject from_v1 = fetch({"/data.bin", ids[0], kCurrent});
    ASSERT_TRUE(from_v1["file"]["is_delta"].asBool()) << "version 1's bytes are still held";
    int rc = -1;
    EXPECT_EQ(patch(data_v1, from_v1["file"]["data"].asBinary().path.str(), rc), edited);
    for (const char* path : {"/d/x.txt", "/lnk", "/lnkdir", "/lnkdir/secret.txt"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(errorCode(fetch({path})), SPROTO_ERR_DOWNLOAD_NOFILE);
    }
    EXPECT_TRUE(fetch({"/same.txt"})["is_dir"].asBool());
    EXPECT_EQ(payloadOf(fetch({"/new/inner.txt"})), "new inner");
}

// A whole-file transfer whose bytes were overwritten in place between the cut and the resume
// cannot be continued: the resume is refused (0xB001) rather than mixing two versions' bytes.
TEST_F(KexholdLiteDownloadTest, ResumeOfBytesOverwrittenSinceTheCutIsRefused) {
    start({"--cut-download", "1000"});
    const std::string tok = token();
    PObject first;
    EXPECT_NE(download(tok, {"/data.bin"}, first), ERR_OK);
    ASSERT_TRUE(server->waitForLine("cut resume_download after 1000 bytes"));
    connect();
    WriteBytes(root + "/shares/docs/data.bin", randomBytes(data_now.size(), 9));
    ASSERT_EQ(errorCode(reindex(alice)), 0u);
    PObject rest;
    ASSERT_EQ(download(tok, {"/data.bin", 0, kCurrent, 1000}, rest), ERR_OK);
    EXPECT_EQ(errorCode(rest), SPROTO_ERR_RESUME_NOTOKEN) << rest.toString().c_str();
}

TEST(KexholdLiteDownloadOptions, MisspeltDownloadSettingsAreRefusedAtStart) {
    const std::vector<std::vector<std::string>> bad = {{"--download-mode", "fast"},
                                                       {"--download-fault", "wrong-hash:1"},
                                                       {"--download-fault", "wrong_hash:0"},
                                                       {"--download-fault", "wrong_hash"},
                                                       {"--cut-download", "-1"},
                                                       {"--cut-download", "many"}};
    for (const auto& args : bad) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        TempDir dir;
        EXPECT_THROW(KexholdLite(dir.file("state"), args), std::runtime_error);
    }
    TempDir dir;
    WriteBytes(dir.file("state") + "/kexhold.conf",
               "download_mode = whole\ncut_download = 10\ndownload_fault_oversize_delta = 2\n");
    EXPECT_NO_THROW(KexholdLite(dir.file("state")));
    WriteBytes(dir.file("state") + "/kexhold.conf", "download_fault_nothing = 1\n");
    EXPECT_THROW(KexholdLite(dir.file("state")), std::runtime_error);
}

} // namespace
