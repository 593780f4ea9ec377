// LoadStr over the installed catalogues: none, a marked one, one without "OK", and one with "OK"
// in another context; escapes of catalogues; ids outside the table.
#include "catalogue_fixture.h"
#include "core/logger.h"
#include "desk/widgets/str_table.h"
#include "support/temp_dir.h"
#include "support/test_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

class LoadStrTest : public ::testing::Test {
protected:
    void SetUp() override { StrTable::InitStrTable(); }
};

TEST_F(LoadStrTest, OneTableOverCatalogues) {
    const struct {
        const char* catalogue; // fixture name; null: no catalogue installed
        int id;
        QString expected;
    } rows[] = {
        // No catalogue: the English text.
        {nullptr, StrTable::btn_ok, "OK"},
        {nullptr, StrTable::add, "File added: "},
        // The marked catalogue answers for its texts, English stands for the rest.
        {"marked", StrTable::btn_ok, "⟦OK⟧"},
        {"marked", StrTable::btn_cancel, "⟦Cancel⟧"},
        {"marked", StrTable::management_proxy_cancel_btn, "⟦Cancel⟧"}, // same English text
        {"marked", StrTable::loading, "⟦first\nsecond\tthird⟧"},       // escapes turned
        {"marked", StrTable::app_name, "Marvessa Orvanta"},
        // A catalogue without "OK", or with it in another context, leaves it English.
        {"no_ok", StrTable::btn_ok, "OK"},
        {"no_ok", StrTable::btn_cancel, "⟦Cancel⟧"},
        {"other_context", StrTable::btn_ok, "OK"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.catalogue ? row.catalogue : "none") + " id " +
                     std::to_string(row.id));
        std::optional<InstalledCatalogue> catalogue;
        if (row.catalogue != nullptr) {
            catalogue.emplace(QString::fromLatin1(row.catalogue));
            ASSERT_TRUE(catalogue->installed());
        }
        EXPECT_EQ(StrTable::LoadStr(row.id), row.expected);
    }
}

TEST_F(LoadStrTest, CatalogueInstalledAfterTheTableTakesEffect) {
    EXPECT_EQ(StrTable::LoadStr(StrTable::btn_ok), "OK");
    {
        InstalledCatalogue marked("marked");
        ASSERT_TRUE(marked.installed());
        EXPECT_EQ(StrTable::LoadStr(StrTable::btn_ok), "⟦OK⟧");
    }
    EXPECT_EQ(StrTable::LoadStr(StrTable::btn_ok), "OK");
}

TEST_F(LoadStrTest, IdOutsideTheTableGivesEmptyTextAndAWarning) {
    TempDir dir;
    const std::string log = dir.file("ui.log");
    Logger::ResetForTesting();
    ASSERT_EQ(Logger::Initialize(Logger::FILE_LOGGER, log, "", 2), 0);
    for (int id : {-1, StrTable::NUM_STRING_IDS, 100000}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(StrTable::LoadStr(id).isEmpty());
    }
    Logger::ResetForTesting();
    const std::string text = readText(log);
    const std::string past =
        "id " + std::to_string(StrTable::NUM_STRING_IDS) + " is outside the string table";
    for (const std::string& needle :
         {std::string("[WARNING]"), std::string("id -1 is outside the string table"), past}) {
        EXPECT_NE(text.find(needle), std::string::npos) << needle << " in:\n" << text;
    }
    // The last valid id still reads.
    EXPECT_EQ(StrTable::LoadStr(StrTable::version), "Version");
}

} // namespace
