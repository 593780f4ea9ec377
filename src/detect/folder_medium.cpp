#include "detect/folder_medium.h"

FolderMedium FolderMediumAtWatch(FolderMedium recorded, int own_now) {
    if (own_now < 0) {
        return recorded;
    }
    if (own_now == 1) {
        return FolderMedium::kOwn;
    }
    // On its parent's device: a medium recorded stays recorded, since what stands there now is
    // its bare mount folder.
    return recorded == FolderMedium::kUnknown ? FolderMedium::kParentOnce : recorded;
}

FolderMedium FolderMediumConfirmed(FolderMedium recorded, int own_now) {
    return recorded == FolderMedium::kParentOnce && own_now == 0 ? FolderMedium::kParent : recorded;
}

SessionFolderVerdict JudgeSessionFolder(const SessionFolderFacts& facts) {
    if (facts.recorded == FolderMedium::kOwn && facts.own_now == 0) {
        return SessionFolderVerdict::kMediumMissing; // whatever the mount folder holds
    }
    if (!facts.empty || facts.chosen_elsewhere) {
        return SessionFolderVerdict::kCompare;
    }
    if (facts.recorded == FolderMedium::kParent && facts.own_now == 0) {
        return SessionFolderVerdict::kMadeAgain;
    }
    return SessionFolderVerdict::kEmptyHeld;
}
