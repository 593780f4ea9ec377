// Walk and ReadFolder: the folder listing and tree walk of expansions and rescans, below a
// session root, never through a link, reporting every folder it could not see in full.
// Stateless; the handler and the abort flag are the caller's and must outlive the call.
// Called on a worker's own thread; nothing here locks (the handler decides what it touches).
#pragma once

#include "core/copy_records.h"
#include "core/file_op.h"
#include "core/ustring.h"
#include "daemon/abort_flag.h"

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

// Walk flags (an int of bits, the same for every folder of one walk).
enum WalkFlags : int {
    WALK_STAT = 0x2,     // entries carry their modification time and size (else both 0)
    WALK_FAT_TIME = 0x4, // bit 0 of every modification time is cleared (FAT session folders)
};

// One file or folder found in a listing. Links, devices, pipes and sockets are never items.
struct WalkItem {
    std::string name;
    FILE_TYPE type = FT_ERR; // FT_FILE or FT_DIR
    uint32_t mtime = 0;
    uint64_t size = 0; // 0 for a folder
    bool exec = false; // a file with any execute bit (read with the stat)
};

// Folder levels a walk descends below its start. A deeper folder is reported unseen
// (ENAMETOOLONG) and not entered: a tree we did not make cannot run the walk out of stack.
constexpr int kMaxWalkDepth = 1024;

// What a listing or a walk came to.
enum class WalkResult {
    Complete,   // every entry was seen
    Aborted,    // the abort flag was raised
    Unreadable, // the (top) folder could not be opened, or reading it failed midway
};

// Lists the folder root/rel (rel session-relative: "/" or "" is the root itself; the root is
// trusted as given, nothing below it is followed through a link). Files and folders only; at
// the root the working folder ".MarvessaWorkingDirectory" is left out. With Unreadable, err is
// the errno and out holds whatever was read before the failure: the caller must not treat it
// as the whole folder. An entry that vanished between the listing and its stat is left out.
// The daemon's copies (core/rooted_copy.h) are left out: one this process is writing, and one
// a killed run left, which `copies` (the session's records; null: none known) names and which
// is removed here. Any other file named like a copy is the person's and listed.
WalkResult ReadFolder(const ustring& root, const ustring& rel, int flags, CopyRecords* copies,
                      std::vector<WalkItem>& out, const AbortFlag* abort, int& err);

// rel + "/" + name, for rel "/" or "" just "/" + name.
ustring ChildPath(const ustring& rel, const std::string& name);

// Walks the tree below root/rel, each folder listed as ReadFolder lists it, and calls, for every
// item (rel paths session-relative):
//   bool handler.enter(const ustring& rel, const WalkItem&)  a folder, before its contents;
//        false: do not descend into it
//   void handler.leave(const ustring& rel, const WalkItem&)  after the contents of a folder
//        that enter() let the walk descend into
//   void handler.file(const ustring& rel, const WalkItem&)
//   void handler.unseen(const ustring& rel, int err)  a folder below rel (or rel itself, when
//        reading it failed midway) whose contents were not seen in full; the walk goes on
// Complete (unseen folders reported to the handler), Aborted, or Unreadable when rel itself
// could not be read at all (nothing was handed to the handler).
namespace dir_walk_detail {

template <typename Handler>
WalkResult walk(const ustring& root, const ustring& rel, Handler& handler, int flags,
                CopyRecords* copies, const AbortFlag* abort, int depth, int& err) {
    std::vector<WalkItem> items;
    const WalkResult listed = ReadFolder(root, rel, flags, copies, items, abort, err);
    if (listed == WalkResult::Aborted) {
        return listed;
    }
    if (listed == WalkResult::Unreadable) {
        if (items.empty()) {
            return listed;
        }
        handler.unseen(rel, err); // read in part: what was read still goes to the handler
    }
    for (const WalkItem& item : items) {
        if (abort != nullptr && abort->isSet()) {
            return WalkResult::Aborted;
        }
        const ustring child = ChildPath(rel, item.name);
        if (item.type != FT_DIR) {
            handler.file(child, item);
            continue;
        }
        if (!handler.enter(child, item)) {
            continue;
        }
        if (depth >= kMaxWalkDepth) {
            handler.unseen(child, ENAMETOOLONG);
            handler.leave(child, item);
            continue;
        }
        int child_err = 0;
        const WalkResult below =
            walk(root, child, handler, flags, copies, abort, depth + 1, child_err);
        if (below == WalkResult::Aborted) {
            return below;
        }
        if (below == WalkResult::Unreadable) {
            handler.unseen(child, child_err);
        }
        handler.leave(child, item);
    }
    return WalkResult::Complete;
}

} // namespace dir_walk_detail

template <typename Handler>
WalkResult Walk(const ustring& root, const ustring& rel, Handler& handler, int flags,
                CopyRecords* copies, const AbortFlag* abort) {
    int err = 0;
    return dir_walk_detail::walk(root, rel, handler, flags, copies, abort, 1, err);
}
