// FolderChooser: the selective-sync dialog's folder tree with its loading bar, and the tree
// edits that keep folders, placeholders and check boxes consistent while answers arrive.
// GUI thread only.
#pragma once

#include "core/ustring.h"

#include <QIcon>
#include <QWidget>

#include <list>
#include <set>

class DPIinfo;
class LoadingBar;
class MarvTreeWidgetItem;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

class FolderChooser : public QWidget {
    Q_OBJECT
public:
    FolderChooser(const DPIinfo& dpi, QWidget* parent);
    ~FolderChooser() override;

    // Inserts at index 0.
    void insertTopLevelItem(MarvTreeWidgetItem* item);
    MarvTreeWidgetItem* getTopLevelItem(int index) const;
    // Enables the tree; the loading bar shows exactly while the tree is disabled.
    void enableTreeWiget(bool enable);
    void adjustLoadingBarPosition();

    // "/" is top-level item 0; any other path the first item (any depth) whose text is the
    // path's last component and whose path equals it. Null when none.
    MarvTreeWidgetItem* findItem(const ustring& path) const;
    // Gives the item its hidden placeholder when it has none. 0, or -1 after logging.
    int addFakeChildNode(MarvTreeWidgetItem* item);
    // Merges new items under parent: a child already there with the same text takes the new
    // item's kinds (the new item is deleted), a new one takes parent's state. Takes ownership
    // of every item of the list.
    void addItems(MarvTreeWidgetItem* parent, const std::list<MarvTreeWidgetItem*>& items);
    // Hides the children known from neither side: the placeholder and stored exclusions that
    // the server and the disk both lack.
    void hideUnnecessaryChildItem(MarvTreeWidgetItem* parent);
    // Adds the path of every top-most cleared folder below parent.
    void traverseUncheckItems(QTreeWidgetItem* parent, std::set<ustring>& paths) const;

    // The state of a box: cleared, partially checked or checked.
    static Qt::CheckState checkState(const QTreeWidgetItem* item);
    // Disables the item when its kind set says so, enables it otherwise.
    static void applyDisabledRule(MarvTreeWidgetItem* item);

    const QIcon& folderIcon() const { return m_folder_icon; }
    QTreeWidget* treeWidget() const { return m_tree_widget; }
    LoadingBar* loadingBar() const { return m_loading_bar; }

signals:
    void itemExpanded(QTreeWidgetItem* item);
    void itemSelectionChanged();

public slots:
    void updateFakeNode(QTreeWidgetItem* item, int column);

private:
    QVBoxLayout* m_main_layout = nullptr;
    QTreeWidget* m_tree_widget = nullptr;
    LoadingBar* m_loading_bar = nullptr;
    QIcon m_folder_icon;
};
