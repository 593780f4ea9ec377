// The selective-sync folder tree, fed through the dialog's folder answers over a real temporary
// sync folder: the merge of server and local names, the disabled rule over every kind set, the
// cleared folders that become rules, the placeholder, stored exclusions, names that would lead
// outside the session, and answers the dialog must drop; and the tree's arrows, check boxes and
// folder icons at every display factor.
#include "selective_fixture.h"
#include "support/painted_extent.h"

#include <QIcon>
#include <QSignalSpy>
#include <QTreeWidget>

#include <set>
#include <utility>
#include <vector>

namespace {

using Kinds = std::vector<std::pair<std::string, int>>;

// The visible children of path with their kind sets.
Kinds kindsOf(SelectiveSyncDialog& dialog, const std::string& path) {
    Kinds out;
    MarvTreeWidgetItem* parent = dialog.folderChooser()->findItem(ustring(path));
    for (int i = 0; parent != nullptr && i < parent->childCount(); ++i) {
        auto* child = dynamic_cast<MarvTreeWidgetItem*>(parent->child(i));
        if (child != nullptr && !child->isHidden()) {
            out.emplace_back(child->text(0).toStdString(), child->getType());
        }
    }
    return out;
}

std::set<std::string> clearedPaths(SelectiveSyncDialog& dialog) {
    BlackList2 rules;
    EXPECT_EQ(dialog.prepareFilter(rules), 0);
    std::set<std::string> paths;
    const value_type_string_set& set = rules.GetFilter()->Common.black_path_prefix_selective_sync;
    for (size_t i = 0; i < set.used; ++i) {
        paths.insert(set.set[i]);
    }
    rules.ReturnFilter();
    return paths;
}

void clear(SelectiveSyncDialog& dialog, const std::string& path) {
    MarvTreeWidgetItem* target = dialog.folderChooser()->findItem(ustring(path));
    ASSERT_NE(target, nullptr) << path;
    target->setCheckState(0, Qt::Unchecked);
}

using SelectiveTree = SelectiveFixture;

// The placeholder relies on this: a tristate parent's box counts its hidden children, so a
// folder whose visible sub-folders are all cleared still shows partially checked.
TEST(ToolkitTristate, AParentCountsItsHiddenChildren) {
    QTreeWidget tree;
    auto* parent = new QTreeWidgetItem(&tree);
    parent->setFlags(parent->flags() | Qt::ItemIsAutoTristate | Qt::ItemIsUserCheckable);
    auto* shownChild = new QTreeWidgetItem(parent);
    auto* hiddenChild = new QTreeWidgetItem(parent);
    shownChild->setCheckState(0, Qt::Checked);
    hiddenChild->setCheckState(0, Qt::Checked);
    hiddenChild->setHidden(true);

    shownChild->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(parent->checkState(0), Qt::PartiallyChecked);
    parent->setCheckState(0, Qt::Unchecked); // setting the parent reaches the hidden child too
    EXPECT_EQ(hiddenChild->checkState(0), Qt::Unchecked);
    parent->setCheckState(0, Qt::Checked);
    EXPECT_EQ(hiddenChild->checkState(0), Qt::Checked);
}

TEST_F(SelectiveTree, MergesServerAndLocalNamesInByteOrder) {
    constexpr int S = MarvTreeWidgetItem::SERVER, L = MarvTreeWidgetItem::LOCAL;
    const struct {
        const char* what;
        std::list<ustring> server;
        std::vector<std::string> local;
        Kinds expected;
    } cases[] = {
        {"server only", {"b", "a"}, {}, {{"a", S}, {"b", S}}},
        {"local only", {}, {"c"}, {{"c", L}}},
        {"both", {"b", "a"}, {"c", "b"}, {{"a", S}, {"b", S | L}, {"c", L}}},
        {"names differing in case are two folders", {"Docs"}, {"docs"}, {{"Docs", S}, {"docs", L}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(syncFolder());
        for (const std::string& name : c.local) {
            localFolder(name);
        }
        auto dialog = open();
        answer(*dialog, "/", c.server);
        EXPECT_EQ(kindsOf(*dialog, "/"), c.expected);
        // A second expansion asks again and adds nothing twice.
        answer(*dialog, "/", c.server);
        EXPECT_EQ(kindsOf(*dialog, "/"), c.expected);
    }
}

TEST_F(SelectiveTree, LocalListingSkipsFilesLinksAndHiddenFolders) {
    localFolder("real");
    localFolder(".hidden");
    writeFile(syncFolder() + "/file", "x");
    std::filesystem::create_directory_symlink(m_dir.file("home"), syncFolder() + "/link");
    auto dialog = open();
    answer(*dialog, "/", {});
    EXPECT_EQ(kindsOf(*dialog, "/"), (Kinds{{"real", MarvTreeWidgetItem::LOCAL}}));
}

TEST_F(SelectiveTree, DisabledExactlyForLocalAloneOrStoredAlone) {
    // Kind sets 0 to 7, made the way the dialog makes them: stored exclusions, server names
    // and local folders. k0 is only a step on the way to a stored /k0/deep.
    storeRules("[Version]\nmajor = 1\nminor = 1\n[Common]\nblack_path_prefix_selective_sync = "
               "\"/k0/deep\", \"/k4\", \"/k5\", \"/k6\", \"/k7\"\n");
    for (const char* name : {"k2", "k3", "k6", "k7"}) {
        localFolder(name);
    }
    auto dialog = open();
    answer(*dialog, "/", {"k1", "k3", "k5", "k7"});
    const struct {
        const char* path;
        int kinds;
        bool disabled;
    } cases[] = {
        {"/k0", 0, false}, {"/k1", 1, false}, {"/k2", 2, true},  {"/k3", 3, false},
        {"/k4", 4, true},  {"/k5", 5, false}, {"/k6", 6, false}, {"/k7", 7, false},
    };
    for (const auto& c : cases) {
        MarvTreeWidgetItem* it = item(*dialog, c.path);
        ASSERT_NE(it, nullptr) << c.path;
        EXPECT_EQ(it->getType(), c.kinds) << c.path;
        EXPECT_EQ(it->isDisabled(), c.disabled) << c.path;
    }
    // Known from neither side: hidden, but their rules are still written.
    EXPECT_TRUE(item(*dialog, "/k0")->isHidden());
    EXPECT_TRUE(item(*dialog, "/k4")->isHidden());
    EXPECT_EQ(clearedPaths(*dialog), (std::set<std::string>{"/k0/deep", "/k4", "/k5", "/k6", "/k7"}));
}

TEST_F(SelectiveTree, OnlyTopMostClearedFoldersBecomeRules) {
    auto dialog = open();
    answer(*dialog, "/", {"a", "b"});
    answer(*dialog, "/a", {"x", "y"});
    answer(*dialog, "/a/x", {"deep"});

    clear(*dialog, "/a/x/deep");
    EXPECT_EQ(clearedPaths(*dialog), (std::set<std::string>{"/a/x/deep"}));
    clear(*dialog, "/a/x");
    clear(*dialog, "/a");
    EXPECT_EQ(clearedPaths(*dialog), (std::set<std::string>{"/a"}));
    // Ticking one sub-folder again leaves the folder's own files synced (the placeholder is
    // checked once /a is partial) and writes only the cleared sibling.
    item(*dialog, "/a/y")->setCheckState(0, Qt::Checked);
    EXPECT_EQ(item(*dialog, "/a")->checkState(0), Qt::PartiallyChecked);
    EXPECT_EQ(clearedPaths(*dialog), (std::set<std::string>{"/a/x"}));
}

TEST_F(SelectiveTree, PlaceholderKeepsAFolderWithAllSubFoldersClearedPartial) {
    auto dialog = open();
    answer(*dialog, "/", {"a"});
    answer(*dialog, "/a", {"x", "y"});
    clear(*dialog, "/a/x");
    clear(*dialog, "/a/y");
    MarvTreeWidgetItem* a = item(*dialog, "/a");
    ASSERT_TRUE(a->hasChildFakeNode());
    EXPECT_TRUE(a->getChildFakeNode()->isHidden());
    EXPECT_EQ(a->checkState(0), Qt::PartiallyChecked);
    EXPECT_EQ(clearedPaths(*dialog), (std::set<std::string>{"/a/x", "/a/y"}));
}

TEST_F(SelectiveTree, NewFoldersFollowTheStateOfTheirParent) {
    auto dialog = open();
    answer(*dialog, "/", {"a", "b"});
    clear(*dialog, "/a");
    answer(*dialog, "/a", {"new"});
    answer(*dialog, "/b", {"new"});
    EXPECT_EQ(item(*dialog, "/a/new")->checkState(0), Qt::Unchecked);
    EXPECT_EQ(item(*dialog, "/a")->checkState(0), Qt::Unchecked);
    EXPECT_EQ(item(*dialog, "/b/new")->checkState(0), Qt::Checked);
    EXPECT_EQ(clearedPaths(*dialog), (std::set<std::string>{"/a"}));
    // A folder that is new at the root is checked.
    answer(*dialog, "/", {"a", "b", "c"});
    EXPECT_EQ(item(*dialog, "/c")->checkState(0), Qt::Checked);
}

TEST_F(SelectiveTree, StoredSubFolderIsClearedAndDisabledUntilTheServerListsIt) {
    storeRules("[Version]\nmajor = 1\nminor = 1\n[Common]\nblack_path_prefix_selective_sync = \"/a/x\"\n");
    auto dialog = open();
    MarvTreeWidgetItem* x = item(*dialog, "/a/x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->checkState(0), Qt::Unchecked);
    EXPECT_TRUE(x->isDisabled());
    EXPECT_EQ(item(*dialog, "/a")->checkState(0), Qt::PartiallyChecked);

    answer(*dialog, "/", {"a"});
    answer(*dialog, "/a", {"x", "z"});
    EXPECT_FALSE(x->isDisabled());
    EXPECT_EQ(x->checkState(0), Qt::Unchecked);
    EXPECT_EQ(x->getType(), MarvTreeWidgetItem::SERVER | MarvTreeWidgetItem::FILTER);
    EXPECT_EQ(shown(*dialog, "/a"), (std::vector<std::string>{"x", "z"}));
    EXPECT_EQ(clearedPaths(*dialog), (std::set<std::string>{"/a/x"}));
}

TEST_F(SelectiveTree, NamesThatLeaveTheFolderAreDropped) {
    // A marker folder beside the sync folder: ".." would list it as if it were a sub-folder.
    std::filesystem::create_directories(m_dir.file("sync/Marker"));
    localFolder("kept");
    auto dialog = open();
    answer(*dialog, "/", {"", ".", "..", "a/b", "../Marker", ustring(std::string("n\0l", 3)), "ok"});
    EXPECT_EQ(shown(*dialog, "/"), (std::vector<std::string>{"kept", "ok"}));
    EXPECT_EQ(item(*dialog, "/.."), nullptr);
    EXPECT_TRUE(dialog->folderChooser()->treeWidget()->isEnabled());
}

TEST_F(SelectiveTree, AStoredPathOutsideTheFolderListsNothingThere) {
    std::filesystem::create_directories(m_dir.file("sync/Marker"));
    storeRules("[Version]\nmajor = 1\nminor = 1\n[Common]\nblack_path_prefix_selective_sync = \"/..\"\n");
    auto dialog = open();
    ASSERT_NE(item(*dialog, "/.."), nullptr);
    answer(*dialog, "/..", {});
    EXPECT_EQ(shown(*dialog, "/.."), std::vector<std::string>{});
}

TEST_F(SelectiveTree, ExpandingAsksTheServerAndBlocksTheTreeUntilTheAnswer) {
    auto dialog = open();
    QSignalSpy asked(dialog.get(), &SelectiveSyncDialog::sigGetSvrFolderList);
    QTreeWidget* tree = dialog->folderChooser()->treeWidget();
    tree->expandItem(dialog->getTopLevelItem(0)); // as the share table does after Initialize
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked[0][0].value<quint64>(), 7u);
    EXPECT_EQ(asked[0][1].value<ustring>(), ustring("/"));
    EXPECT_FALSE(tree->isEnabled());

    // Answers for another session, or for a path no longer in the tree, change nothing.
    answer(*dialog, "/", {"a"}, 0, 8);
    answer(*dialog, "/gone", {"a"});
    EXPECT_EQ(dialog->getTopLevelItem(0)->childCount(), 0);
    EXPECT_FALSE(tree->isEnabled());

    // A failed query still shows the local side.
    localFolder("local");
    answer(*dialog, "/", {}, -3);
    EXPECT_EQ(shown(*dialog, "/"), std::vector<std::string>{"local"});
    EXPECT_TRUE(tree->isEnabled());

    // Expanding an item by hand asks once per expansion.
    answer(*dialog, "/", {"a"});
    tree->collapseItem(item(*dialog, "/a"));
    tree->expandItem(item(*dialog, "/a"));
    EXPECT_EQ(asked.count(), 2);
    EXPECT_EQ(asked[1][1].value<ustring>(), ustring("/a"));
}

} // namespace

namespace {

// The tree's small images grow with the display factor as its texts do: a folder's branch
// arrow, its check box and its folder icon, each drawn alone in its row.
TEST_F(SelectiveTree, ArrowsCheckBoxesAndFolderIconsScaleWithTheDisplay) {
    struct Sizes {
        QSize arrow, check, icon;
    };
    Sizes atOne;
    for (const double factor : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(factor);
        DPIinfo dpi(factor, QStringLiteral(ORVANTA_STAGE_DIR "/images/"),
                    QString::fromStdString(m_dir.file("scaled" + std::to_string(factor)) + "/"));
        SelectiveSyncDialog dialog(&m_table, 0, false, dpi);
        ASSERT_EQ(dialog.Initialize(), 0);
        answer(dialog, "/", {"Documents", "Music"});
        dialog.show();
        QTreeWidget* tree = dialog.folderChooser()->treeWidget();
        QWidget* view = tree->viewport();
        MarvTreeWidgetItem* documents = item(dialog, "/Documents");
        MarvTreeWidgetItem* music = item(dialog, "/Music");
        ASSERT_NE(documents, nullptr);
        ASSERT_NE(music, nullptr);
        // Music: its check box alone (no icon, no text); Documents: its icon alone.
        music->setIcon(0, QIcon());
        music->setText(0, QString());
        documents->setData(0, Qt::CheckStateRole, QVariant());
        documents->setText(0, QString());
        tree->clearSelection();
        tree->setCurrentItem(nullptr);
        const QPoint background(view->width() - 2, view->height() - 2);
        const QRect musicRow = tree->visualItemRect(music);
        const QRect documentsRow = tree->visualItemRect(documents);
        ASSERT_FALSE(musicRow.isEmpty());
        ASSERT_LT(musicRow.bottom(), background.y()) << "no empty corner to take the background";
        const QRect branch(musicRow.left() - tree->indentation(), musicRow.top(),
                           tree->indentation(), musicRow.height());
        const Sizes drawn{painted_extent::paintedBox(view, branch, background).size(),
                          painted_extent::paintedBox(view, musicRow, background).size(),
                          painted_extent::paintedBox(view, documentsRow, background).size()};
        if (factor == 1.0) {
            atOne = drawn;
        } else {
            painted_extent::expectGrown(atOne.arrow, drawn.arrow, factor, "branch arrow");
            painted_extent::expectGrown(atOne.check, drawn.check, factor, "check box");
            painted_extent::expectGrown(atOne.icon, drawn.icon, factor, "folder icon");
        }
        dialog.hide();
    }
}

} // namespace
