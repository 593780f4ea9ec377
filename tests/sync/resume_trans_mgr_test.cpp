#include "sync/resume_trans_mgr.h"

#include "support/file_checks.h"
#include "support/temp_dir.h"
#include "support/wire_bytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A session folder with its working folder; jobs name a partial download inside the working
// folder (in the reply) and the user's file it came from outside it (in the request).
class ResumeCacheTest : public testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(workDir()); }

    std::string workDir() const { return root.file(".MarvessaWorkingDirectory"); }
    std::string partial(const std::string& label) const {
        return workDir() + "/" + label + ".part";
    }
    std::string userFile(const std::string& label) const { return root.file(label + "-user.txt"); }

    static PObject withPayload(const char* key, const std::string& path) {
        PObject obj;
        obj["action"] = "resume_download";
        PObject::binary_type slice;
        slice.path = path;
        slice.length = 4;
        obj[key]["data"] = slice;
        return obj;
    }

    // A job under `token`; with a label, its files are made on disk.
    ResumeTransMgr::CachedJob job(ResumeTransMgr& mgr, const std::string& token,
                                  const std::string& label) {
        PObject req;
        req["action"] = "resume_download";
        PObject resp;
        if (!label.empty()) {
            writeFile(partial(label), "part");
            writeFile(userFile(label), "mine");
            req = withPayload("file", userFile(label));
            resp = withPayload("file", partial(label));
        }
        ResumeTransMgr::CachedJob j;
        mgr.InitialCachedJob(token, "", workDir(), req, resp, j);
        return j;
    }

    TempDir root;
    time_t now = 1700000000;
};

struct Step {
    enum Kind { Push, Take, Advance, Fill } kind;
    std::string token = {};
    std::string label = {}; // Push: the job's files; Take: the label its reply must name
    int expect = 0;
    time_t secs = 0; // Advance
};

struct CacheCase {
    const char* name;
    unsigned capacity;
    std::vector<Step> steps;
    std::vector<std::string> kept;    // partial downloads still on disk
    std::vector<std::string> deleted; // partial downloads gone
    size_t size;
};

TEST_F(ResumeCacheTest, PushAndTakeWithTheClock) {
    const unsigned full = ResumeTransMgr::kCapacity;
    const CacheCase cases[] = {
        {"a second job under a cached token is refused and its files go",
         8,
         {{Step::Push, "7|Download|/s/a", "a1", 0},
          {Step::Push, "7|Download|/s/a", "a2", -1},
          {Step::Take, "7|Download|/s/a", "a1", 0}},
         {"a1"},
         {"a2"},
         0},
        {"a full cache keeps its oldest job at 60 s and drops the new one",
         full,
         {{Step::Push, "old", "old", 0},
          {Step::Fill},
          {Step::Advance, "", "", 0, 60},
          {Step::Push, "new", "new", -1},
          {Step::Take, "old", "old", 0}},
         {"old"},
         {"new"},
         full - 1},
        {"at 120 s the oldest is still young",
         4,
         {{Step::Push, "old", "old", 0},
          {Step::Fill},
          {Step::Advance, "", "", 0, 120},
          {Step::Push, "new", "new", -1}},
         {"old"},
         {"new"},
         4},
        {"a full cache evicts its oldest job at 121 s with its partial download",
         full,
         {{Step::Push, "old", "old", 0},
          {Step::Fill},
          {Step::Advance, "", "", 0, 121},
          {Step::Push, "new", "new", 0},
          {Step::Take, "old", "", -1},
          {Step::Take, "new", "new", 0}},
         {"new"},
         {"old"},
         full - 1},
        {"a job is taken once, and taking deletes nothing",
         8,
         {{Step::Push, "t", "t", 0}, {Step::Take, "t", "t", 0}, {Step::Take, "t", "", -1}},
         {"t"},
         {},
         0},
        {"a job without a token is never cached, so none collides",
         8,
         {{Step::Push, "", "e1", -1}, {Step::Push, "", "e2", -1}, {Step::Take, "", "", -1}},
         {},
         {"e1", "e2"},
         0},
    };
    for (const CacheCase& c : cases) {
        SCOPED_TRACE(c.name);
        time_t clock = now;
        ResumeTransMgr mgr(c.capacity, [&clock] { return clock; });
        std::vector<std::string> users;
        std::map<std::string, time_t> pushed_at;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "step " << i);
            const Step& s = c.steps[i];
            switch (s.kind) {
            case Step::Push:
                EXPECT_EQ(mgr.Push(job(mgr, s.token, s.label)), s.expect);
                pushed_at.emplace(s.token, clock);
                users.push_back(userFile(s.label));
                break;
            case Step::Take: {
                ResumeTransMgr::CachedJob out;
                ASSERT_EQ(mgr.Take(s.token, out), s.expect);
                if (s.expect == 0) {
                    EXPECT_EQ(out.token.str(), s.token);
                    EXPECT_EQ(out.working_dir.str(), workDir());
                    EXPECT_EQ(out.create_time, static_cast<int32_t>(pushed_at[s.token]));
                    EXPECT_EQ(out.cached_resp["file"]["data"].asBinary().path.str(),
                              partial(s.label));
                }
                break;
            }
            case Step::Advance:
                clock += s.secs;
                break;
            case Step::Fill:
                while (mgr.Size() < c.capacity) {
                    ASSERT_EQ(mgr.Push(job(mgr, "fill" + std::to_string(mgr.Size()), "")), 0);
                }
                break;
            }
        }
        EXPECT_EQ(mgr.Size(), c.size);
        for (const std::string& label : c.kept) {
            EXPECT_TRUE(pathExists(partial(label))) << label;
        }
        for (const std::string& label : c.deleted) {
            EXPECT_FALSE(pathExists(partial(label))) << label;
        }
        for (const std::string& user : users) {
            EXPECT_TRUE(pathExists(user)) << user;
        }
        mgr.Clear();
        std::filesystem::remove_all(workDir());
        std::filesystem::create_directories(workDir());
    }
}

