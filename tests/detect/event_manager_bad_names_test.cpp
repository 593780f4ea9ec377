// Local items whose names are not valid UTF-8, as the event manager keeps them: set aside at
// once (never queued, never counted), listed by the first such component of their paths, once
// however often they are reported, and gone with their removal or their folder's.
#include "event_manager_fixture.h"

#include "core/error_codes.h"

#include <string>
#include <vector>

namespace {

const std::string kBad = "/bad\377\376name.txt";
const std::string kBadFolder = "/ok/d\377ir";

class BadNamesTest : public EventManagerFixture {
protected:
    // The session's set-aside paths, in order.
    std::vector<std::string> listed(uint64_t sess = 1) {
        std::vector<std::string> out;
        for (const EventManager::SetAsideEvent& a : mgr.GetSetAsideEvents(sess)) {
            EXPECT_EQ(a.code, ERR_INVAL);
            EXPECT_EQ(a.reason.str(), EventManager::kBadNameReason);
            out.push_back(a.event.m_path.str() + (a.event.isDir() ? ",dir" : ""));
        }
        return out;
    }
    bool nothingQueued() {
        RecordingTask t;
        Event out;
        return mgr.PullEvent(&t, out) != 0;
    }
};

TEST_F(BadNamesTest, AnItemWhoseNameIsNotUtf8IsSetAsideOnceUntilItGoes) {
    mgr.PushLocalEvent(ev(1, Event::EV_MODIFY, 0, kBad));
    mgr.PushLocalEvent(ev(1, Event::EV_CREATE, 0, kBad)); // a rescan finds it again
    // Below a folder so named: the folder stands for all of it.
    mgr.PushLocalEvent(ev(1, Event::EV_CREATE, Event::F_DIR, kBadFolder));
    mgr.PushLocalEvent(ev(1, Event::EV_MODIFY, 0, kBadFolder + "/in\377.txt"));
    mgr.PushLocalEvent(ev(1, Event::EV_MODIFY, 0, "/other\377/x.txt"));
    EXPECT_EQ(listed(), (std::vector<std::string>{kBad, kBadFolder + ",dir", "/other\377,dir"}));
    EXPECT_TRUE(listed(2).empty());
    EXPECT_TRUE(nothingQueued());
    EXPECT_EQ(rows(), "") << "never marked syncing";

    // A part of it removed says nothing new; the item's own removal, or its folder's, lets it go.
    mgr.PushLocalEvent(ev(1, Event::EV_REMOVE, 0, kBadFolder + "/in\377.txt"));
    mgr.PushLocalEvent(ev(1, Event::EV_REMOVE, 0, kBad));
    EXPECT_EQ(listed(), (std::vector<std::string>{kBadFolder + ",dir", "/other\377,dir"}));
    mgr.PushLocalEvent(ev(1, Event::EV_REMOVE, Event::F_DIR, "/ok"));
    EXPECT_EQ(listed(), (std::vector<std::string>{"/other\377,dir"}));

    // A server event with such a path is dropped, never set aside.
    mgr.PushServerEvent(ev(2, Event::EV_CREATE, 0, kBad, 7));
    EXPECT_TRUE(listed(2).empty());
}

} // namespace
