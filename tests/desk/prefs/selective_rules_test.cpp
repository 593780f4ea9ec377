// The rules the selective-sync dialog builds and writes: extensions, names and the size limit
// from its values, every other rule of the loaded set kept, the file replaced whole, the reload
// asked for; the wizard's copy instead of a file; rule files that cannot be read or written.
#include "selective_fixture.h"

#include "desk/widgets/marv_button.h"

#include <QSignalSpy>

#include <set>
#include <vector>

namespace {

// Copies the set's C strings, the first used of them, into strings of their own, so the result
// stays valid after the filter they came from is handed back. A used count of 0 gives an empty
// vector.
std::vector<std::string> entries(const value_type_string_set& set) {
    return std::vector<std::string>(set.set, set.set + set.used);
}

struct Selective {
    std::vector<std::string> prefixes, exts, names;
    uint64_t size = 0;
};

// Pairs GetFilter with ReturnFilter around the copying, so callers hold no pointer into the rules
// and can compare the result at leisure.
Selective selectiveOf(BlackList2& rules) {
    const Filter* f = rules.GetFilter();
    // Positional initialisation: the order must stay that of the fields in Selective. Prefixes,
    // extensions and names share one type, so a swap would still compile.
    Selective s{entries(f->Common.black_path_prefix_selective_sync),
                entries(f->File.black_ext_selective_sync),
                entries(f->File.black_name_selective_sync), f->File.max_size_selective_sync};
    rules.ReturnFilter();
    return s;
}

using SelectiveRules = SelectiveFixture;

TEST_F(SelectiveRules, NamesExtensionsAndSizeBecomeRules) {
    constexpr uint64_t MiB = 1048576;
    const struct {
        const char* what;
        uint64_t stored_size;            // bytes in the loaded file
        // An entry of the form "*.mov" is expected back as the extension "mov"; one without the
        // wildcard, such as "thumbs.db", as a plain name.
        std::set<QString> names;         // the black-list dialog's entries
        int chosen_mib;                  // -1: size left untouched
        std::vector<std::string> exts, plain;
        uint64_t size;                   // bytes written
    } cases[] = {
        {"an extension", 0, {"*.mov"}, -1, {"mov"}, {}, 0},
        {"a name", 0, {"thumbs.db"}, -1, {}, {"thumbs.db"}, 0},
        {"extensions equal but for case: the first in order", 0, {"*.mov", "*.MOV"}, -1, {"MOV"}, {}, 0},
        {"no stored limit, untouched: still none", 0, {}, -1, {}, {}, 0},
        {"no stored limit, the field's top saved: still none", 0, {}, 10240, {}, {}, 0},
        {"no stored limit, 0 saved (shown as the top): still none", 0, {}, 0, {}, {}, 0},
        {"a limit chosen", 0, {}, 5, {}, {}, 5 * MiB},
        {"a stored limit kept", 7 * MiB, {}, -1, {}, {}, 7 * MiB},
        {"a stored limit raised to the top", 7 * MiB, {}, 10240, {}, {}, 10240 * MiB},
    };
    // Each case stores its own file before opening a new dialog, so no limit or name carries over
    // from the case before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        storeRules("[Version]\nmajor = 1\nminor = 1\n[File]\nmax_size_selective_sync = " +
                   std::to_string(c.stored_size) + "\n");
        auto dialog = open();
        // The set itself decides which of two spellings comes first: 'M' (77) sorts before 'm'
        // (109), so "*.MOV" precedes "*.mov" and is the one kept.
        dialog->setBlackNameList(c.names);
        // The test is >= 0, not > 0, because 0 is a value a case really saves; only -1 skips the
        // call.
        if (c.chosen_mib >= 0) {
            dialog->setMaxFileSize(static_cast<quint64>(c.chosen_mib));
        }
        BlackList2 rules;
        ASSERT_EQ(dialog->prepareFilter(rules), 0);
        const Selective s = selectiveOf(rules);
        EXPECT_EQ(s.exts, c.exts);
        EXPECT_EQ(s.names, c.plain);
        // The dialog takes MiB and the rules hold bytes: 5 becomes 5 * 1048576 = 5242880. The
        // field's top, 10240, is written as a limit only if one was stored before; with a stored 0
        // it stays 0.
        EXPECT_EQ(s.size, c.size);
        EXPECT_EQ(rules.GetMajorVersion(), 1);
        EXPECT_EQ(rules.GetMinorVersion(), 1);
    }
}

TEST_F(SelectiveRules, StoredValuesReachTheBlackListDialog) {
    storeRules("[Version]\nmajor = 1\nminor = 1\n[File]\nblack_ext_selective_sync = \"mov\"\n"
               "black_name_selective_sync = \"thumbs.db\"\nmax_size_selective_sync = 5767168\n");
    auto dialog = open();
    EXPECT_EQ(dialog->getBlackNameList(), (std::set<QString>{"*.mov", "thumbs.db"}));
    EXPECT_EQ(dialog->getMaxFileSize(), 5u); // 5.5 MiB, whole MiB
    // The key is now absent altogether. A second dialog is opened for it, and it shows the field's
    // top, 10240, for "no limit".
    storeRules("[Version]\nmajor = 1\nminor = 1\n");
    EXPECT_EQ(open()->getMaxFileSize(), 10240u);
}

