/*
 * Builds and fills the folder tree of the selective-sync dialog. Stored exclusions come in as
 * paths and become cleared nodes below the root. Later, the answer for one folder passes through
 * renderAnswer, which finds the node, lists the disk, drops unusable server names, merges both
 * lists into items and hands these to the chooser. Node paths start at the sync folder, with "/"
 * for the root itself, and tie an answer to its item. Nothing is kept here between calls; the
 * chooser's tree holds the result.
 */
#include "desk/prefs/selective_sync.h"

#include "core/log_text.h"
#include "core/logger.h"
#include "core/rooted_path.h"
#include "desk/prefs/folder_chooser.h"
#include "desk/prefs/marv_tree_widget_item.h"

#include <QIcon>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kTag = "default_component";

// Compares raw bytes, not locale order. genSubFolderList steps through its lists with the same
// comparison, so sort and merge have to agree.
bool byteLess(const ustring& a, const ustring& b) { return a.str() < b.str(); }

// The sub-folders of an open folder; takes the descriptor.
std::list<ustring> subFoldersOf(int fd) {
    std::list<ustring> names;
    // On success the stream owns fd and closedir releases both; only when fdopendir fails must the
    // descriptor be closed here.
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return names;
    }
    while (dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.') { // ".", ".." and hidden folders
            continue;
        }
        struct stat st {};
        // Looks at the entry itself and not at a link's target, so a link to a folder is skipped,
        // as is an entry that vanished after readdir.
        if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) {
            continue;
        }
        names.emplace_back(name);
    }
    closedir(dir);
    return names;
}

} // namespace

void SelectiveSync::setTreeWidgetItem(MarvTreeWidgetItem* item, const ustring& parent_path,
                                      const ustring& name, bool checked, int kind,
                                      const QIcon& icon) {
    item->setIcon(0, icon);
    item->setText(0, QString::fromUtf8(name.c_str()));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable |
                   Qt::ItemIsAutoTristate);
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    item->setType(kind);
    item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    // The root's path already ends in a slash: "/" and "a" give "/a", while "/a" and "b" give
    // "/a/b".
    if (parent_path == ustring("/")) {
        item->setPath(ustring(parent_path.str() + name.str()));
    } else {
        item->setPath(ustring(parent_path.str() + "/" + name.str()));
    }
}

// Walks down from the root one path part at a time and reuses a child with the same text, so
// "/a/b" and "/a/c" share the node "a". The root must already be in the chooser. A failure midway
// leaves the nodes made so far in the tree.
int SelectiveSync::addBlockedPrefixTreeNode(FolderChooser* chooser, const ustring& path) {
    MarvTreeWidgetItem* current = chooser != nullptr ? chooser->getTopLevelItem(0) : nullptr;
    if (current == nullptr) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] selective-sync(%d): Invaild parameter.\n");
        return -1;
    }
    std::string rest = path.str();
    if (!rest.empty() && rest[0] == '/') {
        rest.erase(0, 1);
    }
    std::vector<std::string> parts;
    size_t start = 0;
    // "a/b" gives "a" and "b"; the part without a slash after it ends the loop.
    for (;;) {
        const size_t slash = rest.find('/', start);
        parts.push_back(rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        if (chooser->addFakeChildNode(current) != 0) {
            return -1;
        }
        const QString text = QString::fromUtf8(parts[i]);
        MarvTreeWidgetItem* found = nullptr;
        for (int c = 0; c < current->childCount(); ++c) {
            auto* child = dynamic_cast<MarvTreeWidgetItem*>(current->child(c));
            if (child != nullptr && !child->isFakeNode() && child->text(0) == text) {
                found = child;
                break;
            }
        }
        if (found == nullptr) {
            found = new MarvTreeWidgetItem;
            // Kind 0 sets neither SERVER nor LOCAL, since so far the folder is known only from a
            // stored rule.
            setTreeWidgetItem(found, current->getPath(), ustring(parts[i]), true, 0,
                              chooser->folderIcon());
            if (last) {
                found->setCheckState(0, Qt::Unchecked);
                found->setType(MarvTreeWidgetItem::FILTER);
                found->setDisabled(true);
            }
            current->addChild(found);
        } else if (last) {
            found->setCheckState(0, Qt::Unchecked);
            found->setType(MarvTreeWidgetItem::FILTER);
            // setType adds bits, so this holds only for a node that has neither SERVER nor LOCAL,
            // such as "a" made on the way to "/a/b" before the rule "/a" came. A node with one of
            // those bits stays enabled.
            if (found->getType() == MarvTreeWidgetItem::FILTER) {
                found->setDisabled(true);
            }
        }
        current = found;
    }
    return 0;
}

