/*
 * Turns the text of an HTTP answer head into a status, a reason and a header list, and answers
 * questions about them. ParseHttpAnswerHead cuts a buffer at each newline and feeds the lines to
 * an HttpAnswerParser, which expects the status line first and then headers up to an empty line.
 * Its parser lives for one call, so when more bytes are needed the caller must pass the earlier
 * ones again. The queries on HttpAnswerHead walk repeated headers with HttpHeaderList::next and
 * take their values apart with splitList.
 */
#include "wire/proxy/http_answer.h"

#include <cstring>

namespace {

char lowerAscii(char c) {
    // Only A to Z change, whatever the locale; bytes from 0x80 up pass through as they are.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// RFC 9110 token characters: what a header name may hold.
bool isTokenChar(char c) {
    if (c >= '0' && c <= '9') {
        return true;
    }
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        return true;
    }
    // strchr also finds the terminator of its string, so without the first test a zero byte would
    // pass as a token character.
    return c != '\0' && strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// Splits a comma-separated list, skipping commas inside quoted strings.
std::vector<std::string_view> splitList(std::string_view s) {
    // The parts are views into s, so the text behind it must outlive them. For a, "b,c" the result
    // is a and "b,c", with the quotes kept.
    std::vector<std::string_view> parts;
    bool quoted = false;
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (quoted && c == '\\') {
            // Steps over the escaped character, so a \" inside a quoted string does not end it.
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            parts.push_back(trim(s.substr(start, i - start)));
            start = i + 1;
        }
    }
    // The last part is added even when empty, so the result has at least one element; isChunked
    // relies on that when it calls back().
    parts.push_back(trim(s.substr(start)));
    return parts;
}

} // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

void HttpHeaderList::add(std::string key, std::string value) {
    m_entries.push_back(PROXY_HTTP_HEADER_ENTRY{std::move(key), std::move(value)});
}

const std::string* HttpHeaderList::value(std::string_view key) const {
    // The pointer refers into the list's own storage, so it holds only until the list is next
    // changed.
    int i = next(key, -1);
    return i < 0 ? nullptr : &m_entries[static_cast<size_t>(i)].szValue;
}

