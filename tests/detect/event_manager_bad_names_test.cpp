// Local items whose names are not valid UTF-8, as the event manager keeps them: set aside at
// once (never queued, never counted), listed by the first such component of their paths, once
// however often they are reported, told to the tray application's stand-in (ui_listener, run as
// a process) once, and gone with their removal or their folder's.
#include "event_manager_fixture.h"

#include "core/error_codes.h"

#include "support/ui_listener.h"

#include <string>
#include <vector>

#ifndef ORVANTA_UI_LISTENER_PATH
#error "ORVANTA_UI_LISTENER_PATH must name the ui_listener program"
#endif

namespace {

const std::string kBad = "/bad\377\376name.txt";
const std::string kBadFolder = "/ok/d\377ir";

class BadNamesTest : public EventManagerFixture {
protected:
    testsupport::UiListener ui;

    void SetUp() override {
        EventManagerFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_NO_THROW(ui.start(ORVANTA_UI_LISTENER_PATH, dir.file("ui_listener.log")));
        testsupport::UseUiPort(dir.file("client.conf"), ui.port());
    }
    void TearDown() override {
        testsupport::UseUiPort(dir.file("client.conf"), 0); // later tests send nothing to it
        EventManagerFixture::TearDown();
    }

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
    EXPECT_EQ(ui.drain().size(), 3u) << "one report per item";

    // Written again and again, its attributes changed, found by rescans: told no more.
    for (int i = 0; i < 3; ++i) {
        mgr.PushLocalEvent(ev(1, Event::EV_MODIFY, 0, kBad));
        mgr.PushLocalEvent(ev(1, Event::EV_CREATE, 0, kBad));
        mgr.PushLocalEvent(ev(1, Event::EV_MODIFY, Event::F_DIR, kBadFolder));
        mgr.PushLocalEvent(ev(1, Event::EV_CREATE, 0, kBadFolder + "/more\377.txt"));
    }
    EXPECT_EQ(ui.drain(), std::vector<std::string>{});
    EXPECT_EQ(listed(), (std::vector<std::string>{kBad, kBadFolder + ",dir", "/other\377,dir"}));

    // A part of it removed says nothing new; the item's own removal, or its folder's, lets it go.
    mgr.PushLocalEvent(ev(1, Event::EV_REMOVE, 0, kBadFolder + "/in\377.txt"));
    mgr.PushLocalEvent(ev(1, Event::EV_REMOVE, 0, kBad));
    EXPECT_EQ(listed(), (std::vector<std::string>{kBadFolder + ",dir", "/other\377,dir"}));
    mgr.PushLocalEvent(ev(1, Event::EV_REMOVE, Event::F_DIR, "/ok"));
    EXPECT_EQ(listed(), (std::vector<std::string>{"/other\377,dir"}));
    // Made again after its removal: a new item, told once more.
    mgr.PushLocalEvent(ev(1, Event::EV_CREATE, 0, kBad));
    mgr.PushLocalEvent(ev(1, Event::EV_MODIFY, 0, kBad));
    EXPECT_EQ(ui.drain().size(), 1u);
    EXPECT_EQ(listed(), (std::vector<std::string>{kBad, "/other\377,dir"}));

    // A server event with such a path is dropped, never set aside.
    mgr.PushServerEvent(ev(2, Event::EV_CREATE, 0, kBad, 7));
    EXPECT_TRUE(listed(2).empty());
}

} // namespace
