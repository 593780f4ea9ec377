// HttpAnswerHead: the status line and header lines of one HTTP answer from a proxy;
// HttpAnswerParser builds it one line at a time with explicit bounds on lines, count and size.
// Plain values; a parser belongs to the one call that reads an answer.
// Not thread-safe; each answer is parsed by one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Longest status line and header line, "\r\n" included.
constexpr size_t kHttpMaxStatusLine = 1024;
constexpr size_t kHttpMaxHeaderLine = 8192;
// At most this many header lines and this many bytes in one answer head.
constexpr size_t kHttpMaxHeaders = 100;
constexpr size_t kHttpMaxHeadBytes = 65536;
// The result of a malformed answer.
constexpr int kHttpMalformed = -5;

// One header line: the name as sent (its case kept) and the value without surrounding blanks.
struct PROXY_HTTP_HEADER_ENTRY {
    std::string szKey;
    std::string szValue;
};

// The header lines of one answer in their order. Names are found without regard to case.
class HttpHeaderList {
public:
    void add(std::string key, std::string value);
    // The value of the first header named key, or null.
    const std::string* value(std::string_view key) const;
    // The index of the first header named key after index after (-1: from the start), or -1.
    int next(std::string_view key, int after) const;
    const std::vector<PROXY_HTTP_HEADER_ENTRY>& entries() const { return m_entries; }
    size_t size() const { return m_entries.size(); }
    void clear() { m_entries.clear(); }
    // Appends text to the last value (a folded continuation line); false when there is none.
    bool extendLast(std::string_view text);

private:
    std::vector<PROXY_HTTP_HEADER_ENTRY> m_entries;
};

// Whether a and b are equal, ASCII letters compared without regard to case.
bool EqualsNoCase(std::string_view a, std::string_view b);

struct HttpAnswerHead {
    int major = 0;
    int minor = 0;
    int code = 0;
    std::string reason;
    HttpHeaderList headers;

    // "Content-Length": 1 with length set when present and valid (repeats must agree), 0 when
    // absent, -1 when malformed.
    int contentLength(uint64_t& length) const;
    // True when the header list named name (any case) holds token in its comma-separated list.
    bool hasToken(std::string_view name, std::string_view token) const;
    // True when the proxy closes the connection after this answer: "Connection: close" or
    // "Proxy-Connection: close", or HTTP/1.0 without keep-alive.
    bool closesConnection() const;
    // True when the body is sent in chunks ("Transfer-Encoding: chunked").
    bool isChunked() const;
    // The authentication schemes named in every "Proxy-Authenticate" header, as sent.
    std::vector<std::string> authSchemes() const;
    // The head as text again (status line, headers, empty line); parses back to the same head.
    std::string serialize() const;
};

// "HTTP/<d>.<d> <ddd>[ <reason>]". 0, or kHttpMalformed.
[[nodiscard]] int ParseHttpStatusLine(std::string_view line, HttpAnswerHead& head);

class HttpAnswerParser {
public:
    // One line without its "\n" (a trailing "\r" is dropped). 0: more lines wanted; 1: the empty
    // line ended the head; kHttpMalformed: a bad status line, too many or too long lines.
    [[nodiscard]] int feedLine(std::string_view line);
    bool done() const { return m_done; }
    const HttpAnswerHead& head() const { return m_head; }
    HttpAnswerHead& head() { return m_head; }

private:
    HttpAnswerHead m_head;
    bool m_have_status = false;
    bool m_done = false;
    size_t m_bytes = 0;
    size_t m_lines = 0;
};

// Parses the head at the start of data. 0 with consumed set to its length when complete; 1 when
// more bytes are needed; kHttpMalformed.
[[nodiscard]] int ParseHttpAnswerHead(const char* data, size_t size, HttpAnswerHead& head,
                                      size_t& consumed);
