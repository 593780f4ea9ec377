// The update feed query against the stand-in update server: the feed table, the bounds, the
// posted form, the TLS check and the time-zone words.
#include "desk/versions/update_file_parser.h"

#include "support/proxy_peers.h"
#include "support/temp_dir.h"
#include "update_server.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <fstream>

namespace {

// Sends feed queries through CUpdateFileParser to a separate server process and checks its two
// results: the error code carried by sigGetRSSReady, and the package getUpdateFileInfo picks from
// the reply. The fixture writes a feed file, names it in the server's control file, runs one query
// and waits for the signal; the reply is examined only after a query that ended with 0. What was
// posted is read back from the server's journal. The tests hand in CA bundle and proxy settings
// through UpgradeTransport, and the time-zone mapping is checked as a plain function without a
// server.
constexpr int kWaitMs = 30000;
const QString kSum = QStringLiteral("0123456789abcdef0123456789abcdef");

// One model element.
std::string Model(const std::string& unique, const std::string& link, const std::string& sum) {
    // The arguments go in unescaped, which lets a row pass an empty checksum or a path such as
    // ../../x; a value containing & or < would break the XML.
    return "<model><munique>" + unique + "</munique><mlink>" + link + "</mlink><mchecksum>" +
           sum + "</mchecksum></model>";
}

// One item with a build number before its models.
std::string Item(int build, const std::string& models) {
    // buildnum has to stand before the models: FeedTable expects no package when it follows them.
    return "<item><majorver>3</majorver><minorver>0</minorver><buildnum>" +
           std::to_string(build) + "</buildnum>" + models + "</item>";
}

// An empty items string still gives a well-formed feed, enough where only the request or the
// timing matters.
std::string Feed(const std::string& items) {
    return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Orvanta</title>"
           "<description>client packages</description>" +
           items + "</channel></rss>";
}

class FeedQuery : public ::testing::Test {
protected:
    void SetUp() override {
        m_pki = std::make_unique<peer::TestPki>(m_dir.file("pki"));
        m_server = std::make_unique<UpdateServer>(m_dir.path(), m_pki.get());
        m_transport.caCertificates = CaOf(*m_pki);
        m_transport.proxySettings = [] { return ProxyInfo(); };
    }

    // Each call replaces the whole control file, so a key such as feed_stall lasts only until the
    // next call.
    void serveFeed(const std::string& text, QJsonObject control = QJsonObject()) {
        const std::string path = m_dir.file("feed.xml");
        // The temporary stream closes at the end of this statement, so the feed is on disk before
        // the control file names it.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        control[QStringLiteral("feed")] = QString::fromStdString(path);
        m_server->setControl(control);
    }

    // Runs one query; the error sigGetRSSReady carried.
    int query(CUpdateFileParser& parser, const QString& address) {
        // The spy is connected before the query starts, so that a signal emitted during
        // doQueryVersionRSS is counted too.
        QSignalSpy ready(&parser, &CUpdateFileParser::sigGetRSSReady);
        parser.doQueryVersionRSS(address, QStringLiteral("/rss/query"), {3110, 3100, 3100});
        // wait() reports only signals that arrive after it is called; without the isEmpty check an
        // early signal would cost the full 30 s and then count as missing.
        if (ready.isEmpty() && !ready.wait(kWaitMs)) {
            // Fatal assertions work only in functions returning void, so the failure is recorded
            // here and -1 is returned for a query that gave no signal.
            ADD_FAILURE() << "no sigGetRSSReady";
            return -1;
        }
        EXPECT_EQ(ready.size(), 1);
        return ready.first().first().toInt();
    }

