// Fuzz target for the object stream decoder. The input bytes arrive through a real Channel (a
// socketpair whose far end is closed after them). When they decode, the object is encoded
// again and decoded a second time; the two objects must be equal (payload slices compare by
// length and file content, since every receipt makes a new file). An object with a key that
// begins with "_" is exempt from the comparison: the encoder drops that "_" by design.
// Payloads land in a private folder that is emptied after every input.
#include "core/logger.h"
#include "wire/channel.h"
#include "wire/pobject.h"
#include "wire/pstream.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Inputs this large would not fit the socket buffer in one go; nothing new hides beyond it.
constexpr size_t kMaxInput = 65536;
constexpr int kSocketBuffer = 1 << 20;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "pstream_fuzz: %s\n", what);
    std::abort();
}

// One private folder for the whole run (removed at exit), and quiet logs: malformed input is
// the normal case here.
class WorkDir {
public:
    WorkDir() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/pstream-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            fail("mkdtemp failed");
        }
        m_path = pattern;
        const std::string levels = m_path + "/.levels";
        std::ofstream(levels) << "stream = 2\nchannel_debug = 2\n";
        if (Logger::Initialize(Logger::STDERR_LOGGER, "", levels, 2) != 0) {
            fail("logger set-up failed");
        }
        std::filesystem::remove(levels);
    }
    ~WorkDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

const std::string& workDir() {
    static const WorkDir dir;
    return dir.path();
}

void emptyWorkDir() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(workDir(), ec)) {
        std::filesystem::remove_all(entry.path(), ec);
    }
}

// A connected pair: `ch` on one end, the raw descriptor `peer` on the other.
struct Pair {
    Channel ch{Channel::kDefaultCapacity};
    int peer = -1;

    bool open() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
            return false;
        }
        for (int fd : fds) {
            (void)::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSocketBuffer, sizeof kSocketBuffer);
            (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSocketBuffer, sizeof kSocketBuffer);
        }
        peer = fds[1];
        if (ch.Open(fds[0], true) != 0) {
            ::close(fds[0]);
            return false;
        }
        return true;
    }
    ~Pair() {
        if (peer >= 0) {
            ::close(peer);
        }
        ch.Close();
    }
};

bool writeAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Decodes the bytes through a channel. -100 when the pair could not be set up.
int decode(const uint8_t* data, size_t size, PObject& out) {
    Pair pair;
    if (!pair.open() || !writeAll(pair.peer, data, size)) {
        return -100;
    }
    ::shutdown(pair.peer, SHUT_WR);
    PStream stream;
    stream.SetDefaultRecvLocation(workDir());
    return stream.Recv(pair.ch, out);
}

// Encodes through a channel into the peer's socket buffer and reads the bytes back.
int encode(const PObject& obj, std::string& wire) {
    Pair pair;
    if (!pair.open()) {
        return -100;
    }
    PStream stream;
    const int rc = stream.Send(pair.ch, obj);
    char buf[65536];
    ssize_t n;
    while ((n = ::recv(pair.peer, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
        wire.append(buf, static_cast<size_t>(n));
    }
    return rc;
}

// A received slice says how much is in its file (offset = length); to send the file again it
// must start at 0.
void rewindSlices(PObject& obj) {
    if (obj.isBinary()) {
        obj.asBinary().offset = 0;
    } else if (obj.isMap()) {
        for (auto& entry : obj.asMap()) {
            rewindSlices(entry.second);
        }
    } else if (obj.isArray()) {
        for (PObject& element : obj.asArray()) {
            rewindSlices(element);
        }
    }
}

bool hasUnderscoreKey(const PObject& obj) {
    for (const auto& [key, value] : obj.asMap()) {
        if ((!key.empty() && key[0] == '_') || hasUnderscoreKey(value)) {
            return true;
        }
    }
    for (const PObject& element : obj.asArray()) {
        if (hasUnderscoreKey(element)) {
            return true;
        }
    }
    return false;
}

std::string fileContent(const ustring& path) {
    std::ifstream in(path.str(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool sameValue(const PObject& a, const PObject& b) {
    if (a.getType() != b.getType()) {
        return false;
    }
    if (a.isBinary()) {
        return a.asBinary().offset == b.asBinary().offset &&
               a.asBinary().length == b.asBinary().length &&
               fileContent(a.asBinary().path) == fileContent(b.asBinary().path);
    }
    if (a.isMap()) {
        const auto& ma = a.asMap();
        const auto& mb = b.asMap();
        if (ma.size() != mb.size()) {
            return false;
        }
        for (auto ia = ma.begin(), ib = mb.begin(); ia != ma.end(); ++ia, ++ib) {
            if (ia->first != ib->first || !sameValue(ia->second, ib->second)) {
                return false;
            }
        }
        return true;
    }
    if (a.isArray()) {
        const auto& aa = a.asArray();
        const auto& ab = b.asArray();
        if (aa.size() != ab.size()) {
            return false;
        }
        for (size_t i = 0; i < aa.size(); ++i) {
            if (!sameValue(aa[i], ab[i])) {
                return false;
            }
        }
        return true;
    }
    return a == b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) {
        return 0;
    }
    workDir();

    PObject first;
    if (decode(data, size, first) == PStream::ERR_OK) {
        rewindSlices(first);
        std::string wire;
        // Whatever decodes must encode again: the decoder's bounds are within the encoder's.
        if (encode(first, wire) != PStream::ERR_OK) {
            fail("a decoded object did not encode");
        }
        PObject second;
        if (decode(reinterpret_cast<const uint8_t*>(wire.data()), wire.size(), second) !=
            PStream::ERR_OK) {
            fail("a re-encoded object did not decode");
        }
        rewindSlices(second);
        if (!hasUnderscoreKey(first) && !sameValue(first, second)) {
            fail("re-encoded object differs from the first decoding");
        }
    }
    emptyWorkDir();
    return 0;
}
