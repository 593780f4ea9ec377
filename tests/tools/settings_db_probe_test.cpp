// The settings-database probe on real files: a settings database made by the clientdb library
// is one; a symbolic link to that very database is refused as a link, whatever it points at,
// and the probe creates nothing beside either (no journal, no log).
#include "tools/settings_db_probe.h"

#include "clientdb/system_db.h"
#include "support/file_checks.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(SettingsDbProbe, ALinkToASettingsDatabaseIsRefused) {
    TempDir dir;
    const std::string real = dir.file("db/sys.sqlite");
    fs::create_directories(dir.file("db"));
    ASSERT_EQ(SystemDB::initialize(real), 0);
    SystemDB::destroy();
    fs::create_directories(dir.file("links"));
    const std::string link = dir.file("links/sys.sqlite");
    fs::create_symlink(real, link);
    const std::vector<std::string> before = folderNames(dir.file("db"));

    struct Case {
        const char* name;
        std::string path;
        bool settings;
    };
    const Case cases[] = {
        {"the database", real, true},
        {"a link to it", link, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_EQ(IsSettingsDatabase(ustring(c.path), why), c.settings) << why;
        EXPECT_EQ(why.empty(), c.settings) << why;
        EXPECT_EQ(folderNames(dir.file("db")), before);
        EXPECT_EQ(folderNames(dir.file("links")), std::vector<std::string>{"sys.sqlite"});
        EXPECT_TRUE(fs::is_symlink(link));
    }
}

} // namespace
