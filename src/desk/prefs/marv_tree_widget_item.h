// MarvTreeWidgetItem: one folder of the selective-sync tree: its path below the session's root
// and the set of places it is known from (server, local disk, stored exclusion). Also the
// hidden placeholder child that keeps a folder's own files counted when all its visible
// sub-folders are cleared. Owned by its parent item or tree. GUI thread only.
#pragma once

#include "core/ustring.h"

#include <QTreeWidgetItem>

class MarvTreeWidgetItem : public QTreeWidgetItem {
public:
    // Bits of the kind set.
    enum kind { SERVER = 1, LOCAL = 2, FILTER = 4 };

    // Text and path of every placeholder.
    static constexpr const char* kFakeNodeName = ":marv_fake_node";

    MarvTreeWidgetItem() = default;

    void setPath(const ustring& path) { m_path = path; }
    const ustring& getPath() const { return m_path; }
    // Adds bits; never clears one.
    void setType(int kinds) { m_type |= kinds; }
    int getType() const { return m_type; }

    bool hasChildFakeNode() const { return m_child_fake_node != nullptr; }
    MarvTreeWidgetItem* getChildFakeNode() const { return m_child_fake_node; }
    // Remembers the placeholder; it is owned as a child like any other.
    void setChildFakeNode(MarvTreeWidgetItem* node) { m_child_fake_node = node; }
    bool isFakeNode() const { return m_path == kFakeNodeName; }

    // A folder known only from the local disk, or only from a stored exclusion, cannot be
    // chosen: the server has nothing there to sync.
    static bool disabledForKinds(int kinds) { return kinds == LOCAL || kinds == FILTER; }

private:
    ustring m_path;
    int m_type = 0;
    MarvTreeWidgetItem* m_child_fake_node = nullptr; // a child; owned by this item
};
