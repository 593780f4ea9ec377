// Wire-level test helpers: golden byte builders, a channel with a raw peer, a log capture.
// Owned by the test that makes them; each closes or restores what it took on destruction.
// Used from one thread at a time (a raw peer may be driven from a second thread by the test).
#pragma once

#include "core/logger.h"
#include "support/loopback_peer.h"
#include "support/temp_dir.h"
#include "wire/channel.h"
#include "wire/packet_header.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace wirebytes {

// "01 0a ff" -> the three bytes; blanks are ignored.
inline std::string Hex(const char* text) {
    std::string out;
    int nibble = -1;
    for (const char* p = text; *p != '\0'; ++p) {
        const char c = *p;
        int v = -1;
        if (c >= '0' && c <= '9') {
            v = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            v = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            v = c - 'A' + 10;
        } else {
            continue;
        }
        if (nibble < 0) {
            nibble = v;
        } else {
            out += static_cast<char>(nibble * 16 + v);
            nibble = -1;
        }
    }
    return out;
}

inline std::string ToHex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) {
            out += ' ';
        }
        out += kDigits[c >> 4];
        out += kDigits[c & 0xF];
    }
    return out;
}

inline std::string Be(uint64_t v, int width) {
    std::string out;
    for (int i = width - 1; i >= 0; --i) {
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    return out;
}

// A packet header: magic, version, command, payload length 0.
inline std::string Header(uint8_t cmd, uint8_t version = kProtoVersion) {
    return Be(kProtoMagic, 4) + static_cast<char>(version) + static_cast<char>(cmd) + Be(0, 2);
}

// Sections: the id byte, then a fixed-width big-endian value or 16-bit length and bytes.
inline std::string SecU8(uint8_t id, uint8_t v) {
    return std::string(1, static_cast<char>(id)) + Be(v, 1);
}
inline std::string SecU16(uint8_t id, uint16_t v) {
    return std::string(1, static_cast<char>(id)) + Be(v, 2);
}
inline std::string SecU32(uint8_t id, uint32_t v) {
    return std::string(1, static_cast<char>(id)) + Be(v, 4);
}
inline std::string SecU64(uint8_t id, uint64_t v) {
    return std::string(1, static_cast<char>(id)) + Be(v, 8);
}
inline std::string SecData(uint8_t id, const std::string& bytes) {
    return std::string(1, static_cast<char>(id)) + Be(bytes.size(), 2) + bytes;
}

// A Channel on one end of a loopback TCP pair and the raw socket of the other end.
struct RawPeerChannel {
    Channel ch{Channel::kDefaultCapacity};
    testsupport::UniqueFd peer;

    RawPeerChannel() {
        auto pair = testsupport::tcpPair();
        if (ch.Open(pair.first.release(), true) != 0) {
            throw std::runtime_error("channel cannot adopt the socket");
        }
        peer = std::move(pair.second);
    }
    // Queues bytes for the channel to read.
    void send(const std::string& bytes) {
        if (!testsupport::writeAll(peer.get(), bytes)) {
            throw std::runtime_error("raw peer cannot write");
        }
    }
    // Exactly n bytes the channel sent (fewer when it stopped).
    std::string take(size_t n) { return testsupport::readExact(peer.get(), n); }
    // What the channel sent and is waiting now (nothing when it sent nothing).
    std::string pending() {
        const size_t n = testsupport::readableNow(peer.get());
        return n == 0 ? std::string() : take(n);
    }
};

// Routes the process log into a file with the given components at debug level; restores the
// logger's defaults on destruction. text() reads what was logged so far.
class LogCapture {
public:
    explicit LogCapture(const std::vector<std::string>& components) {
        std::string levels;
        for (const std::string& c : components) {
            levels += c + " = 7\n";
        }
        std::ofstream(m_dir.file("levels")) << levels;
        if (Logger::Initialize(Logger::FILE_LOGGER, m_dir.file("log"), m_dir.file("levels"), 2) !=
            0) {
            throw std::runtime_error("cannot capture the log");
        }
    }
    ~LogCapture() { Logger::ResetForTesting(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const {
        std::ifstream in(m_dir.file("log"));
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    TempDir m_dir;
};

} // namespace wirebytes
