// A server whose certificate is refused, through the registry with the real auto-connect
// monitor on a manual clock against kexhold-lite: the status text says what to do, the check is
// tried again at the interval of a lost server and clears the error once the server offers the
// accepted certificate again, a changed certificate is never taken without the user's question,
// and the stand-in's own certificate outlives its restart.
#include "desk/app/kx_manager.h"
#include "desk/widgets/str_table.h"

#include "linked_server_fixture.h"
#include "support/openssl_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The auto-connect results the registry passes on, in order.
class Results {
public:
    void attach(KXManager& kx) {
        QObject::connect(
            &kx, &KXManager::sigReportAutoConnResult, &kx,
            [this](quint64, int result) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_results.push_back(result);
                m_cv.notify_all();
            },
            Qt::DirectConnection);
    }
    // The n-th result (from 1) when it came within limit.
    std::optional<int> wait(size_t n, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_cv.wait_for(lock, limit, [&] { return m_results.size() >= n; })) {
            return std::nullopt;
        }
        return m_results[n - 1];
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<int> m_results;
};

class CertificateRetryTest : public LinkedServerFixture {
protected:
    void SetUp() override {
        LinkedServerFixture::SetUp();
        StrTable::InitStrTable();
    }
    void TearDown() override {
        m_kx.reset();
        LinkedServerFixture::TearDown();
    }

    // What the daemon manager does with a result: the command, carried out on the registry.
    KXManager::ControlCmd apply(uint64_t id, int result) {
        KXManager::DaemonCmd cmd;
        EXPECT_EQ(m_kx->handleAutoConnResult(id, result, cmd), 0);
        if (cmd.cmd == KXManager::CTRL_CONN_ERR) {
            m_kx->handleConnectionError(id, cmd.u.conn_error);
        } else if (cmd.cmd == KXManager::CTRL_RESUME) {
            m_kx->resumeByConnectionId(id);
        }
        return cmd.cmd;
    }
    KXManager::KXStatus status(uint64_t id) {
        KXManager::KXStatus s = KXManager::KX_STAUTS_MAX;
        bool all_error = false;
        EXPECT_EQ(m_kx->getKXStatusByConnId(id, s, all_error), 0);
        return s;
    }

    std::unique_ptr<KXManager> m_kx;
};

} // namespace

// The three certificates a restarted server may offer, each against the certificate the user
// accepted (the connection's pin), and what the tray makes of them.
TEST_F(CertificateRetryTest, ARefusedCertificateSaysWhatToDoAndClearsOnlyWhenThePinnedOneIsBack) {
    testsupport::TestPki pki(dir().path() + "/certs");
    std::filesystem::create_directories(dir().path() + "/certs");
    const testsupport::CertFiles accepted =
        pki.makeSelfSigned("accepted", "/CN=localhost", "IP:127.0.0.1");
    const testsupport::CertFiles other = pki.makeSelfSigned("other", "/CN=localhost", "IP:127.0.0.1");

    struct Row {
        const char* name;
        const testsupport::CertFiles* first; // null: generated
        const testsupport::CertFiles* then;  // after a restart on the same port and folder
        bool restart_before_link;
        int first_result;
        // The check one retry period after the first (-1: none looked at), its command and
        // the status after it.
        int then_result;
        KXManager::ControlCmd then_cmd;
        KXManager::KXStatus then_status;
    };
    const Row rows[] = {
        {"a new certificate: the hint, and never trusted without the question", &other, &other,
         false, AC_SSL_VERIFY_FAIL, AC_SSL_VERIFY_FAIL, KXManager::CTRL_NOOP,
         KXManager::KX_STATUS_SSL_VERIFY_FAIL},
        {"a transient wrong certificate: clears within one retry period", &other, &accepted,
         false, AC_SSL_VERIFY_FAIL, AC_NOCHANGE, KXManager::CTRL_RESUME,
         KXManager::KX_STATUS_SYNCING},
        {"the stand-in's own certificate after its restart: no question", nullptr, nullptr, true,
         AC_NOCHANGE, -1, KXManager::CTRL_NOOP, KXManager::KX_STATUS_SYNCING},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_kx.reset();
        const std::string root = dir().path() + "/srv" + std::to_string(++n);
        const auto args = [&](const testsupport::CertFiles* cert, int port) {
            std::vector<std::string> a = {"--port", std::to_string(port)};
            if (cert != nullptr) {
                a.insert(a.end(), {"--cert", cert->cert, "--key", cert->key});
            }
            return a;
        };
        auto server = startServer("srv" + std::to_string(n), args(row.first, 0));
        const int port = server->port();
        const std::string pin = testsupport::TestPki::sha256Fingerprint(
            row.first == nullptr ? root + "/tls/cert.pem" : accepted.cert);
        const auto restart = [&] {
            server.reset();
            server = startServer("srv" + std::to_string(n), args(row.then, port));
        };
        if (row.restart_before_link) {
            restart();
        }

        ConnectionEntry e = storedEntry(port);
        e.connection_info.use_ssl = true;
        e.connection_info.ssl_allow_untrust = true; // the user accepted this one certificate
        e.connection_info.ssl_pin = pin;
        store(e);
        const uint64_t id = e.connection_info.conn_id;
        m_kx = std::make_unique<KXManager>(ConnectionDeps{m_time, MakeMonitorFactory(env())});
        Results results;
        results.attach(*m_kx);
        // The registry (and its monitor threads) ends before the results it reports into.
        struct EndRegistry {
            std::unique_ptr<KXManager>& kx;
            ~EndRegistry() { kx.reset(); }
        } end_registry{m_kx};
        SessionInfo share;
        share.conn_id = id;
        share.share_name = "docs";
        share.view_id = 1;
        share.sync_folder = home() + "/docs";
        ASSERT_EQ(SystemDB::addNewSessionInfo(share), 0);
        m_kx->addSessionMember(share);
        m_kx->addConnectionMember(e); // a linked server: its check starts at once

        const std::optional<int> first = results.wait(1, 60s);
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(*first, row.first_result);
        apply(id, *first);
        if (row.first_result == AC_SSL_VERIFY_FAIL) {
            EXPECT_EQ(status(id), KXManager::KX_STATUS_SSL_VERIFY_FAIL);
            // What to do, as the authentication error says it.
            EXPECT_EQ(m_kx->KXStatusToDetailString(status(id), id).toStdString(),
                      StrTable::LoadStr(StrTable::status_desc_ssl_check).toStdString());
        } else {
            EXPECT_NE(status(id), KXManager::KX_STATUS_SSL_VERIFY_FAIL);
        }
        if (row.then_result < 0) {
            continue;
        }
        restart();
        // One retry period of a lost server (5 s on the manual clock), with a second to spare
        // for a sleep that began after the clock moved.
        std::optional<int> then;
        for (int second = 0; second < 6 && !then; ++second) {
            m_time->advance(1s);
            then = results.wait(2, 2s);
        }
        ASSERT_TRUE(then.has_value()) << "not tried again within one retry period";
        EXPECT_EQ(*then, row.then_result);
        EXPECT_EQ(apply(id, *then), row.then_cmd);
        EXPECT_EQ(status(id), row.then_status);
        // The accepted certificate stays the one the user accepted.
        ConnectionEntry stored;
        ASSERT_EQ(SystemDB::getConnectionEntryByConnID(id, stored), 0);
        EXPECT_EQ(stored.connection_info.ssl_pin, ustring(pin));
        EXPECT_TRUE(stored.connection_info.ssl_allow_untrust);
    }
}