// Eviction of a job that names a partial download and an attribute payload in the working
// folder, the user's file, a file in a sibling folder whose name only begins like the working
// folder's, and a signature file: only the job's own temporary files go.
TEST_F(ResumeCacheTest, EvictionDeletesOnlyTheJobsTemporaryFiles) {
    const std::string sibling = root.file(".MarvessaWorkingDirectoryX/f.txt");
    const std::string notes = root.file(".MarvessaWorkingDirectory-notes.txt");
    const std::string attr = workDir() + "/attr.part";
    const std::string sign = root.file("sig");
    std::filesystem::create_directories(root.file(".MarvessaWorkingDirectoryX"));
    for (const std::string& f : {sibling, notes, attr, sign, partial("dl"), userFile("dl")}) {
        writeFile(f, "x");
    }
    PObject req = withPayload("file", userFile("dl"));
    req["mac_attribute"]["data"] = withPayload("file", sibling)["file"]["data"];
    PObject resp = withPayload("file", partial("dl"));
    resp["mac_attribute"]["data"] = withPayload("file", attr)["file"]["data"];
    PObject other = withPayload("file", notes);
    other["mac_attribute"]["data"] = withPayload("file", sibling)["file"]["data"];

    time_t clock = now;
    ResumeTransMgr mgr(2, [&clock] { return clock; });
    ResumeTransMgr::CachedJob first;
    mgr.InitialCachedJob("1|Download|/s/dl", sign, workDir(), req, resp, first);
    ASSERT_EQ(mgr.Push(first), 0);
    ResumeTransMgr::CachedJob second;
    mgr.InitialCachedJob("1|Upload|/s/notes", "", workDir(), other, PObject(), second);
    ASSERT_EQ(mgr.Push(second), 0);
    clock += 121;
    ASSERT_EQ(mgr.Push(job(mgr, "1|Download|/s/new", "new")), 0);

    EXPECT_FALSE(pathExists(partial("dl")));
    EXPECT_FALSE(pathExists(attr));
    EXPECT_FALSE(pathExists(sign));
    EXPECT_TRUE(pathExists(userFile("dl")));
    EXPECT_TRUE(pathExists(sibling));
    EXPECT_TRUE(pathExists(notes));
    ResumeTransMgr::CachedJob out;
    EXPECT_EQ(mgr.Take("1|Download|/s/dl", out), -1);

    // The second job is now the oldest; clearing (as at daemon exit) deletes nothing of its
    // payloads, which both lie outside the working folder.
    mgr.Clear();
    EXPECT_TRUE(mgr.IsEmpty());
    EXPECT_TRUE(pathExists(notes));
    EXPECT_TRUE(pathExists(sibling));
    EXPECT_FALSE(pathExists(partial("new")));
}