TEST_F(SelectiveRules, ApplyKeepsEveryOtherRuleAndReplacesTheFileWhole) {
    // Every section holds a rule the dialog must not touch, beside selective ones it must replace,
    // so a mix-up of the two shows in the values read back.
    const std::string other =
        "[Common]\nblack_name = \"desktop.ini\"\nblack_path_prefix_selective_sync = \"/old\"\n"
        "max_length = 200\nmax_path = 900\n"
        "[File]\nblack_ext = \"tmp\"\nmax_size = 1048576\nblack_ext_selective_sync = \"avi\"\n"
        "[Directory]\nblack_name = \".git\"\n";
    storeRules("[Version]\nmajor = 1\nminor = 1\n" + other);
    auto dialog = open();
    answer(*dialog, "/", {"old", "b"});
    // "/old" is excluded by the stored rules and gets ticked, while "/b" gets cleared. The written
    // prefixes must therefore be exactly "/b": one rule removed and one added.
    item(*dialog, "/old")->setCheckState(0, Qt::Checked);
    item(*dialog, "/b")->setCheckState(0, Qt::Unchecked);
    // The list replaces the former one as a whole, so the stored "avi" has to disappear and not be
    // joined by "mov".
    dialog->setBlackNameList({"*.mov"});

    QSignalSpy blocked(dialog.get(), &SelectiveSyncDialog::sigBlockUI);
    QSignalSpy reload(dialog.get(), &SelectiveSyncDialog::sigReloadSession);
    QSignalSpy unblockTray(dialog.get(), &SelectiveSyncDialog::sigUnblockSystemTrayMenu);
    dialog->btnSaveClicked();
    EXPECT_EQ(blocked.count(), 1);
    // An assertion, because the next line indexes the first recorded signal.
    ASSERT_EQ(reload.count(), 1);
    EXPECT_EQ(reload[0][0].value<quint64>(), 7u);
    EXPECT_EQ(unblockTray.count(), 1); // Apply closes the dialog

    // Read back from disk into a new object, so the checks see what was written and not what the
    // dialog holds in memory.
    BlackList2 written;
    ASSERT_EQ(written.Load(ustring(sessionRules())), 0);
    const Selective s = selectiveOf(written);
    EXPECT_EQ(s.prefixes, std::vector<std::string>{"/b"});
    EXPECT_EQ(s.exts, std::vector<std::string>{"mov"});
    // f is used until ReturnFilter below. The checks between are EXPECT, which go on after a
    // failure, so the filter is handed back in any case.
    const Filter* f = written.GetFilter();
    EXPECT_EQ(entries(f->Common.black_name), std::vector<std::string>{"desktop.ini"});
    EXPECT_EQ(f->Common.max_length, 200u);
    EXPECT_EQ(f->Common.max_path, 900u);
    EXPECT_EQ(entries(f->File.black_ext), std::vector<std::string>{"tmp"});
    EXPECT_EQ(f->File.max_size, 1048576u);
    // The selective limit is separate from max_size above it: one stays 0 while the other keeps
    // its 1048576.
    EXPECT_EQ(f->File.max_size_selective_sync, 0u);
    EXPECT_EQ(entries(f->Directory.black_name), std::vector<std::string>{".git"});
    written.ReturnFilter();

    // Replaced by rename: nothing but the rule file is left in its folder.
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(
             std::filesystem::path(sessionRules()).parent_path())) {
        left.push_back(e.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"blacklist.filter"});
}

