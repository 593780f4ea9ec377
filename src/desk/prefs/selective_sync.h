// SelectiveSync: the tree operations of the selective-sync dialog, apart from any table or
// window: stored exclusions into tree nodes, the merge of a folder's server and local
// sub-folders, the local listing, and the rendering of one folder answer into a chooser.
// No state of its own. GUI thread only (it builds tree items).
#pragma once

#include "core/ustring.h"

#include <list>

class FolderChooser;
class MarvTreeWidgetItem;
class QIcon;

class SelectiveSync {
public:
    // Fills a new folder item: folder icon, text name, enabled, selectable, user-checkable
    // and tristate, expand indicator shown, kind bits added, box checked or cleared, path =
    // parent_path + "/" + name ("/" + name below the root).
    static void setTreeWidgetItem(MarvTreeWidgetItem* item, const ustring& parent_path,
                                  const ustring& name, bool checked, int kind, const QIcon& icon);

    // Adds the nodes of one stored excluded path ("/a/b") below the chooser's root: missing
    // folders on the way are made, the last one is cleared and marked FILTER. 0, or -1 after
    // logging.
    static int addBlockedPrefixTreeNode(FolderChooser* chooser, const ustring& path);

    // Merges the server and local sub-folder names of current_path into new items (byte order;
    // a name on both sides gives one SERVER | LOCAL item) appended to out. 0, or -1 after
    // logging (out then holds no new item).
    static int genSubFolderList(const ustring& current_path, std::list<ustring> server_names,
                                std::list<ustring> local_names,
                                std::list<MarvTreeWidgetItem*>& out, const QIcon& icon);

    // The visible sub-folders of folder: real folders only (no links, no hidden names).
    static std::list<ustring> getLocalSubFolderList(const ustring& folder);
    // The sub-folders of sync_folder + rel_path, opened below sync_folder without following a
    // link and refusing "..": nothing (logged) when rel_path leaves the sync folder.
    static std::list<ustring> listLocalSubFolders(const ustring& sync_folder, const ustring& rel_path);

    // A name the server may give for one sub-folder: not empty, not "." or "..", no "/" and
    // no NUL byte.
    static bool isSafeFolderName(const ustring& name);
    // The names without the unsafe ones; each dropped one is logged as a warning.
    static std::list<ustring> dropUnsafeNames(const std::list<ustring>& names, const ustring& path);

    // Renders one folder answer (after the session was matched): finds the item of path, lists
    // the local side, merges, adds and hides. 0; -1 when the path is not in the tree (logged;
    // the tree stays as it was).
    static int renderAnswer(FolderChooser* chooser, const ustring& sync_folder, const ustring& path,
                            int result, const std::list<ustring>& server_names);

protected:
    SelectiveSync() = default;
    ~SelectiveSync() = default;
};