    // Members are destroyed in reverse order, so the server process stops before the PKI and the
    // directory holding its control file and journal go away.
    TempDir m_dir;
    std::unique_ptr<peer::TestPki> m_pki;
    std::unique_ptr<UpdateServer> m_server;
    UpgradeTransport m_transport;
};

struct FeedCase {
    const char* name;
    std::string feed;
    // 0 means the feed was read to its end, even if it holds no package; 2 is an unexpected
    // element or a refused link or checksum, 3 malformed XML, 4 a feed that ends too early.
    int code;           // getUpdateFileInfo's result
    std::string link;   // expected link ("" no package)
    long build;
};

// Every row expects the query itself to succeed, broken XML included: the transfer does not judge
// the content, and feed errors show up only in getUpdateFileInfo.
TEST_F(FeedQuery, FeedTable) {
    const std::string https = "https://dl.example/pkg/orvanta-3110-linux32.tar.gz";
    const std::string later = "https://dl.example/pkg/orvanta-3120-linux32.tar.gz";
    const std::string sum = kSum.toStdString();
    // The client build is 3109 and its platform word is linux32, matched with case. So item 3110
    // is offered, while 3109 gives code 0 with an empty link and build 0. Checks also reach models
    // the client would not choose: a linux64 model with an empty checksum turns a feed with a good
    // linux32 model into code 2.
    const std::vector<FeedCase> cases = {
        // A package, and which model is this client's
        {"package above our build", Feed(Item(3110, Model("linux32", https, sum))), 0, https, 3110},
        {"two items: the later wins",
         Feed(Item(3110, Model("linux32", https, sum)) + Item(3120, Model("linux32", later, sum))),
         0, later, 3120},
        {"other platforms only", Feed(Item(3110, Model("linux64", https, sum))), 0, "", 0},
        {"platform word in other case", Feed(Item(3110, Model("Linux32", https, sum))), 0, "", 0},
        // The client's own build and older ones are no package
        {"our own build", Feed(Item(3109, Model("linux32", https, sum))), 0, "", 0},
        {"buildnum after the models",
         Feed("<item>" + Model("linux32", https, sum) + "<buildnum>3110</buildnum></item>"), 0, "",
         0},
        // Errors of the walk
        {"root not rss", "<feed><channel/></feed>", 2, "", 0},
        {"foreign child of rss", "<rss><channel/><script/></rss>", 2, "", 0},
        {"a linux64 model without checksum spoils all",
         Feed(Item(3110, Model("linux32", https, sum) + Model("linux64", https, ""))), 2, "", 0},
        {"http link refused",
         Feed(Item(3110, Model("linux32", "http://dl.example/pkg/x-linux32.tar.gz", sum))), 2, "",
         0},
        {"ftp link refused", Feed(Item(3110, Model("linux32", "ftp://dl.example/x", sum))), 2, "",
         0},
        {"checksum not 32 hex digits", Feed(Item(3110, Model("linux32", https, "../../x"))), 2, "",
         0},
        // Malformed and cut feeds
        {"malformed", "<rss><channel><item></channel></rss>", 3, "", 0},
        {"cut before </rss>",
         "<rss><channel>" + Item(3110, Model("linux32", https, sum)) + "</channel>", 4, "", 0},
        {"cut inside an item", "<rss><channel><item><buildnum>3110</buildnum>", 4, "", 0},
    };
    for (const FeedCase& c : cases) {
        SCOPED_TRACE(c.name);
        serveFeed(c.feed);
        // A new parser for each row keeps the reply and result of one feed out of the next.
        CUpdateFileParser parser(m_transport);
        ASSERT_EQ(query(parser, m_server->address()), 0);
        // The outputs start with wrong values to prove that getUpdateFileInfo overwrites them on
        // every path: without a package, errors included, they must come back as empty strings and
        // build 0.
        QString link = QStringLiteral("stale");
        QString checksum = QStringLiteral("stale");
        long build = -1;
        EXPECT_EQ(parser.getUpdateFileInfo(link, checksum, build), c.code);
        EXPECT_EQ(link.toStdString(), c.link);
        EXPECT_EQ(build, c.build);
        EXPECT_EQ(checksum, c.link.empty() ? QString() : kSum);
    }
}

TEST_F(FeedQuery, PostsTheFormWithTimeZoneServersAndClientBuild) {
    serveFeed(Feed(""));
    CUpdateFileParser parser(m_transport);
    ASSERT_EQ(query(parser, m_server->address()), 0);
    const QList<QJsonObject> requests = m_server->requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0][QStringLiteral("method")].toString(), QStringLiteral("POST"));
    EXPECT_EQ(requests[0][QStringLiteral("path")].toString(), QStringLiteral("/rss/query"));
    const QString body = requests[0][QStringLiteral("body")].toString();
    // The word depends on the time zone of the machine running the test, so any of the four is
    // accepted; TimeZoneWord checks the mapping itself.
    const QStringList words = {QStringLiteral("Central"), QStringLiteral("Amsterdam"),
                               QStringLiteral("Beijing"), QStringLiteral("Tokyo")};
    const QString tz = body.section(QLatin1Char('&'), 0, 0);
    ASSERT_TRUE(tz.startsWith(QStringLiteral("tz="))) << body.toStdString();
    EXPECT_TRUE(words.contains(tz.mid(3))) << body.toStdString();
    // Comparing the whole rest fixes field order and unescaped commas, as in
    // tz=Tokyo&server=3110,3100,3100&client=3109. The server list is the one query() passes.
    EXPECT_EQ(body.section(QLatin1Char('&'), 1), QStringLiteral("server=3110,3100,3100&client=3109"));
}