TEST_F(SelectiveRules, WithoutItsOwnFileTheSessionStartsFromTheTemplate) {
    writeFile(m_dir.file("template.filter"),
              "[Version]\nmajor = 1\nminor = 1\n[Common]\nblack_name = \"desktop.ini\"\n"
              "black_path_prefix_selective_sync = \"/Photos\"\n[File]\nblack_ext_selective_sync = \"psd\"\n");
    auto dialog = open();
    EXPECT_EQ(dialog->getBlackNameList(), std::set<QString>{"*.psd"});
    ASSERT_NE(item(*dialog, "/Photos"), nullptr);
    EXPECT_EQ(item(*dialog, "/Photos")->checkState(0), Qt::Unchecked);
    // Saved with nothing changed: the template's rules, selective or not, must all land in the
    // session's own file.
    dialog->btnSaveClicked();

    BlackList2 written;
    ASSERT_EQ(written.Load(ustring(sessionRules())), 0);
    const Selective s = selectiveOf(written);
    EXPECT_EQ(s.prefixes, std::vector<std::string>{"/Photos"});
    EXPECT_EQ(s.exts, std::vector<std::string>{"psd"});
    EXPECT_EQ(entries(written.GetFilter()->Common.black_name), std::vector<std::string>{"desktop.ini"});
    written.ReturnFilter();
    struct stat st {};
    ASSERT_EQ(stat(std::filesystem::path(sessionRules()).parent_path().c_str(), &st), 0);
    // The mask drops the file type bits from st_mode, leaving the permissions: the owner alone may
    // enter the folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SelectiveRules, UnreadableOrUnwritableRulesSendNoReload) {
    // The last section header lacks its closing bracket, so loading fails.
    storeRules("[Version]\nmajor = 1\nminor = 0\n[Nonsense\n");
    // Built by hand so that the result of Initialize can be checked.
    SelectiveSyncDialog broken(&m_table, 0, false, m_dpi);
    EXPECT_EQ(broken.Initialize(), -1);

    // The session's folder cannot be made: a file stands where a folder must be.
    std::filesystem::remove_all(m_dir.file("home/.Orvanta"));
    writeFile(m_dir.file("home/.Orvanta"), "in the way");
    auto dialog = open();
    QSignalSpy reload(dialog.get(), &SelectiveSyncDialog::sigReloadSession);
    QSignalSpy blocked(dialog.get(), &SelectiveSyncDialog::sigBlockUI);
    dialog->btnSaveClicked();
    EXPECT_EQ(reload.count(), 0);
    // The write has to fail before either signal goes out, so the UI is not blocked for a reload
    // that was not requested.
    EXPECT_EQ(blocked.count(), 0);
    EXPECT_EQ(readFile(m_dir.file("home/.Orvanta")), "in the way");
}

TEST_F(SelectiveRules, TheWizardGetsTheRulesBackAndNothingIsWritten) {
    {
        // This object is gone before the dialog opens, so m_page.held must carry the rules by
        // itself.
        BlackList2 wizard;
        Filter* f = wizard.GetFilter();
        ASSERT_EQ(BlackList2::InsertFilter(&f->Version, 1, 1), 0);
        ASSERT_EQ(BlackList2::InsertFilter(&f->File, FILTER_EXT_SELECTIVE_SYNC, ustring("psd")), 0);
        ASSERT_EQ(BlackList2::InsertFilter(&f->Common, FILTER_NAME, ustring("desktop.ini")), 0);
        wizard.ReturnFilter();
        m_page.held = wizard;
    }
    auto dialog = open(/*from_wizard=*/true);
    EXPECT_EQ(dialog->getBlackNameList(), std::set<QString>{"*.psd"});
    answer(*dialog, "/", {"a"});
    item(*dialog, "/a")->setCheckState(0, Qt::Unchecked);

    QSignalSpy reload(dialog.get(), &SelectiveSyncDialog::sigReloadSession);
    dialog->folderChooser()->itemSelectionChanged(); // a click enables Apply
    // Clicking a disabled button does nothing, so without this check a failure would only show
    // further down as a missing update.
    ASSERT_TRUE(dialog->saveButton()->isEnabled());
    dialog->saveButton()->click();
    EXPECT_EQ(reload.count(), 0);
    EXPECT_EQ(m_page.updates, 1);
    EXPECT_EQ(m_page.updated_row, 0);
    EXPECT_FALSE(std::filesystem::exists(sessionRules()));
    const Selective s = selectiveOf(m_page.held);
    EXPECT_EQ(s.prefixes, std::vector<std::string>{"/a"});
    // "psd" was loaded from the wizard's rules and not touched, so it comes back beside the new
    // prefix "/a".
    EXPECT_EQ(s.exts, std::vector<std::string>{"psd"});
    EXPECT_EQ(entries(m_page.held.GetFilter()->Common.black_name), std::vector<std::string>{"desktop.ini"});
    m_page.held.ReturnFilter();
}

TEST_F(SelectiveRules, ApplyWaitsForAChoiceAndTheTrayMenuFollowsTheDialog) {
    auto dialog = open();
    EXPECT_FALSE(dialog->saveButton()->isEnabled());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Selective Sync Settings"));
    EXPECT_EQ(dialog->size(), QSize(450, 330));
    // Both spies are attached before show(), since showing the dialog is what sends the block
    // signal; closing it sends the matching unblock.
    QSignalSpy block(dialog.get(), &SelectiveSyncDialog::sigBlockSystemTrayMenu);
    QSignalSpy unblock(dialog.get(), &SelectiveSyncDialog::sigUnblockSystemTrayMenu);
    dialog->show();
    EXPECT_EQ(block.count(), 1);
    dialog->folderChooser()->itemSelectionChanged();
    EXPECT_TRUE(dialog->saveButton()->isEnabled());
    dialog->close();
    EXPECT_EQ(unblock.count(), 1);
}

} // namespace
