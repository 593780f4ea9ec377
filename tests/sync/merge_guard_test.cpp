// MergeGuard::PendingCovers: which paths an unfinished judgement reaches (the item itself, what
// lies below it and the folders holding it), by whole path components.
#include "sync/merge_guard.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

struct CoverCase {
    std::set<std::string> pending;
    const char* path;
    bool covered;
};

TEST(MergeGuardTest, AnUnfinishedJudgementCoversByWholeComponents) {
    const CoverCase cases[] = {
        // The item, what lies below it, the folders that hold it.
        {{"/a/x"}, "/a/x", true},
        {{"/a/x"}, "/a/x/y", true},
        {{"/a"}, "/a/b", true},
        {{"/a/x"}, "/a", true},
        {{"/b", "/a/x"}, "/a", true},
        {{"/ab"}, "/ab/c", true},
        // Names that only begin alike.
        {{"/a/x"}, "/ab", false},
        {{"/a/x"}, "/a/xy", false},
        {{"/a/x"}, "/a.b", false},
        {{"/ab"}, "/a", false},
        {{"/ab/c"}, "/a", false},
        {{"/a"}, "/ab", false},
        {{"/a.b/x"}, "/a", false},
        // Elsewhere, or nothing pending.
        {{"/a/x"}, "/a/y", false},
        {{"/a/x"}, "/b", false},
        {{}, "/a", false},
    };
    for (const CoverCase& c : cases) {
        std::string shown;
        for (const std::string& p : c.pending) {
            shown += p + " ";
        }
        SCOPED_TRACE(shown + "covers " + c.path);
        EXPECT_EQ(MergeGuard::PendingCovers(c.pending, c.path), c.covered);
    }
}

} // namespace