TEST_F(FeedQuery, BoundsAndAbortEndTheQueryWithAnError) {
    // A feed of 1 MiB + 1 byte is refused, one of exactly 1 MiB is read.
    for (qint64 extra : {qint64(1), qint64(0)}) {
        SCOPED_TRACE(extra);
        const std::string head = "<rss><channel>";
        const std::string tail = "</channel></rss>";
        std::string text = head + "<!--";
        // Pads with an XML comment to hit the length exactly. For extra 0 the head and comment
        // opening take 18 bytes, the comment end 3 and the tail 16, so the filler is the limit
        // minus 37.
        text += std::string(CUpdateFileParser::kDefaultReplyLimit + extra - text.size() - 3 -
                                tail.size(),
                            'x');
        text += "-->" + tail;
        ASSERT_EQ(qint64(text.size()), CUpdateFileParser::kDefaultReplyLimit + extra);
        serveFeed(text);
        CUpdateFileParser parser(m_transport);
        const int error = query(parser, m_server->address());
        if (extra > 0) {
            EXPECT_EQ(error, CUpdateFileParser::kErrReplyTooLarge);
        } else {
            // At the limit the reply must also be complete: a feed cut short by even its last byte
            // would give a code other than 0 below.
            EXPECT_EQ(error, 0);
            QString link, checksum;
            long build = 0;
            EXPECT_EQ(parser.getUpdateFileInfo(link, checksum, build), 0);
        }
    }

    // A server that never answers: the deadline ends the query, and so does an abort.
    serveFeed(Feed(""), QJsonObject{{QStringLiteral("feed_stall"), true}});
    {
        CUpdateFileParser parser(m_transport);
        // Far below the 30 s that query() waits, so the signal has to come from the parser's own
        // deadline.
        parser.setDeadline(500);
        EXPECT_EQ(query(parser, m_server->address()), CUpdateFileParser::kErrDeadline);
    }
    {
        CUpdateFileParser parser(m_transport);
        QSignalSpy ready(&parser, &CUpdateFileParser::sigGetRSSReady);
        // query() cannot be used here, because it waits for the signal before the test could call
        // abort().
        parser.doQueryVersionRSS(m_server->address(), QStringLiteral("/rss/query"), {3110});
        // Abort once the server has the request, so the reply is really in flight.
        for (int i = 0; i < 300 && m_server->requests().isEmpty(); ++i) {
            QTest::qWait(50);
        }
        ASSERT_FALSE(m_server->requests().isEmpty());
        parser.abort();
        ASSERT_TRUE(!ready.isEmpty() || ready.wait(kWaitMs));
        // Transport failures arrive as plain QNetworkReply error numbers, through the same signal
        // argument as the parser's own kErr codes.
        EXPECT_EQ(ready.first().first().toInt(), int(QNetworkReply::OperationCanceledError));
    }
}

