// The scanner keeps its place between calls: m_pos is the start of the first item not yet
// walked, and an item is walked only once all of its bytes are there (a string or integer is
// looked at again from its tag when it was cut), so a request that arrives a byte at a time
// costs linear work, not quadratic.
//
// The framing it walks (big-endian lengths):
//   00 00           null            01 n v[n]     integer, n <= 8
//   10 len16 bytes  string          30 ...        payload: refused here
//   41 values.. 40  array           42 (key value).. 40   map, every key a string
// Containers nest at most PStream::kMaxDepth deep, as the decoder allows.
#include "loopback/control_request.h"

#include "core/error_codes.h"
#include "wire/channel.h"
#include "wire/pstream.h"

#include <algorithm>
#include <cstring>

namespace {

// The encoding's own tag bytes and bounds: a frame the scanner calls whole is one the decoder takes.
constexpr uint8_t kTagNull = PStream::TAG_NULL;
constexpr uint8_t kTagInteger = PStream::TAG_INTEGER;
constexpr uint8_t kTagString = PStream::TAG_STRING;
constexpr uint8_t kTagEnd = PStream::TAG_END;
constexpr uint8_t kTagArray = PStream::TAG_ARRAY;
constexpr uint8_t kTagMap = PStream::TAG_MAP;
constexpr unsigned kMaxIntegerLength = PStream::kMaxIntegerLength;
constexpr std::string_view kTokenKey = "ipc_token";

uint8_t byteAt(std::string_view bytes, size_t at) {
    return static_cast<uint8_t>(bytes[at]);
}

// ---- a channel over bytes in memory ------------------------------------------------------------
// The stream reads and writes through a Channel; this one serves a fixed frame and then reports
// the end of the stream as a closed peer would, or appends what is written to a string. It
// installs its own operation set, the channel's documented extension point; rings, integers and
// deadlines stay the channel's own.
struct MemorySource {
    std::string_view bytes;
    size_t pos = 0;
    std::string* written = nullptr; // null: nothing may be written
};

int memoryRead(void* context, char* buf, size_t len, timeval, int*) {
    auto* source = static_cast<MemorySource*>(context);
    if (len == 0) {
        return ERR_INVAL;
    }
    const size_t left = source->bytes.size() - source->pos;
    if (left == 0) {
        return ERR_IO;
    }
    const size_t n = std::min(len, left);
    std::memcpy(buf, source->bytes.data() + source->pos, n);
    source->pos += n;
    return static_cast<int>(n);
}

int memoryWrite(void* context, const char* buf, size_t len, timeval, int*) {
    auto* source = static_cast<MemorySource*>(context);
    if (source->written == nullptr) {
        return ERR_IO; // a reading channel: nothing is ever sent on it
    }
    // The channel writes at most a ring's worth at a time, so len fits the result.
    source->written->append(buf, len);
    return static_cast<int>(len);
}

CH_SOCK_T memoryFd(void*) {
    return -1;
}

void memoryClose(void*) {} // the source belongs to the channel object

bool memoryIsInvalid(void* context) {
    return context == nullptr;
}

class MemoryChannel : public Channel {
public:
    explicit MemoryChannel(std::string_view bytes) : Channel(kRing), m_source{bytes} {
        m_ops =
            CHANNEL_OPS{&m_source,   memoryRead,      memoryWrite, memoryFd,
                        memoryClose, memoryIsInvalid, nullptr};
    }
    // A channel that appends what is written to out.
    explicit MemoryChannel(std::string& out) : MemoryChannel(std::string_view()) {
        m_source.written = &out;
    }
    // The source goes with this object: the channel is closed before it.
    ~MemoryChannel() override { Close(); }

private:
    static constexpr size_t kRing = 4096;
    MemorySource m_source;
};

} // namespace

ControlRequestScanner::Result ControlRequestScanner::finishValue() {
    if (m_next_is_token) {
        m_next_is_token = false;
        if (m_token != Token::TEXT) {
            m_token = Token::NOT_TEXT;
        }
    }
    if (m_open.empty()) {
        m_frame_length = m_pos;
        return m_result = Result::WHOLE;
    }
    if (m_open.back().is_map) {
        m_open.back().expect_key = true;
    }
    return Result::NEED_MORE;
}