// Merges in one pass by taking the smaller head of two sorted lists. Server "a", "c" and local
// "b", "c" give "a" as SERVER, "b" as LOCAL and "c" with both bits. The new items have no parent
// yet, so the caller has to put them into a tree or delete them.
int SelectiveSync::genSubFolderList(const ustring& current_path, std::list<ustring> server_names,
                                    std::list<ustring> local_names,
                                    std::list<MarvTreeWidgetItem*>& out, const QIcon& icon) {
    server_names.sort(byteLess);
    local_names.sort(byteLess);
    auto s = server_names.begin();
    auto l = local_names.begin();
    const auto add = [&](const ustring& name, int kind) {
        auto* item = new MarvTreeWidgetItem;
        setTreeWidgetItem(item, current_path, name, true, kind, icon);
        out.push_back(item);
    };
    while (s != server_names.end() && l != local_names.end()) {
        if (s->str() == l->str()) {
            add(*s, MarvTreeWidgetItem::SERVER | MarvTreeWidgetItem::LOCAL);
            ++s;
            ++l;
        } else if (s->str() < l->str()) {
            add(*s++, MarvTreeWidgetItem::SERVER);
        } else {
            add(*l++, MarvTreeWidgetItem::LOCAL);
        }
    }
    for (; s != server_names.end(); ++s) {
        add(*s, MarvTreeWidgetItem::SERVER);
    }
    for (; l != local_names.end(); ++l) {
        add(*l, MarvTreeWidgetItem::LOCAL);
    }
    return 0;
}

std::list<ustring> SelectiveSync::getLocalSubFolderList(const ustring& folder) {
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] selective-sync(%d): getLocalSubFolderList for path'%s'.\n",
            EscapeForLog(folder).c_str());
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    return subFoldersOf(fd);
}

std::list<ustring> SelectiveSync::listLocalSubFolders(const ustring& sync_folder,
                                                      const ustring& rel_path) {
    if (rel_path == ustring("/") || rel_path.empty()) {
        return getLocalSubFolderList(sync_folder);
    }
    ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] selective-sync(%d): getLocalSubFolderList for path'%s'.\n",
            EscapeForLog(sync_folder.str() + rel_path.str()).c_str());
    const int fd = RootedOpen(sync_folder, rel_path, O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
        // RootedOpen returns a negative errno. A folder that exists only on the server is an
        // ordinary case, so a missing local path stays out of the log.
        if (fd != -ENOENT && fd != -ENOTDIR) {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] selective-sync(%d): local folder '%s' not listed: %s\n",
                    EscapeForLog(rel_path).c_str(), std::strerror(-fd));
        }
        return {};
    }
    return subFoldersOf(fd);
}

// The name must be a single path component. A slash would make setTreeWidgetItem build a path of
// several levels for one child, and a NUL byte would cut the name short wherever c_str() is used.
bool SelectiveSync::isSafeFolderName(const ustring& name) {
    const std::string& bytes = name.str();
    return !bytes.empty() && bytes != "." && bytes != ".." &&
           bytes.find('/') == std::string::npos && bytes.find('\0') == std::string::npos;
}

std::list<ustring> SelectiveSync::dropUnsafeNames(const std::list<ustring>& names,
                                                  const ustring& path) {
    std::list<ustring> kept;
    for (const ustring& name : names) {
        if (isSafeFolderName(name)) {
            kept.push_back(name);
        } else {
            ORV_LOG(Logger::L_WARNING, kTag,
                    "[WARNING] selective-sync(%d): server sub-folder name '%s' under '%s' dropped\n",
                    EscapeForLog(name).c_str(), EscapeForLog(path).c_str());
        }
    }
    return kept;
}

int SelectiveSync::renderAnswer(FolderChooser* chooser, const ustring& sync_folder,
                                const ustring& path, int result,
                                const std::list<ustring>& server_names) {
    MarvTreeWidgetItem* item = chooser != nullptr ? chooser->findItem(path) : nullptr;
    // A null chooser ends here too, so the code below can use it unchecked.
    if (item == nullptr) {
        ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] selective-sync(%d): renderFolderList : PATH NOT FOUND '%s'\n",
                EscapeForLog(path).c_str());
        return -1;
    }
    // A failed query does not stop the rendering: the local sub-folders still appear, together
    // with any server names that were passed in.
    if (result != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] selective-sync(%d): Error occurs when query serevr folder list [%d]\n", result);
    }
    const std::list<ustring> local = listLocalSubFolders(sync_folder, path);
    std::list<MarvTreeWidgetItem*> items;
    if (genSubFolderList(path, dropUnsafeNames(server_names, path), local, items,
                         chooser->folderIcon()) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] selective-sync(%d): Failed to genSubFolderList\n");
        return 0;
    }
    chooser->addItems(item, items);
    chooser->hideUnnecessaryChildItem(item);
    return 0;
}
