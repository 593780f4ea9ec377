// Parsing a proxy's answer head: status lines, header names in any case, body framing and the
// schemes a 407 offers, within explicit bounds.
#include "wire/proxy/http_answer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Feeds literal answer heads to the parser and checks the return code, the filled HttpAnswerHead
// and the number of bytes consumed. Most tests go through parse, which expects success and hands
// back the head; a refusal is reported with the offending text, but the test still runs on with
// the head as it was left. The status line and bounds tests call the parsing functions directly,
// because they need results other than 0. A complete head gives 0, one that still lacks bytes
// gives 1, and a refused one gives kHttpMalformed.
HttpAnswerHead parse(const std::string& text) {
    HttpAnswerHead head;
    size_t consumed = 0;
    EXPECT_EQ(ParseHttpAnswerHead(text.data(), text.size(), head, consumed), 0) << text;
    return head;
}

} // namespace

// The code must be exactly three digits, so "20" and "2000" are both refused. The reason text may
// be missing, and a carriage return left at the end of the line does no harm. The protocol name is
// matched with its case.
TEST(HttpStatusLine, AcceptsVersionsAndCodesRefusesTheRest) {
    struct Case {
        const char* line;
        int result;
        int code;
    } cases[] = {
        // Valid
        {"HTTP/1.1 200 Connection established", 0, 200},
        {"HTTP/1.0 407 Proxy Authentication Required", 0, 407},
        {"HTTP/1.1 200", 0, 200},
        {"HTTP/1.1 503 \r", 0, 503},
        // Malformed
        {"", kHttpMalformed, 0},
        {"HTTP/1.1", kHttpMalformed, 0},
        {"HTTP/1.1 20", kHttpMalformed, 0},
        {"HTTP/1.1 2000 x", kHttpMalformed, 0},
        {"HTTP/11 200 OK", kHttpMalformed, 0},
        {"http/1.1 200 OK", kHttpMalformed, 0},
        {"ICY 200 OK", kHttpMalformed, 0},
        {"HTTP/1.1 abc", kHttpMalformed, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        HttpAnswerHead head;
        EXPECT_EQ(ParseHttpStatusLine(c.line, head), c.result);
        if (c.result == 0) {
            EXPECT_EQ(head.code, c.code);
        }
    }
}

TEST(HttpAnswerHead, HeaderNamesMatchWithoutRegardToCase) {
    HttpAnswerHead head = parse("HTTP/1.1 407 Auth\r\ncontent-length: 12\r\n"
                                "PROXY-AUTHENTICATE: Basic realm=\"x\"\r\n"
                                "connection: Close\r\n\r\n");
    uint64_t length = 0;
    // The result is 1 for a usable length, 0 when the header is absent and -1 when its value
    // cannot be used; the number itself comes back through the argument.
    EXPECT_EQ(head.contentLength(length), 1);
    EXPECT_EQ(length, 12u);
    // This has to be an ASSERT, since the next line dereferences the pointer.
    ASSERT_NE(head.headers.value("Proxy-Authenticate"), nullptr);
    EXPECT_EQ(*head.headers.value("proxy-authenticate"), "Basic realm=\"x\"");
    // HTTP/1.1 stays open by default, so a true result here can only come from the header, whose
    // value "Close" is matched in any case.
    EXPECT_TRUE(head.closesConnection());
    // Names keep their case as sent.
    EXPECT_EQ(head.headers.entries()[0].szKey, "content-length");
}

// Repeated lengths are accepted when they agree, whether in two headers or in one comma list; 5
// and 6 together are refused. The last row exceeds 18446744073709551615, the largest uint64_t, and
// must give -1 instead of a wrapped number.
TEST(HttpAnswerHead, ContentLengthValues) {
    struct Case {
        const char* headers;
        int result;
        uint64_t length;
    } cases[] = {
        {"", 0, 0},
        {"Content-Length: 0\r\n", 1, 0},
        {"Content-Length: 1234\r\n", 1, 1234},
        {"Content-Length: 5\r\nContent-Length: 5\r\n", 1, 5},
        {"Content-Length: 5, 5\r\n", 1, 5},
        {"Content-Length: 5\r\nContent-Length: 6\r\n", -1, 0},
        {"Content-Length: -1\r\n", -1, 0},
        {"Content-Length: 12abc\r\n", -1, 0},
        {"Content-Length: \r\n", -1, 0},
        {"Content-Length: 99999999999999999999\r\n", -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers);
        // Each non-empty row brings its own CRLF, so the final one forms the blank line that ends
        // the head.
        HttpAnswerHead head = parse(std::string("HTTP/1.1 407 x\r\n") + c.headers + "\r\n");
        uint64_t length = 0;
        EXPECT_EQ(head.contentLength(length), c.result);
        if (c.result == 1) {
            EXPECT_EQ(length, c.length);
        }
    }
}

// Without a header the version decides: 1.1 stays open and 1.0 closes. A keep-alive or close token
// then overrides that default.
TEST(HttpAnswerHead, ConnectionCloseAndChunkedFraming) {
    EXPECT_FALSE(parse("HTTP/1.1 407 x\r\n\r\n").closesConnection());
    EXPECT_TRUE(parse("HTTP/1.0 407 x\r\n\r\n").closesConnection());
    EXPECT_FALSE(
        parse("HTTP/1.0 407 x\r\nProxy-Connection: keep-alive\r\n\r\n").closesConnection());
    EXPECT_TRUE(parse("HTTP/1.1 407 x\r\nConnection: Upgrade, close\r\n\r\n").closesConnection());
    // Chunked framing counts only when chunked is the last coding listed, so the reversed order in
    // the next check is false.
    EXPECT_TRUE(parse("HTTP/1.1 407 x\r\nTransfer-Encoding: gzip, CHUNKED\r\n\r\n").isChunked());
    EXPECT_FALSE(parse("HTTP/1.1 407 x\r\nTransfer-Encoding: chunked, gzip\r\n\r\n").isChunked());
}

TEST(HttpAnswerHead, AuthSchemesFromEveryChallenge) {
    HttpAnswerHead head = parse("HTTP/1.1 407 x\r\n"
                                "Proxy-Authenticate: NTLM\r\n"
                                "proxy-authenticate: Basic realm=\"a, b\", charset=\"UTF-8\"\r\n"
                                "Proxy-Authenticate: Negotiate, Digest realm=x, nonce=\"y\"\r\n"
                                "Proxy-Authenticate: NTLM TlRMTVNTUAACAAAA==\r\n\r\n");
    // Schemes keep their order and duplicates. The comma inside the quoted realm does not split,
    // name=value parts are not schemes, and the token after the last NTLM is skipped despite its
    // trailing equals signs.
    std::vector<std::string> expected = {"NTLM", "Basic", "Negotiate", "Digest", "NTLM"};
    EXPECT_EQ(head.authSchemes(), expected);
}

TEST(HttpAnswerHead, BoundsAndOddLines) {
    // A status line of 1024 bytes with its CRLF passes; one byte more does not.
    std::string ok_status = "HTTP/1.1 200 " + std::string(1024 - 15, 'r') + "\r\n";
    // The prefix has 13 bytes: 13 + 1009 + 2 = 1024. The longer line below has 1010 fill bytes and
    // reaches 1025.
    ASSERT_EQ(ok_status.size(), 1024u);
    HttpAnswerHead head;
    size_t consumed = 0;
    EXPECT_EQ(
        ParseHttpAnswerHead((ok_status + "\r\n").data(), ok_status.size() + 2, head, consumed), 0);
    std::string long_status = "HTTP/1.1 200 " + std::string(1024 - 14, 'r') + "\r\n\r\n";
    EXPECT_EQ(ParseHttpAnswerHead(long_status.data(), long_status.size(), head, consumed),
              kHttpMalformed);
    // An unfinished status line already past its bound can never become valid.
    std::string endless(2000, 'x');
    EXPECT_EQ(ParseHttpAnswerHead(endless.data(), endless.size(), head, consumed), kHttpMalformed);
    // Too many header lines.
    std::string many = "HTTP/1.1 200 OK\r\n";
    // The <= makes kHttpMaxHeaders + 1 lines, one over the limit.
    for (size_t i = 0; i <= kHttpMaxHeaders; ++i) {
        many += "X-" + std::to_string(i) + ": v\r\n";
    }
    many += "\r\n";
    EXPECT_EQ(ParseHttpAnswerHead(many.data(), many.size(), head, consumed), kHttpMalformed);
    // Incomplete heads want more.
    std::string partial = "HTTP/1.1 200 OK\r\nVia: x\r\n";
    EXPECT_EQ(ParseHttpAnswerHead(partial.data(), partial.size(), head, consumed), 1);
    // Lines without a proper name add nothing; a folded line continues the value before it;
    // the bytes after the head are not consumed.
    std::string odd =
        "HTTP/1.1 407 x\r\nno colon here\r\nBad Name: v\r\nX-A: one\r\n  two\r\n\r\nBODY";
    ASSERT_EQ(ParseHttpAnswerHead(odd.data(), odd.size(), head, consumed), 0);
    EXPECT_EQ(consumed, odd.size() - 4);
    // The same head object served the earlier calls, so a count of 1 also shows that none of their
    // headers linger.
    ASSERT_EQ(head.headers.size(), 1u);
    EXPECT_EQ(*head.headers.value("x-a"), "one two");
}

TEST(HttpAnswerHead, SerializedHeadParsesBackTheSame) {
    // Covers a space trimmed after a value, a missing space before one, and an empty value, which
    // must survive as a header of its own.
    HttpAnswerHead head = parse("HTTP/1.0 407 Need auth\r\nA: 1\r\nb:2 \r\nC:\r\n\r\n");
    HttpAnswerHead again = parse(head.serialize());
    EXPECT_EQ(again.code, 407);
    EXPECT_EQ(again.minor, 0);
    EXPECT_EQ(again.reason, "Need auth");
    ASSERT_EQ(again.headers.size(), 3u);
    EXPECT_EQ(again.headers.entries()[1].szKey, "b");
    EXPECT_EQ(again.headers.entries()[1].szValue, "2");
    EXPECT_EQ(again.headers.entries()[2].szValue, "");
}