// Payload paths that begin with the working folder but lead out of it, through ".." or a link
// below it, are refused by the rooted removal; a cache going away deletes only what is inside.
TEST_F(ResumeCacheTest, CleanupNeverLeavesTheWorkingFolder) {
    struct Row {
        const char* rel; // below the session folder
        bool deleted;
    };
    const Row rows[] = {
        {".MarvessaWorkingDirectory/dl.part", true},
        {".MarvessaWorkingDirectory/sub/dl.part", true},
        {".MarvessaWorkingDirectoryX/f", false},
        {".MarvessaWorkingDirectory-notes.txt", false},
        {"user.txt", false},
        {".MarvessaWorkingDirectory/../dotdot.txt", false},
        {".MarvessaWorkingDirectory/out/linked.txt", false},
    };
    std::filesystem::create_directories(workDir() + "/sub");
    std::filesystem::create_directories(root.file(".MarvessaWorkingDirectoryX"));
    std::filesystem::create_directories(root.file("elsewhere"));
    ASSERT_EQ(symlink(root.file("elsewhere").c_str(), (workDir() + "/out").c_str()), 0);
    {
        ResumeTransMgr mgr(16, [this] { return now; });
        int n = 0;
        for (const Row& row : rows) {
            writeFile(root.file(row.rel), "x");
            ResumeTransMgr::CachedJob j;
            mgr.InitialCachedJob("1|Download|" + std::to_string(n++), "", workDir(),
                                 withPayload("file", root.file(row.rel)), PObject(), j);
            ASSERT_EQ(mgr.Push(j), 0);
        }
    } // the cache goes away as at daemon exit
    for (const Row& row : rows) {
        EXPECT_EQ(pathExists(root.file(row.rel)), !row.deleted) << row.rel;
    }
    EXPECT_TRUE(pathExists(root.file("elsewhere/linked.txt")));
}

// A second push under a cached token that names the same partial file, the same request payload
// and the same signature file (the same transfer cached twice) is refused, and cleaning up the
// refused copy deletes none of them: the first job still resumes with all of its files.
TEST_F(ResumeCacheTest, SecondPushNamingTheSameFilesKeepsTheFirstJobWhole) {
    const std::string token = "5|Upload|/s/big.bin";
    const std::string sent = workDir() + "/big.bin.send";
    const std::string sign = root.file("big.bin.sig");
    writeFile(partial("big"), "part");
    writeFile(sent, "send");
    writeFile(sign, "sig");
    ResumeTransMgr mgr(4, [this] { return now; });
    const auto make = [&] {
        ResumeTransMgr::CachedJob j;
        mgr.InitialCachedJob(token, sign, workDir(), withPayload("file", sent),
                             withPayload("file", partial("big")), j);
        return j;
    };
    ASSERT_EQ(mgr.Push(make()), 0);
    EXPECT_EQ(mgr.Push(make()), -1);
    for (const std::string& f : {partial("big"), sent, sign}) {
        EXPECT_TRUE(pathExists(f)) << f << " went with the refused copy";
    }
    EXPECT_EQ(mgr.Size(), 1u);
    ResumeTransMgr::CachedJob out;
    ASSERT_EQ(mgr.Take(token, out), 0);
    EXPECT_EQ(out.upload_sign_file.str(), sign);
    EXPECT_EQ(out.cached_req["file"]["data"].asBinary().path.str(), sent);
    EXPECT_EQ(out.cached_resp["file"]["data"].asBinary().path.str(), partial("big"));
    // The files are the taken job's now: its own cleanup still deletes them.
    out.Clear();
    EXPECT_FALSE(pathExists(partial("big")));
    EXPECT_FALSE(pathExists(sent));
    EXPECT_FALSE(pathExists(sign));
}

// A collision is a fault of the caller: it is logged at CRIT under the cache's component.
TEST_F(ResumeCacheTest, CollisionIsLoggedAsCritical) {
    wirebytes::LogCapture log({"resume_mgr"});
    ResumeTransMgr mgr(4, [this] { return now; });
    ASSERT_EQ(mgr.Push(job(mgr, "3|Upload|/s/c", "c1")), 0);
    EXPECT_EQ(mgr.Push(job(mgr, "3|Upload|/s/c", "c2")), -1);
    EXPECT_NE(log.text().find("[CRIT] resume_mgr("), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("collision of token 3|Upload|/s/c"), std::string::npos);
}

} // namespace
