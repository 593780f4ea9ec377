// One session's element of the status report from what is known of it: what holds the session
// is named first (its folder lost, then a hold of its folder), and a folder made again says so
// beside a hold while it is being filled.
#include "syncd/session_status.h"

#include "core/error_codes.h"
#include "core/folder_state.h"
#include "daemon/session_health.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The entry's local_path and the expected medium message both use this string, so the reason has
// to carry the entry's own path.
constexpr const char* kFolder = "/home/u/docs";

// The defaults describe a linked, unpaused, pulled session with nothing unfinished, expected
// "uptodate" without an error or folder state. A row names just what departs from that. Designated
// initializers must follow declaration order, so moving a field here can stop the rows from
// compiling.
struct StatusCase {
    const char* name;
    bool pause = false;
    bool linked = true;
    uint32_t unfinished = 0;
    bool pulled = true;
    // 0 stands for no hold; the rows that set a code also set hold_reason.
    int hold_code = 0;
    const char* hold_reason = "";
    FolderLoss loss = FolderLoss::kNone;
    // Not enough by itself to expect a folder state: "a refill done" sets it with nothing
    // unfinished and expects "uptodate" and no key.
    bool made_again = false;
    // Expected.
    const char* status = "uptodate";
    int error_type = 0; // 0: no "error_type" (nor "reason")
    // A std::string because the medium row's text is put together at run time; compared just where
    // error_type is not 0.
    std::string reason = "";
    const char* folder_state = nullptr; // none: no "folder_state"
};

// The rows fix an order of precedence. With 3 events unfinished, a full disk, made_again set and
// the medium missing, the answer is ERR_SYNCFOLDER_MISS with kFolderMediumMissing: the loss
// outranks the hold, the refill and the queue. A pause outranks a hold and hides its error.
TEST(SessionStatusTest, WhatHoldsTheSessionIsNamedFirst) {
    const std::string medium = std::string("the medium of folder '") + kFolder + "' is not mounted";
    const StatusCase cases[] = {
        {.name = "up to date"},
        {.name = "not yet pulled", .pulled = false, .status = "syncing"},
        {.name = "events queued", .unfinished = 2, .status = "syncing"},
        {.name = "a refill under way",
         .unfinished = 5,
         .made_again = true,
         .status = "syncing",
         .folder_state = kFolderStateMadeAgain},
        {.name = "a disk full during a refill",
         .unfinished = 5,
         .hold_code = ERR_LOCAL_DISKFULL,
         .hold_reason = "the local disk is full",
         .made_again = true,
         .status = "error",
         .error_type = ERR_LOCAL_DISKFULL,
         .reason = "the local disk is full",
         .folder_state = kFolderStateMadeAgain},
        {.name = "a refill whose folder cannot be written",
         .pulled = false,
         .hold_code = ERR_PERMISS_READ_ONLY,
         .hold_reason = "the local folder cannot be written",
         .made_again = true,
         .status = "error",
         .error_type = ERR_PERMISS_READ_ONLY,
         .reason = "the local folder cannot be written",
         .folder_state = kFolderStateMadeAgain},
        // Filled; the daemon has not yet found it so. The query leaves that to the daemon.
        {.name = "a refill done", .made_again = true},
        {.name = "a disk full",
         .hold_code = ERR_LOCAL_DISKFULL,
         .hold_reason = "the local disk is full",
         .status = "error",
         .error_type = ERR_LOCAL_DISKFULL,
         .reason = "the local disk is full"},
        {.name = "its medium missing",
         .loss = FolderLoss::kMediumMissing,
         .status = "error",
         .error_type = ERR_SYNCFOLDER_MISS,
         .reason = medium,
         .folder_state = kFolderMediumMissing},
        {.name = "its medium missing during a held refill",
         .unfinished = 3,
         .hold_code = ERR_LOCAL_DISKFULL,
         .hold_reason = "the local disk is full",
         .loss = FolderLoss::kMediumMissing,
         .made_again = true,
         .status = "error",
         .error_type = ERR_SYNCFOLDER_MISS,
         .reason = medium,
         .folder_state = kFolderMediumMissing},
        {.name = "its folder gone",
         .loss = FolderLoss::kGone,
         .status = "error",
         .error_type = ERR_SYNCFOLDER_MISS,
         .reason = kFolderLost,
         .folder_state = kFolderGone},
        {.name = "its folder found empty",
         .loss = FolderLoss::kEmpty,
         .status = "error",
         .error_type = ERR_SYNCFOLDER_MISS,
         .reason = kFolderFoundEmpty,
         .folder_state = kFolderEmpty},
        {.name = "paused while held",
         .pause = true,
         .hold_code = ERR_LOCAL_DISKFULL,
         .hold_reason = "the local disk is full",
         .status = "pause"},
        {.name = "not linked while its folder is lost",
         .linked = false,
         .loss = FolderLoss::kGone,
         .status = "error"},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Built afresh for each row, so no fact carries over from the row before.
        SessionStatusFacts facts;
        // The two ids differ, so an element that swapped them would fail.
        facts.entry.conn_id = 3;
        facts.entry.sess_id = 7;
        facts.entry.local_path = kFolder;
        facts.entry.pause = c.pause;
        facts.linked = c.linked;
        facts.unfinished = c.unfinished;
        // Integer division: 5 events give 2 files and 3 give 1, so a nonzero event count reported
        // as the file count is caught.
        facts.unfinished_files = c.unfinished / 2;
        facts.health.known = true;
        facts.health.pulled = c.pulled;
        facts.health.hold_code = c.hold_code;
        facts.health.hold_reason = c.hold_reason;
        // Derived from loss, so the flag and the kind of loss cannot disagree within a row.
        facts.health.folder_lost = c.loss != FolderLoss::kNone;
        facts.health.folder_loss = c.loss;
        facts.health.made_again = c.made_again;
        PObject item = SessionStatusElement(facts);
        EXPECT_EQ(item["connection_id"].asUInt64(), 3u);
        EXPECT_EQ(item["session_id"].asUInt64(), 7u);
        EXPECT_EQ(item["unfinished_files"].asUInt64(), c.unfinished / 2);
        EXPECT_EQ(item["status"].asString().str(), c.status);
        // Checked in both directions: the paused row and the unlinked one must carry neither key,
        // though the first has a hold and the second has status "error" and a lost folder.
        EXPECT_EQ(item.hasMember("error_type"), c.error_type != 0) << item.toString().c_str();
        EXPECT_EQ(item.hasMember("reason"), c.error_type != 0) << item.toString().c_str();
        if (c.error_type != 0) {
            EXPECT_EQ(item["error_type"].asInt32(), c.error_type);
            EXPECT_EQ(item["reason"].asString().str(), c.reason);
        }
        // Presence is compared first, so a stray key fails the row as surely as a lacking one; the
        // value is read just where one is expected.
        EXPECT_EQ(item.hasMember(kFolderStateKey), c.folder_state != nullptr)
            << item.toString().c_str();
        if (c.folder_state != nullptr) {
            EXPECT_EQ(item[kFolderStateKey].asString().str(), c.folder_state);
        }
    }
}

} // namespace