ControlRequestScanner::Result ControlRequestScanner::scan(std::string_view received) {
    // Only the bytes within the limit count; a request still not whole there is too large.
    const std::string_view bytes = received.substr(0, std::min(received.size(), m_max_bytes));
    const auto needMore = [&]() {
        if (received.size() >= m_max_bytes) {
            return m_result = Result::TOO_LARGE;
        }
        return Result::NEED_MORE;
    };
    while (m_result == Result::NEED_MORE) {
        const size_t have = bytes.size() - std::min(m_pos, bytes.size());
        if (have < 1) {
            return needMore();
        }
        const uint8_t tag = byteAt(bytes, m_pos);

        if (!m_open.empty() && m_open.back().is_map && m_open.back().expect_key) {
            if (tag == kTagEnd) {
                ++m_pos;
                m_open.pop_back();
                (void)finishValue();
                continue;
            }
            if (tag != kTagString) {
                return m_result = Result::MALFORMED;
            }
            if (have < 3) {
                return needMore();
            }
            const size_t len = (size_t{byteAt(bytes, m_pos + 1)} << 8) | byteAt(bytes, m_pos + 2);
            if (have < 3 + len) {
                return needMore();
            }
            if (m_open.size() == 1 && bytes.substr(m_pos + 3, len) == kTokenKey) {
                if (m_token != Token::ABSENT) {
                    m_token = Token::REPEATED;
                } else {
                    m_next_is_token = true;
                }
            }
            m_pos += 3 + len;
            m_open.back().expect_key = false;
            continue;
        }

        if (tag == kTagEnd) {
            // Ends an array here; a map's end is taken where its key would be.
            if (m_open.empty() || m_open.back().is_map) {
                return m_result = Result::MALFORMED;
            }
            ++m_pos;
            m_open.pop_back();
            (void)finishValue();
            continue;
        }
        // A value: counted before its bytes are looked at, as the decoder does.
        size_t length = 0; // the whole item, tag included; 0 for an opening tag
        switch (tag) {
        case kTagNull:
            if (have < 2) {
                return needMore();
            }
            if (byteAt(bytes, m_pos + 1) != 0) {
                return m_result = Result::MALFORMED;
            }
            length = 2;
            break;
        case kTagInteger: {
            if (have < 2) {
                return needMore();
            }
            const size_t n = byteAt(bytes, m_pos + 1);
            if (n > kMaxIntegerLength) {
                return m_result = Result::MALFORMED;
            }
            length = 2 + n;
            break;
        }
        case kTagString:
            if (have < 3) {
                return needMore();
            }
            length = 3 + ((size_t{byteAt(bytes, m_pos + 1)} << 8) | byteAt(bytes, m_pos + 2));
            break;
        case kTagArray:
        case kTagMap:
            if (m_open.size() >= PStream::kMaxDepth) {
                return m_result = Result::MALFORMED;
            }
            break;
        default:
            // Payloads included: a control request carries none.
            return m_result = Result::MALFORMED;
        }
        if (length > have) {
            return needMore();
        }
        if (!chargeValue()) {
            return m_result = Result::TOO_LARGE;
        }
        if (length == 0) {
            if (m_next_is_token) {
                m_next_is_token = false;
                m_token = Token::NOT_TEXT;
            }
            m_open.push_back(Level{tag == kTagMap, tag == kTagMap});
            ++m_pos;
            continue;
        }
        if (tag == kTagString && m_next_is_token) {
            m_token = Token::TEXT;
            m_token_offset = m_pos + 3;
            m_token_length = length - 3;
        }
        m_pos += length;
        (void)finishValue();
    }
    return m_result;
}

bool decodeControlRequest(std::string_view frame, PObject& out) {
    MemoryChannel channel(frame);
    PStream stream;
    stream.SetRecvLimit(frame.size());
    out.clear();
    return stream.Recv(channel, out) == PStream::ERR_OK;
}

bool encodeControlRequest(const PObject& msg, std::string& out) {
    const size_t before = out.size();
    MemoryChannel channel(out);
    PStream stream;
    if (stream.Send(channel, msg) != PStream::ERR_OK) {
        out.resize(before);
        return false;
    }
    return true;
}
