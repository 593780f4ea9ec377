// StandInFixture: the walk fixture's session and worker against the storage-server stand-in run
// as a process: share "docs" (view 1, alice read-write) in a state folder of its own, alice
// logged in, every request traced, and the worker's context connected to it.
// Owned by one test; the stand-in ends with the fixture, before the worker's databases.
// The test's thread only.
#pragma once

#include "walk_fixture.h"

#include "core/error_codes.h"
#include "daemon/registry.h"
#include "wire/connection_info.h"
#include "wire/pobject.h"
#include "wire/requests/request_envelope.h"

#include "support/kexhold_lite.h"
#include "support/session_lists.h"
#include "support/stand_in_client.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

class StandInFixture : public WalkFixture {
protected:
    using Strings = std::vector<std::string>;
    using Files = std::map<std::string, std::string>; // path below the share -> content

    static constexpr uint64_t kView = 1;

    std::string state = dir.file("server");
    std::unique_ptr<testsupport::KexholdLite> server;
    ustring login;
    testsupport::TraceFollower traced{state + "/trace"};

    void TearDown() override {
        server.reset();
        WalkFixture::TearDown();
    }

    // A fresh stand-in whose share holds files, with the further options; `earlier` gives files
    // an earlier version 1, older than their current one. Alice is logged in and the trace
    // marked after her log-in.
    void startServer(const Files& files = {}, const Strings& options = {},
                     const Files& earlier = {}) {
        server.reset();
        std::filesystem::remove_all(state);
        std::filesystem::create_directories(state + "/shares/docs");
        for (const auto& [rel, content] : files) {
            testsupport::WriteShareFile(state, "docs", rel, content);
        }
        for (const auto& [rel, content] : earlier) {
            testsupport::WriteShareVersion(state, "docs", rel, 1, content);
        }
        server = std::make_unique<testsupport::KexholdLite>(
            state, testsupport::AliceDocsOptions(state + "/trace", options));
        PObject reply;
        login = ustring();
        ASSERT_EQ(testsupport::StandInLogIn(server->port(), "alice", "pw-a", kView, login, reply),
                  0);
        ASSERT_FALSE(login.empty()) << reply.toString().c_str();
        traced.setMark(0);
        (void)newLines(1); // the log-in's own line
    }

    bool onServer(const std::string& rel) const {
        return std::filesystem::exists(state + "/shares/docs/" + rel);
    }
    std::string serverContent(const std::string& rel) const {
        return testsupport::ReadBytes(state + "/shares/docs/" + rel);
    }

    // The requests since the mark, once at least `expected` of them are in; then a new mark.
    std::vector<testsupport::TraceEntry> newTraced(size_t expected) {
        bool complete = false;
        std::vector<testsupport::TraceEntry> out = traced.next(expected, &complete);
        EXPECT_TRUE(complete) << "fewer than " << expected << " new requests\n" << traced.text();
        return out;
    }
    // The same as "<action> <command>".
    Strings newLines(size_t expected) {
        return testsupport::ActionsAndCommands(newTraced(expected));
    }

    // The session as the registry holds it: view 1 below the given server folder, with lists
    // admitting every file.
    void setSession(const std::string& remote, bool read_only = false) {
        ASSERT_NO_FATAL_FAILURE(admitEveryFile());
        Registry::Entry e;
        ASSERT_EQ(reg.Find(kSession, e), 1);
        e.view_id = kView;
        e.remote_path = remote;
        e.read_only = read_only;
        reg.Set(e);
    }

    // Proof that nothing reached the stand-in: a removal of an absent item sent through the
    // worker's own runner (with the context in hand) afterwards is the only request traced
    // since the mark.
    void expectNothingSent() {
        PObject request;
        InitRequest(request, "remove");
        request["session"] = login;
        request["view_id"] = kView;
        request["path"] = "/no-such-item";
        PObject reply;
        ASSERT_EQ(w->ProtoRemove(request, reply), ERR_OK);
        EXPECT_EQ(reply["error"]["code"].asUInt32(), uint32_t{SPROTO_ERR_REMOVE_NOFILE});
        EXPECT_EQ(newLines(2), (Strings{"connect 14", "remove 15"}));
    }

    // The worker holds the event with its context loaded as the loop loads it (the path's
    // record, or none), connected to the stand-in as the given computer.
    void holdConnected(const Event& e, const std::string& computer = std::string()) {
        hold(e);
        if (event_db->getEventInfo(e.m_path, w->context.database_record) != 1) {
            w->context.database_record = DBFileInfo();
        }
        w->context.connection = Connection(standInConnection(computer), nullptr, nullptr);
    }

    // The connection to the running stand-in, logged in, as the given computer.
    ConnectionInfo standInConnection(const std::string& computer) const {
        ConnectionInfo info;
        info.conn_id = kConnection;
        info.server_ip = "127.0.0.1";
        info.server_port = server->port();
        info.session = login;
        info.computer_name = computer;
        info.use_ssl = false;
        return info;
    }
};