TEST_F(FeedQuery, ServerMustProveItsNameToTheBundleHandedIn) {
    serveFeed(Feed(Item(3110, Model("linux32", "https://dl.example/p-linux32.tar.gz", kSum.toStdString()))));
    {
        SCOPED_TRACE("the bundle that signed the certificate");
        CUpdateFileParser parser(m_transport);
        EXPECT_EQ(query(parser, m_server->address()), 0);
    }
    {
        SCOPED_TRACE("another CA");
        // A separate directory keeps this CA from overwriting the files of the one the running
        // server uses.
        peer::TestPki other(m_dir.file("other-pki"));
        // Changes go into a copy, since the last block needs m_transport with the right bundle.
        UpgradeTransport transport = m_transport;
        transport.caCertificates = CaOf(other);
        CUpdateFileParser parser(transport);
        EXPECT_EQ(query(parser, m_server->address()), int(QNetworkReply::SslHandshakeFailedError));
    }
    {
        SCOPED_TRACE("an empty bundle trusts nothing");
        UpgradeTransport transport = m_transport;
        // An empty list must not be taken as a wish to skip the check.
        transport.caCertificates.clear();
        CUpdateFileParser parser(transport);
        EXPECT_EQ(query(parser, m_server->address()), int(QNetworkReply::SslHandshakeFailedError));
    }
    {
        SCOPED_TRACE("a name the certificate does not carry");
        CUpdateFileParser parser(m_transport);
        // Same server, port and bundle as in the first block; only the name differs, so the
        // handshake can fail only because the certificate is issued for IP 127.0.0.1.
        EXPECT_EQ(query(parser, QStringLiteral("localhost:%1").arg(m_server->port())),
                  int(QNetworkReply::SslHandshakeFailedError));
    }
}

TEST(FeedQueryPlain, PlainHttpOnlyWhenAllowed) {
    TempDir dir;
    UpdateServer server(dir.path(), nullptr);
    const std::string path = dir.file("feed.xml");
    std::ofstream(path) << Feed(Item(3110, Model("linux32", "http://127.0.0.1/pkg/p-linux32.tar.gz",
                                                 kSum.toStdString())));
    server.setControl(QJsonObject{{QStringLiteral("feed"), QString::fromStdString(path)}});
    UpgradeTransport transport;
    transport.proxySettings = [] { return ProxyInfo(); };
    {
        SCOPED_TRACE("HTTPS asked of a plain server");
        CUpdateFileParser parser(transport);
        QSignalSpy ready(&parser, &CUpdateFileParser::sigGetRSSReady);
        parser.doQueryVersionRSS(server.address(), QStringLiteral("/q"), {3110});
        ASSERT_TRUE(ready.wait(kWaitMs));
        // Only failure is required, as the exact error depends on how the TLS handshake breaks
        // against a server answering in plain HTTP.
        EXPECT_NE(ready.first().first().toInt(), 0);
    }
    {
        SCOPED_TRACE("UpdateSvrScheme = http");
        // The flag also widens the link check: the http link accepted below is the kind that gives
        // code 2 in FeedTable.
        transport.allowPlainHttp = true;
        CUpdateFileParser parser(transport);
        QSignalSpy ready(&parser, &CUpdateFileParser::sigGetRSSReady);
        parser.doQueryVersionRSS(server.address(), QStringLiteral("/q"), {3110});
        ASSERT_TRUE(ready.wait(kWaitMs));
        EXPECT_EQ(ready.first().first().toInt(), 0);
        QString link, checksum;
        long build = 0;
        EXPECT_EQ(parser.getUpdateFileInfo(link, checksum, build), 0);
        EXPECT_EQ(link, QStringLiteral("http://127.0.0.1/pkg/p-linux32.tar.gz"));
    }
}

TEST(TimeZoneWord, LocalOffsetInWholeHoursNamesTheRegion) {
    struct Case {
        int seconds;
        const char* word;
    };
    // Offsets are seconds east of UTC, cut toward zero to whole hours: -2 h 30 min counts as -2
    // and gives Amsterdam, where rounding down to -3 would give Central. By these rows -2 to 3 is
    // Amsterdam, 8 Beijing, 4, 5, 7 and 9 Tokyo, and -3 and 10 Central.
    const Case cases[] = {
        {5 * 3600 + 1800, "Tokyo"},    {-(3 * 3600 + 1800), "Central"}, {8 * 3600, "Beijing"},
        {9 * 3600, "Tokyo"},           {10 * 3600, "Central"},          {0, "Amsterdam"},
        {-2 * 3600, "Amsterdam"},      {3 * 3600, "Amsterdam"},         {4 * 3600, "Tokyo"},
        {7 * 3600, "Tokyo"},           {-(2 * 3600 + 1800), "Amsterdam"}, {-3 * 3600, "Central"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(CUpdateFileParser::timeZoneWord(c.seconds).toStdString(), c.word);
    }
}

} // namespace
