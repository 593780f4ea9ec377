// The working folder belongs to the client alone, whatever the server claims. The stand-in
// adds change records it never stored that name the working folder, the recycle folder and a
// file recycled in it; two daemons must leave all of it as it was, place the same name deeper
// down like any user folder, and come to rest "uptodate".
#include "e2e_fixture.h"

#include <dirent.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

namespace e2e {
namespace {

// The names in a folder, sorted ("." and ".." left out).
std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        out.insert(entry.path().filename().string());
    }
    return out;
}

ino_t Inode(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// What a daemon's working folder holds, to compare before and after.
struct WorkingState {
    ino_t working = 0;
    ino_t recycle = 0;
    std::set<std::string> working_names;
    std::map<std::string, std::string> recycled; // name -> bytes
    bool operator==(const WorkingState&) const = default;
};

WorkingState ReadWorking(const std::string& sync) {
    WorkingState s;
    const std::string working = sync + "/" + kWorkingFolder;
    const std::string recycle = working + "/#MarvRecycle";
    s.working = Inode(working);
    s.recycle = Inode(recycle);
    s.working_names = Names(working);
    for (const std::string& name : Names(recycle)) {
        s.recycled[name] = testsupport::ReadBytes(recycle + "/" + name);
    }
    return s;
}

class WorkingFolderTest : public TwoFoldersFixture {};

TEST_F(WorkingFolderTest, RecordsNamingTheWorkingFolderChangeNothingThere) {
    // A file each daemon recycles when the server removes it.
    Tree model;
    testsupport::WriteBytes(m_share + "/gone.txt", "recycled, and kept\n");
    testsupport::WriteBytes(m_share + "/keep.txt", "keep\n");
    model["/keep.txt"] = TreeEntry{'f', "keep\n"};
    model["/gone.txt"] = TreeEntry{'f', "recycled, and kept\n"};
    ASSERT_NO_FATAL_FAILURE(reindex());
    ASSERT_NO_FATAL_FAILURE(expectConverged(model, "files placed"));
    fs::remove(m_share + "/gone.txt");
    model.erase("/gone.txt");
    ASSERT_NO_FATAL_FAILURE(reindex());
    ASSERT_NO_FATAL_FAILURE(expectConverged(model, "a file removed on the server"));

    std::vector<SyncDaemon*> daemons = {m_a.get(), m_b.get()};
    std::vector<WorkingState> before;
    std::vector<std::string> recycled;
    for (SyncDaemon* d : daemons) {
        before.push_back(ReadWorking(d->sync()));
        ASSERT_EQ(before.back().recycled.size(), 1u) << d->home();
        recycled.push_back(before.back().recycled.begin()->first);
    }

    // Records the share never stored, each as the server could send it; the recycled files'
    // own names among them, with another size.
    const std::string wd = std::string("/") + kWorkingFolder;
    std::vector<std::string> extras = {
        "file 10 " + wd,
        "folder 0 " + wd,
        "file 5 " + wd + "/x",
        "folder 0 " + wd + "/x",
        "file 7 " + wd + "/#MarvRecycle/y",
        "folder 0 " + wd + "/#MarvRecycle",
        "removed_folder 0 " + wd + "/#MarvRecycle",
    };
    for (const std::string& name : recycled) {
        extras.push_back("file 3 " + wd + "/#MarvRecycle/" + name);
        extras.push_back("removed_file 0 " + wd + "/#MarvRecycle/" + name);
    }
    extras.push_back("removed_folder 0 " + wd);
    std::string control;
    for (const std::string& e : extras) {
        control += "extra = " + e + "\n";
    }
    WriteText(m_root + "/pull_event.conf.new", control);
    fs::rename(m_root + "/pull_event.conf.new", m_root + "/pull_event.conf");

    // The same name deeper down is a user's folder: it comes in the same pull and is placed.
    testsupport::WriteBytes(m_share + "/d/.MarvessaWorkingDirectory/z", "an ordinary file\n");
    model["/d"] = TreeEntry{'d', ""};
    model["/d/.MarvessaWorkingDirectory"] = TreeEntry{'d', ""};
    model["/d/.MarvessaWorkingDirectory/z"] = TreeEntry{'f', "an ordinary file\n"};
    ASSERT_NO_FATAL_FAILURE(reindex());
    ASSERT_NO_FATAL_FAILURE(expectConverged(model, "records naming the working folder"));
    // Pulled on once more with nothing new: the records came and went.
    ASSERT_NO_FATAL_FAILURE(waitEmptyPulls());

    for (size_t i = 0; i < daemons.size(); ++i) {
        SCOPED_TRACE(daemons[i]->home());
        EXPECT_TRUE(ReadWorking(daemons[i]->sync()) == before[i]) << "the working folder changed";
        EXPECT_EQ(Names(daemons[i]->sync()),
                  (std::set<std::string>{kWorkingFolder, "d", "keep.txt"}))
            << "something was renamed aside or placed at the root";
        EXPECT_TRUE(daemons[i]->uptodate());
        // Each record refused once, when it came, with the reason.
        const std::string log = daemons[i]->log();
        EXPECT_EQ(CountOf(log, "with path in the client's working folder ["), extras.size());
        for (const std::string& path :
             {wd + "/x", wd + "/#MarvRecycle/y", wd + "/#MarvRecycle/" + recycled[i]}) {
            EXPECT_NE(log.find("path in the client's working folder [" + path + "]"),
                      std::string::npos)
                << path;
        }
        EXPECT_EQ(CountOf(log, "names the client's working folder"), 0u)
            << "a refused record still reached a worker";
    }
    // Nothing of it went up to the server either.
    EXPECT_FALSE(fs::exists(m_share + "/" + kWorkingFolder));
}

} // namespace
} // namespace e2e
