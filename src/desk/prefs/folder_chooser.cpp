/*
 * Shows a folder tree with check boxes and lays a loading bar over it while it is disabled.
 * Children are merged into a parent by addItems(), found again by path with findItem(), and the
 * excluded paths are read back by traverseUncheckItems(). A parent that has been given items also
 * holds one hidden placeholder child, which has a check state of its own and is left out of the
 * name matching and the excluded paths.
 */
#include "desk/prefs/folder_chooser.h"

#include "core/logger.h"
#include "desk/prefs/loading_bar.h"
#include "desk/prefs/marv_tree_widget_item.h"
#include "desk/widgets/dpi_info.h"
#include "desk/widgets/scaled_length.h"
#include "desk/widgets/scaled_view_style.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr const char* kTag = "default_component";

MarvTreeWidgetItem* asMarv(QTreeWidgetItem* item) {
    return dynamic_cast<MarvTreeWidgetItem*>(item);
}

} // namespace

FolderChooser::FolderChooser(const DPIinfo& dpi, QWidget* parent)
    : QWidget(parent), m_folder_icon(dpi.getScaledPixmap(DPIinfo::BT_FOLDER)) {
    m_main_layout = new QVBoxLayout(this);
    m_main_layout->setContentsMargins(0, 0, 0, 0);
    m_tree_widget = new QTreeWidget(this);
    m_tree_widget->setColumnCount(1);
    m_tree_widget->header()->hide();
    // The single column grows to its widest row and does not stretch, so long or deep names scroll
    // sideways.
    m_tree_widget->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_tree_widget->header()->setStretchLastSection(false);
    m_tree_widget->setRootIsDecorated(false);
    // Folder icons, check boxes and branch arrows at the display factor, like the texts.
    m_tree_widget->setIconSize(dpi.getScaledSize(DPIinfo::BT_FOLDER));
    m_tree_widget->setIndentation(
        static_cast<int>(scaledLength(m_tree_widget->indentation(), dpi.getDPI())));
    // setStyle() takes no ownership, so the style is given the chooser as parent.
    m_tree_widget->setStyle(new ScaledViewStyle(dpi.getDPI(), this));
    m_main_layout->addWidget(m_tree_widget);
    m_loading_bar = new LoadingBar(dpi, this);
    m_loading_bar->hide();

    connect(m_tree_widget, &QTreeWidget::itemExpanded, this, &FolderChooser::itemExpanded);
    connect(m_tree_widget, &QTreeWidget::itemChanged, this, &FolderChooser::updateFakeNode);
    // Connected to clicks, not to itemChanged, so check states set by code in addItems() or
    // updateFakeNode() send nothing out.
    connect(m_tree_widget, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem*, int) { emit itemSelectionChanged(); });
}

FolderChooser::~FolderChooser() = default;

void FolderChooser::insertTopLevelItem(MarvTreeWidgetItem* item) {
    m_tree_widget->insertTopLevelItem(0, item);
}

MarvTreeWidgetItem* FolderChooser::getTopLevelItem(int index) const {
    return asMarv(m_tree_widget->topLevelItem(index));
}

void FolderChooser::enableTreeWiget(bool enable) {
    m_tree_widget->setEnabled(enable);
    m_loading_bar->setVisible(!enable);
    if (!enable) {
        m_loading_bar->raise();
    }
}

// Centres the bar from the sizes as they are now, so it must run again after either changes: a
// width of 400 and a bar of 100 give x = 150.
void FolderChooser::adjustLoadingBarPosition() {
    m_loading_bar->move((width() - m_loading_bar->width()) / 2,
                        (height() - m_loading_bar->height()) / 2);
}

// Searches the whole tree for the last part of the path, "b" for "/a/b", then compares full paths,
// since folders in different places can share a name. An item is found only if its text equals
// that last part.
MarvTreeWidgetItem* FolderChooser::findItem(const ustring& path) const {
    if (path == ustring("/")) {
        return getTopLevelItem(0);
    }
    const std::string& bytes = path.str();
    const size_t slash = bytes.rfind('/');
    const QString name = QString::fromUtf8(slash == std::string::npos ? bytes : bytes.substr(slash + 1));
    const QList<QTreeWidgetItem*> found =
        m_tree_widget->findItems(name, Qt::MatchExactly | Qt::MatchRecursive, 0);
    for (QTreeWidgetItem* candidate : found) {
        MarvTreeWidgetItem* item = asMarv(candidate);
        if (item != nullptr && item->getPath() == path) {
            return item;
        }
    }
    return nullptr;
}

