// The event record's one-line text and its mode predicates.
#include "events/event.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Leaves the second path, size and hash at the Event defaults, so a case that needs them sets them
// afterwards. An omitted sync_id is 0, which the text prints as [0].
Event make(Event::Type type, uint32_t mode, const char* path, uint64_t sync_id = 0) {
    Event e;
    e.m_type = type;
    e.m_mode = mode;
    e.m_path = path;
    e.m_sync_id = sync_id;
    return e;
}

TEST(EventTest, ToStringFollowsTheLogForm) {
    Event local_file = make(Event::EV_MODIFY, 0, "/docs/a.txt");
    local_file.m_data_size = 12;
    local_file.m_data_hash = "abc";
    // The raw mode 0x7 must print as server,dir,expand. EV_CREATE prints as EV_ADD, so the text
    // can differ from the enumerator's name.
    Event expand = make(Event::EV_CREATE, 0x7, "/pics", 42);
    expand.m_data_size = 99; // folders never show a size
    Event renamed_file = make(Event::EV_RENAME, 0, "/a");
    renamed_file.m_opt = "/b";
    // Same type as renamed_file but with F_DIR set, which must drop the size and hash part.
    // Neither rename prints the sync id or the mode words.
    Event renamed_dir = make(Event::EV_RENAME, Event::F_DIR, "/d");
    renamed_dir.m_opt = "/e";
    Event no_hash = make(Event::EV_REMOVE, Event::F_SERVER, "/x", 7);

    const struct {
        const char* name;
        Event event;
        const char* text;
    } cases[] = {
        {"local file change", local_file,
         "Event<EV_MODIFY>: [0] /docs/a.txt (local,file) size = 12, hash = abc"},
        {"server folder expansion", expand, "Event<EV_ADD>: [42] /pics (server,dir,expand)"},
        {"renamed file keeps the size part", renamed_file,
         "Event<EV_RENAME>: from '/a', to '/b' size = 0, hash = "},
        {"renamed folder", renamed_dir, "Event<EV_RENAME>: from '/d', to '/e'"},
        {"file without hash", no_hash, "Event<EV_REMOVE>: [7] /x (server,file) size = 0, hash = "},
        {"default event", Event(), "Event<EV_EMPTY>: [0]  (local,file) size = 0, hash = "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.event.toString().str(), c.text);
    }
}

TEST(EventTest, PredicatesReadOneBitEach) {
    const Event def;
    EXPECT_FALSE(def.isValid());
    EXPECT_TRUE(def.isLocalEvent());
    EXPECT_TRUE(def.isFile());

    // The stat variant counts as a subdirectory rescan, yet the plain local predicate must reject
    // it.
    Event stat = make(Event::EV_REMOVE, Event::F_LOCAL_SUBDIR_RESCAN_STAT, "/d");
    EXPECT_TRUE(stat.isSubDirRescan());
    EXPECT_FALSE(stat.isLocalSubDirRescan());
    EXPECT_TRUE(stat.isLocalSubDirRescanWithStat());

    Event e;
    // Setters add to the mode already there; setFile() must then drop F_DIR and keep the server
    // and conflict bits.
    e.setServerEvent();
    e.setDir();
    e.setConflict();
    EXPECT_EQ(e.m_mode, Event::F_SERVER | Event::F_DIR | Event::F_CONFLICT);
    e.setFile();
    EXPECT_EQ(e.m_mode, Event::F_SERVER | Event::F_CONFLICT);
    EXPECT_EQ(MAX_SYNC_ID, 0x7FFFFFFFFFFFFFFFull);

    Event a = make(Event::EV_CREATE, Event::F_DIR, "/one", 1);
    Event b = make(Event::EV_REMOVE, Event::F_SERVER, "/two", 2);
    // One field is checked on each side, so a one-way copy would fail.
    a.swap(b);
    EXPECT_EQ(a.m_path.str(), "/two");
    EXPECT_EQ(b.m_sync_id, 1u);
    // After the swap b holds EV_CREATE and "/one", so clear() has real values to reset.
    b.clear();
    EXPECT_FALSE(b.isValid());
    EXPECT_TRUE(b.m_path.empty());
}

} // namespace