int HttpHeaderList::next(std::string_view key, int after) const {
    // Passing each result back as after visits every repeat in order: -1 starts at index 0, and a
    // match at 2 continues from 3.
    for (size_t i = after < 0 ? 0 : static_cast<size_t>(after) + 1; i < m_entries.size(); ++i) {
        if (EqualsNoCase(m_entries[i].szKey, key)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool HttpHeaderList::extendLast(std::string_view text) {
    if (m_entries.empty()) {
        return false;
    }
    std::string& v = m_entries.back().szValue;
    if (!text.empty()) {
        // Continuation text is joined with one space: "a" followed by "b" becomes "a b". An empty
        // value takes the text without a leading space.
        if (!v.empty()) {
            v += ' ';
        }
        v.append(text);
    }
    return true;
}

int HttpAnswerHead::contentLength(uint64_t& length) const {
    // Every repeat and every comma-separated part must give the same number: "42, 42" is 42, while
    // "42, 43" is malformed. length is written only when the result is 1.
    bool found = false;
    uint64_t result = 0;
    for (int i = headers.next("Content-Length", -1); i >= 0;
         i = headers.next("Content-Length", i)) {
        for (std::string_view part : splitList(headers.entries()[static_cast<size_t>(i)].szValue)) {
            // At most 15 digits, so the largest value is 999999999999999 and the arithmetic below
            // cannot overflow 64 bits. An empty part, as in "42,", is malformed too.
            if (part.empty() || part.size() > 15) {
                return -1;
            }
            uint64_t v = 0;
            for (char c : part) {
                if (!isDigit(c)) {
                    return -1;
                }
                v = v * 10 + static_cast<uint64_t>(c - '0');
            }
            if (found && v != result) {
                return -1;
            }
            found = true;
            result = v;
        }
    }
    if (found) {
        length = result;
    }
    return found ? 1 : 0;
}

bool HttpAnswerHead::hasToken(std::string_view name, std::string_view token) const {
    for (int i = headers.next(name, -1); i >= 0; i = headers.next(name, i)) {
        for (std::string_view part : splitList(headers.entries()[static_cast<size_t>(i)].szValue)) {
            if (EqualsNoCase(part, token)) {
                return true;
            }
        }
    }
    return false;
}

bool HttpAnswerHead::closesConnection() const {
    // An explicit close wins over the version and over any keep-alive. HTTP/1.1 stays open by
    // default, while HTTP/1.0 closes unless keep-alive is named.
    if (hasToken("Connection", "close") || hasToken("Proxy-Connection", "close")) {
        return true;
    }
    bool http10 = major == 1 && minor == 0;
    return http10 && !hasToken("Connection", "keep-alive") &&
           !hasToken("Proxy-Connection", "keep-alive");
}

bool HttpAnswerHead::isChunked() const {
    int last = -1;
    for (int i = headers.next("Transfer-Encoding", -1); i >= 0;
         i = headers.next("Transfer-Encoding", i)) {
        // Repeated headers form one list in order, so only the last header can hold the final
        // coding.
        last = i;
    }
    if (last < 0) {
        return false;
    }
    std::vector<std::string_view> codings =
        splitList(headers.entries()[static_cast<size_t>(last)].szValue);
    // Chunked counts only as the final coding: "gzip, chunked" is true and "chunked, gzip" is
    // false.
    return EqualsNoCase(codings.back(), "chunked");
}

std::vector<std::string> HttpAnswerHead::authSchemes() const {
    std::vector<std::string> schemes;
    for (int i = headers.next("Proxy-Authenticate", -1); i >= 0;
         i = headers.next("Proxy-Authenticate", i)) {
        // A challenge starts with its scheme; the parts after commas are either further
        // challenges or name=value parameters of the one before.
        for (std::string_view part : splitList(headers.entries()[static_cast<size_t>(i)].szValue)) {
            size_t end = 0;
            while (end < part.size() && isTokenChar(part[end])) {
                ++end;
            }
            // Skips parts whose leading name runs straight into another character. In Digest
            // realm="p", qop="auth", Basic realm="p" the part qop="auth" stops at "=" and is
            // dropped, leaving Digest and Basic.
            if (end == 0 || (end < part.size() && !isBlank(part[end]))) {
                continue;
            }
            std::string_view rest = trim(part.substr(end));
            // "realm=x" is a parameter; "NTLM TlRMTVNTUAACAAAA==" is a scheme with its data.
            if (!rest.empty() && rest.front() == '=') {
                continue;
            }
            schemes.emplace_back(part.substr(0, end));
        }
    }
    return schemes;
}

std::string HttpAnswerHead::serialize() const {
    std::string out = "HTTP/" + std::to_string(major) + "." + std::to_string(minor) + " ";
    char code_text[8];
    // Three digits with leading zeros, because ParseHttpStatusLine accepts no shorter code. An
    // empty reason leaves a space at the end of the line, which it also accepts.
    snprintf(code_text, sizeof(code_text), "%03d", code);
    out += code_text;
    out += " ";
    out += reason;
    out += "\r\n";
    for (const PROXY_HTTP_HEADER_ENTRY& e : headers.entries()) {
        out += e.szKey;
        out += ": ";
        out += e.szValue;
        out += "\r\n";
    }
    out += "\r\n";
    return out;
}

int ParseHttpStatusLine(std::string_view line, HttpAnswerHead& head) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    // "HTTP/1.1 200"
    if (line.size() < 12 || line.substr(0, 5) != "HTTP/" || !isDigit(line[5]) || line[6] != '.' ||
        !isDigit(line[7]) || line[8] != ' ') {
        return kHttpMalformed;
    }
    size_t at = 9;
    while (at < line.size() && line[at] == ' ') {
        ++at;
    }
    // at never passes the end of the line, so the subtraction cannot wrap, and the length test
    // guards the three reads after it.
    if (line.size() - at < 3 || !isDigit(line[at]) || !isDigit(line[at + 1]) ||
        !isDigit(line[at + 2])) {
        return kHttpMalformed;
    }
    // A fourth digit or other text right after the code is refused, so "2000" is not read as 200.
    if (line.size() > at + 3 && line[at + 3] != ' ') {
        return kHttpMalformed;
    }
    // head is written only after every check has passed; a malformed line leaves it as it was.
    head.major = line[5] - '0';
    head.minor = line[7] - '0';
    head.code = (line[at] - '0') * 100 + (line[at + 1] - '0') * 10 + (line[at + 2] - '0');
    // In "HTTP/1.1 200 OK" the code starts at 9, so the reason starts at 13, after the space.
    head.reason = line.size() > at + 4 ? std::string(line.substr(at + 4)) : std::string();
    return 0;
}

int HttpAnswerParser::feedLine(std::string_view line) {
    // Once the head has ended, further lines change nothing and are answered with 1 again.
    if (m_done) {
        return 1;
    }
    size_t limit = m_have_status ? kHttpMaxHeaderLine : kHttpMaxStatusLine;
    // The line came without "\n"; count it and the "\r" against the limits.
    if (line.size() + 1 > limit) {
        return kHttpMalformed;
    }
    m_bytes += line.size() + 1;
    if (m_bytes > kHttpMaxHeadBytes) {
        return kHttpMalformed;
    }
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    if (!m_have_status) {
        if (ParseHttpStatusLine(line, m_head) != 0) {
            return kHttpMalformed;
        }
        m_have_status = true;
        return 0;
    }
    // This comes after the status step, so an empty line in first place is a malformed status
    // line, not an empty head.
    if (line.empty()) {
        m_done = true;
        return 1;
    }
    // Counted before the line is looked at, so folded and ignored lines use up the allowance as
    // well. The 100th line is accepted and the 101st refused.
    if (++m_lines > kHttpMaxHeaders) {
        return kHttpMalformed;
    }
    if (isBlank(line.front())) {
        // An obsolete folded line continues the previous value (none: nothing to continue).
        m_head.headers.extendLast(trim(line));
        return 0;
    }
    // A line that is not "name: value" with a proper name adds nothing, as before; it still
    // counts against the limits.
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return 0;
    }
    std::string_view key = line.substr(0, colon);
    for (char c : key) {
        // A blank before the colon, as in "Name : x", is no token character, so the whole line is
        // left out.
        if (!isTokenChar(c)) {
            return 0;
        }
    }
    // Only the first colon separates, so "Host: a:80" keeps "a:80" as its value.
    m_head.headers.add(std::string(key), std::string(trim(line.substr(colon + 1))));
    return 0;
}

int ParseHttpAnswerHead(const char* data, size_t size, HttpAnswerHead& head, size_t& consumed) {
    HttpAnswerParser parser;
    size_t at = 0;
    while (at < size) {
        const void* nl = memchr(data + at, '\n', size - at);
        if (nl == nullptr) {
            break;
        }
        size_t end = static_cast<size_t>(static_cast<const char*>(nl) - data);
        int rc = parser.feedLine(std::string_view(data + at, end - at));
        // Moves past the newline, so consumed later points at the first byte after the head. For
        // "HTTP/1.1 200\r\n\r\n" the lines end at 13 and 15, and consumed is 16.
        at = end + 1;
        if (rc < 0) {
            return rc;
        }
        if (rc == 1) {
            head = parser.head();
            consumed = at;
            return 0;
        }
    }
    // An unfinished line already past its limit will never become valid.
    size_t limit = at == 0 ? kHttpMaxStatusLine : kHttpMaxHeaderLine;
    // The added 1 stands for the newline still to come, matching the count in feedLine. A first
    // line of 1024 bytes without a newline is refused, while 1023 bytes still ask for more.
    if (size - at + 1 > limit) {
        return kHttpMalformed;
    }
    return 1;
}