// Returns 0 also when the placeholder already exists, so repeated calls add no second one. A
// partly checked parent gives a Checked placeholder.
int FolderChooser::addFakeChildNode(MarvTreeWidgetItem* item) {
    if (item == nullptr) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] selective-sync(%d): Failed to create fake child node.\n");
        return -1;
    }
    if (item->hasChildFakeNode()) {
        return 0;
    }
    auto* fake = new MarvTreeWidgetItem;
    fake->setText(0, QString::fromUtf8(MarvTreeWidgetItem::kFakeNodeName));
    fake->setPath(ustring(MarvTreeWidgetItem::kFakeNodeName));
    fake->setCheckState(0, checkState(item) == Qt::Unchecked ? Qt::Unchecked : Qt::Checked);
    item->addChild(fake);
    item->setChildFakeNode(fake);
    // Comes after addChild(), because setHidden() has no effect on an item outside a view.
    fake->setHidden(true);
    return 0;
}

// Takes ownership of the items: each is added to the parent or deleted, also when the parent is
// null. A child of the same name is kept with its check state and its own children, and only takes
// the new type.
void FolderChooser::addItems(MarvTreeWidgetItem* parent, const std::list<MarvTreeWidgetItem*>& items) {
    if (parent == nullptr) {
        for (MarvTreeWidgetItem* item : items) {
            delete item;
        }
        return;
    }
    if (addFakeChildNode(parent) != 0) {
        for (MarvTreeWidgetItem* item : items) {
            delete item;
        }
        return;
    }
    for (MarvTreeWidgetItem* item : items) {
        MarvTreeWidgetItem* existing = nullptr;
        for (int i = 0; i < parent->childCount(); ++i) {
            MarvTreeWidgetItem* child = asMarv(parent->child(i));
            if (child != nullptr && !child->isFakeNode() && child->text(0) == item->text(0)) {
                existing = child;
                break;
            }
        }
        if (existing != nullptr) {
            existing->setHidden(false);
            existing->setType(item->getType());
            applyDisabledRule(existing);
            delete item;
            continue;
        }
        // Below "/" a new folder starts Checked whatever the root's state; elsewhere only an
        // Unchecked parent makes it Unchecked.
        const bool checked =
            parent->getPath() == ustring("/") || checkState(parent) != Qt::Unchecked;
        item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
        parent->addChild(item);
        item->setHidden(false);
        applyDisabledRule(item);
    }
    if (parent->childCount() > 0) {
        parent->setExpanded(true);
    }
    m_tree_widget->sortItems(0, Qt::AscendingOrder);
}

// Hides children whose type has neither the SERVER nor the LOCAL bit. They stay in the tree with
// their check state, and addItems() shows them again when their name is listed.
void FolderChooser::hideUnnecessaryChildItem(MarvTreeWidgetItem* parent) {
    if (parent == nullptr) {
        return;
    }
    for (int i = 0; i < parent->childCount(); ++i) {
        MarvTreeWidgetItem* child = asMarv(parent->child(i));
        if (child != nullptr &&
            (child->getType() & (MarvTreeWidgetItem::SERVER | MarvTreeWidgetItem::LOCAL)) == 0) {
            child->setHidden(true);
        }
    }
}

// Collects the topmost unchecked folders below parent: with "/a" and "/a/b" both unchecked only
// "/a" goes in. The parent itself is not tested, and paths is added to, not cleared.
void FolderChooser::traverseUncheckItems(QTreeWidgetItem* parent, std::set<ustring>& paths) const {
    if (parent == nullptr) {
        return;
    }
    for (int i = 0; i < parent->childCount(); ++i) {
        MarvTreeWidgetItem* child = asMarv(parent->child(i));
        if (child == nullptr) {
            continue;
        }
        if (!child->isFakeNode() && checkState(child) == Qt::Unchecked) {
            paths.insert(child->getPath());
            continue;
        }
        traverseUncheckItems(child, paths);
    }
}

Qt::CheckState FolderChooser::checkState(const QTreeWidgetItem* item) {
    return item->checkState(0);
}

void FolderChooser::applyDisabledRule(MarvTreeWidgetItem* item) {
    item->setDisabled(MarvTreeWidgetItem::disabledForKinds(item->getType()));
}

// Setting the placeholder raises itemChanged again and re-enters this slot; the test for Checked
// keeps it from being set a second time.
void FolderChooser::updateFakeNode(QTreeWidgetItem* item, int /*column*/) {
    MarvTreeWidgetItem* marv = asMarv(item);
    if (marv == nullptr || !marv->hasChildFakeNode()) {
        return;
    }
    if (checkState(marv) == Qt::PartiallyChecked &&
        checkState(marv->getChildFakeNode()) != Qt::Checked) {
        marv->getChildFakeNode()->setCheckState(0, Qt::Checked);
    }
}
