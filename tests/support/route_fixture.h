// RouteFixture: a test PKI for the routed-connection tests (a CA, the relay's certificate for
// the relay host name, one for a wrong name, and the target server's for localhost), with the
// channel's CA path and the relay host name set for the test and put back afterwards.
// Owned by one test; its folder and settings last as long as the test.
// Not thread-safe: set up and torn down on the test's main thread.
#pragma once

#include "support/proxy_peers.h"
#include "support/temp_dir.h"
#include "wire/channel.h"
#include "wire/proxy/tunnel_handshake.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class RouteFixture : public ::testing::Test {
public:
    static constexpr const char* kRelayHost = "relay.test";

protected:
    void SetUp() override {
        m_pki = std::make_unique<peer::TestPki>(m_dir.path());
        m_pki->issue("relay", std::string("DNS:") + kRelayHost);
        m_pki->issue("wrongname", "DNS:other.test");
        m_pki->issue("target", "DNS:localhost,IP:127.0.0.1");
        Channel::SetVerifyCAPath(ustring(m_pki->caCert()));
        SetRelayHostName(kRelayHost);
    }
    void TearDown() override {
        Channel::SetVerifyCAPath(ustring());
        SetRelayHostName(kDefaultRelayHostName);
    }

    const TempDir& dir() const { return m_dir; }
    peer::TestPki& pki() { return *m_pki; }

private:
    TempDir m_dir;
    std::unique_ptr<peer::TestPki> m_pki;
};
