// PStream: the encoder and decoder. Both walk the object recursively; depth is bounded by
// kMaxDepth in both directions, so neither the peer nor a caller can exhaust the stack.
//
// Receiving a payload into a slice {offset, length, path} (the slice says where bytes go):
//   1. no path: a new file recv_path/<8 random symbols>, created O_CREAT|O_EXCL|O_NOFOLLOW
//      0600 (no receive folder: ERR_STREAM, the payload is not read);
//   2. path, offset 0: the file is created or emptied (O_NOFOLLOW, 0600 when created);
//   3. path, offset > 0: the payload continues the file. It must already hold at least offset
//      bytes (a shorter or missing file would put the new bytes at the wrong place, so that
//      is ERR_SYS); anything past offset is cut off, then the payload is appended.
// On every exit after the length was read, offset and length both become the starting offset
// plus the bytes that reached the file, so a failed transfer resumes from exactly there.
// Received files are not synced here: whoever moves one into place syncs it first. Their
// write-out is started as they grow (WriteOutPacer), so that sync finds little left to do; a
// payload sink sees each block once it is in the file. A payload is sent straight from its file to
// the socket where the channel can (Channel::SendFile).
#include "wire/pstream.h"

#include "core/crash_point.h"
#include "core/error_codes.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "core/rooted_path.h"
#include "core/tmp_name_gen.h"
#include "core/write_out_pacer.h"
#include "wire/channel.h"
#include "wire/payload_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

const ustring kTag("stream");

// A target below the receive folder is opened beneath it, so no link on the way leads out of
// it; any other target is the caller's own path, opened as given (never through a link at its
// end). A descriptor, or -1 with errno set.
int openReceiveTarget(const ustring& folder, const ustring& path, int flags) {
    std::string root = folder.str();
    while (root.size() > 1 && root.back() == '/') {
        root.pop_back();
    }
    const std::string& target = path.str();
    if (!root.empty() && target.size() > root.size() + 1 &&
        target.compare(0, root.size(), root) == 0 && target[root.size()] == '/') {
        const int fd =
            RootedOpen(ustring(root), ustring(target.substr(root.size() + 1)), flags, 0600);
        if (fd < 0) {
            errno = -fd;
            return -1;
        }
        return fd;
    }
    return ::open(path.c_str(), flags, 0600);
}

// Debug lines indent two blanks per level, at most 11 levels.
constexpr unsigned kMaxIndentLevels = 11;
// Attempts at a fresh random name when one is already taken.
constexpr int kTmpNameAttempts = 3;

unsigned long long ull(uint64_t v) {
    return static_cast<unsigned long long>(v);
}

bool isDiskFull(int err) {
    return err == ENOSPC || err == EDQUOT;
}

// Writes all of len bytes; done counts what reached the file, also on failure (errno set).
bool writeAll(int fd, const char* buf, size_t len, size_t& done) {
    done = 0;
    while (done < len) {
        const ssize_t n = ::write(fd, buf + done, len - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            errno = EIO; // a regular file never takes 0 bytes without a reason
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Logs a progress line each time the count passes a multiple of the interval.
bool crossedProgressMark(uint64_t before, uint64_t after) {
    return after / PStream::kProgressLogInterval != before / PStream::kProgressLogInterval;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Status shared with other threads

void PStream::GetStatus(ustring& key_path, uint64_t& sent, uint64_t& size) const {
    std::lock_guard<std::mutex> guard(status_lock);
    key_path = GetHistory();
    sent = total_sent;
    size = total_size;
}

void PStream::GetVersion(unsigned& major, unsigned& minor, unsigned& mini) const {
    major = 1;
    minor = 0;
    mini = 0;
}

void PStream::PushKey(ustring key) {
    std::lock_guard<std::mutex> guard(status_lock);
    history.push_back(std::move(key));
}

void PStream::PopKey() {
    std::lock_guard<std::mutex> guard(status_lock);
    if (!history.empty()) {
        history.pop_back();
    }
}

void PStream::UpdateStatus(uint64_t sent, uint64_t size) {
    // Only the owner thread writes these, so it may read them without the lock; most calls
    // (one per value) change nothing and need not take it.
    if (total_sent == sent && total_size == size) {
        return;
    }
    std::lock_guard<std::mutex> guard(status_lock);
    total_sent = sent;
    total_size = size;
}

void PStream::ClearHistory() {
    {
        std::lock_guard<std::mutex> guard(status_lock);
        history.clear();
        total_size = 0;
        total_sent = 0;
    }
    indent = 0;
    arrays_open = 0;
    trace = false;
}

void PStream::DumpHistory() const {
    std::lock_guard<std::mutex> guard(status_lock);
    const ustring path = GetHistory();
    ORV_LOG(Logger::L_ERR, kTag, "[ERROR] stream(%d): Error stack: %s\n",
            EscapeForLog(path).c_str());
}

// Needs status_lock (or the owner thread, which is the only writer).
ustring PStream::GetHistory() const {
    std::string text;
    if (!history.empty()) {
        text = history.front().str();
        for (const ustring& key : history) {
            text += '.';
            text += key.str();
        }
    }
    return ustring(text);
}

const char* PStream::Indent() const {
    static const char blanks[] = "                      "; // 2 * kMaxIndentLevels
    return blanks + 2 * (kMaxIndentLevels - std::min(indent, kMaxIndentLevels));
}

bool PStream::InSecret() const {
    return std::any_of(history.begin(), history.end(),
                       [](const ustring& key) { return PObject::isSecretKey(key); });
}

int PStream::ChannelFailed(int code) {
    ORV_LOG(Logger::L_WARNING, kTag, "[WARNING] stream(%d): Channel: %d\n", code);
    return ERR_IO;
}

// ---------------------------------------------------------------------------------------------
// Sending

int PStream::Send(Channel& ch, const PObject& obj) {
    trace = Logger::IsEnabled(Logger::L_DEBUG, kTag);
    int rc = SendObject(ch, obj);
    if (rc == ERR_OK) {
        const int flushed = ch.FlushWrite(0);
        if (flushed < 0) {
            rc = ChannelFailed(flushed);
        }
    }
    if (rc != ERR_OK) {
        DumpHistory();
    }
    ClearHistory();
    return rc;
}

int PStream::WriteBytes(Channel& ch, const char* buf, size_t len) {
    // A channel takes at most one ring's worth per Write.
    const size_t chunk = std::max<size_t>(1, ch.ringCapacity());
    while (len > 0) {
        const size_t n = std::min(len, chunk);
        const int rc = ch.Write(buf, n);
        if (rc < 0) {
            return ChannelFailed(rc);
        }
        buf += n;
        len -= n;
    }
    return ERR_OK;
}

int PStream::SendObject(Channel& ch, const PObject& obj) {
    switch (obj.getType()) {
    case PObject::TYPE_NULL:
        return SendNull(ch);
    case PObject::TYPE_INTEGER:
        return SendInteger(ch, obj.asUInt64());
    case PObject::TYPE_STRING:
        return SendString(ch, obj.asString());
    case PObject::TYPE_BINARY:
        return SendBinary(ch, obj.asBinary());
    case PObject::TYPE_MAP:
        return SendMap(ch, obj.asMap());
    case PObject::TYPE_ARRAY:
        return SendArray(ch, obj.asArray());
    default:
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] stream(%d): object of unknown type %d\n",
                obj.getType());
        return ERR_SYS;
    }
}

int PStream::SendNull(Channel& ch) {
    UpdateStatus(0, 0);
    const char bytes[2] = {static_cast<char>(TAG_NULL), 0};
    if (trace) {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] stream(%d): %snull\n", Indent());
    }
    return WriteBytes(ch, bytes, sizeof bytes);
}

int PStream::SendInteger(Channel& ch, PObject::integer_type v) {
    UpdateStatus(0, 0);
    const unsigned n = v <= 0xFFu ? 1 : v <= 0xFFFFu ? 2 : v <= 0xFFFFFFFFu ? 4 : 8;
    char bytes[2 + kMaxIntegerLength];
    bytes[0] = static_cast<char>(TAG_INTEGER);
    bytes[1] = static_cast<char>(n);
    for (unsigned i = 0; i < n; ++i) {
        bytes[2 + i] = static_cast<char>(v >> (8 * (n - 1 - i)));
    }
    if (trace) {
        if (InSecret()) {
            ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] stream(%d): %s***\n", Indent());
        } else {
            ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] stream(%d): %s%llu\n", Indent(), ull(v));
        }
    }
    return WriteBytes(ch, bytes, 2 + n);
}

int PStream::SendString(Channel& ch, const PObject::string_type& s) {
    UpdateStatus(0, 0);
    const size_t len = s.length();
    if (len > kMaxStringLength) {
        // The 16-bit length cannot carry it; cutting it short would send a different value.
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] stream(%d): string of %zu bytes is longer than the %zu the stream can "
                "carry\n",
                len, kMaxStringLength);
        return ERR_STREAM;
    }
    if (trace) {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] stream(%d): %s\"%s\"\n", Indent(),
                InSecret() ? "***" : EscapeForLog(s).c_str());
    }
    const char head[3] = {static_cast<char>(TAG_STRING), static_cast<char>(len >> 8),
                          static_cast<char>(len & 0xFF)};
    int rc = WriteBytes(ch, head, sizeof head);
    if (rc == ERR_OK && len > 0) {
        rc = WriteBytes(ch, s.c_str(), len);
    }
    return rc;
}

int PStream::SendMap(Channel& ch, const PObject::map_type& m) {
    if (indent >= kMaxDepth) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] stream(%d): objects nest deeper than %u levels\n",
                kMaxDepth);
        return ERR_STREAM;
    }
    const char tag = static_cast<char>(TAG_MAP);
    int rc = WriteBytes(ch, &tag, 1);
    if (rc != ERR_OK) {
        return rc;
    }
    if (trace) {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] stream(%d): %s{\n", Indent());
    }
    ++indent;
    for (const auto& [key, value] : m) {
        // A leading "_" marks a member that travels under the rest of its name.
        const ustring wire_key = (!key.empty() && key[0] == '_') ? key.substr(1) : key;
        rc = SendString(ch, wire_key);
        if (rc != ERR_OK) {
            return rc;
        }
        PushKey(wire_key);
        rc = SendObject(ch, value);
        if (rc != ERR_OK) {
            return rc; // the key stays on the history for the error stack
        }
        PopKey();
    }
    --indent;
    if (trace) {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] stream(%d): %s}\n", Indent());
    }
    const char end = static_cast<char>(TAG_END);
    return WriteBytes(ch, &end, 1);
}

int PStream::SendArray(Channel& ch, const PObject::array_type& a) {
    if (indent >= kMaxDepth) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] stream(%d): objects nest deeper than %u levels\n",
                kMaxDepth);
        return ERR_STREAM;
    }
    const char tag = static_cast<char>(TAG_ARRAY);
    int rc = WriteBytes(ch, &tag, 1);
    if (rc != ERR_OK) {
        return rc;
    }
    if (trace) {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] stream(%d): %s[\n", Indent());
    }
    ++indent;
    for (const PObject& element : a) {
        rc = SendObject(ch, element);
        if (rc != ERR_OK) {
            return rc;
        }
    }
    --indent;
    if (trace) {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] stream(%d): %s]\n", Indent());
    }
    const char end = static_cast<char>(TAG_END);
    return WriteBytes(ch, &end, 1);
}

int PStream::SendBinary(Channel& ch, const PObject::binary_type& b) {
    char head[9];
    head[0] = static_cast<char>(TAG_BINARY);
    for (int i = 0; i < 8; ++i) {
        head[1 + i] = static_cast<char>(b.length >> (8 * (7 - i)));
    }
    int rc = WriteBytes(ch, head, sizeof head);
    if (rc != ERR_OK) {
        return rc;
    }

    const size_t block = std::min(kBlockSize, std::max<size_t>(1, ch.ringCapacity()));
    std::unique_ptr<char[]> buf(new (std::nothrow) char[block]);
    if (!buf) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] stream(%d): malloc error\n");
        return ERR_SYS;
    }
    const int fd = ::open(b.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] stream(%d): fopen(%s) error\n", b.path.c_str());
        return ERR_SYS;
    }
    if (::lseek(fd, static_cast<off_t>(b.offset), SEEK_SET) < 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] stream(%d): fseek error\n");
        ::close(fd);
        return ERR_SYS;
    }
    (void)::posix_fadvise(fd, static_cast<off_t>(b.offset), 0, POSIX_FADV_SEQUENTIAL); // a hint

    UpdateStatus(0, b.length);
    uint64_t sent = 0;
    // Straight from the file where the channel can: the same bytes leave without passing
    // through this process. A file it cannot send from goes through the buffer instead.
    bool direct = ch.CanSendFile();
    while (sent < b.length) {
        size_t n = 0;
        if (direct) {
            const size_t want =
                static_cast<size_t>(std::min<uint64_t>(b.length - sent, kFileSendBlockSize));
            const int sent_rc = ch.SendFile(fd, b.offset + sent, want, n);
            if (sent_rc == ::ERR_INVAL && n == 0) {
                direct = false;
                continue;
            }
            if (sent_rc < 0) {
                rc = ChannelFailed(sent_rc);
            }
        } else {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(b.length - sent, block));
            const ssize_t got =
                ::pread(fd, buf.get(), want, static_cast<off_t>(b.offset + sent));
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                ORV_LOG(Logger::L_ERR, kTag, "[ERROR] stream(%d): fread error\n");
                rc = ERR_SYS;
                break;
            }
            n = static_cast<size_t>(got);
            if (n > 0) {
                rc = WriteBytes(ch, buf.get(), n);
            }
        }
        if (rc != ERR_OK || n == 0) {
            break; // a failure, or the file ended early (reported below)
        }
        const uint64_t before = sent;
        sent += static_cast<uint64_t>(n);
        UpdateStatus(sent, b.length);
        CrashPoint("upload-block");
        if (crossedProgressMark(before, sent)) {
            ORV_LOG(Logger::L_INFO, kTag, "[INFO] stream(%d): sending %s ... (%llu / %llu)\n",
                    b.path.c_str(), ull(sent), ull(b.length));
        }
    }
    ::close(fd);
    if (rc == ERR_OK && sent < b.length) {
        // The peer now waits for bytes that never come; the caller drops the connection.
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] stream(%d): file length is incorrect.\n");
        rc = ERR_STREAM;
    }
    if (rc == ERR_OK && trace) {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] stream(%d): %sbinary, %llu bytes\n", Indent(),
                ull(b.length));
    }
    return rc;
}

// ---------------------------------------------------------------------------------------------
// Receiving

int PStream::Recv(Channel& ch, PObject& obj) {
    trace = Logger::IsEnabled(Logger::L_DEBUG, kTag);
    recv_used = 0;
    values_used = 0;
    payload_taken.assign(rules.payload_paths ? rules.payload_paths->size() : 0, false);
    const int rc = RecvObject(ch, obj);
    if (rc != ERR_OK) {
        DumpHistory();
    }
    ClearHistory();
    return rc;
}

int PStream::ChargeRecv(uint64_t n) {
    if (rules.bytes == 0) {
        return ERR_OK;
    }
    if (n > rules.bytes - recv_used) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] stream(%d): the object is larger than the receive limit of %llu bytes\n",
                ull(rules.bytes));
        return ERR_STREAM;
    }
    recv_used += n;
    return ERR_OK;
}

int PStream::ChargeValue() {
    if (rules.values == 0) {
        return ERR_OK;
    }
    if (values_used >= rules.values) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] stream(%d): the object holds more than the receive limit of %llu "
                "values\n",
                ull(rules.values));
        return ERR_STREAM;
    }
    ++values_used;
    return ERR_OK;
}

bool PStream::PayloadAllowedHere(uint64_t length) {
    if (!rules.payload_paths) {
        return true;
    }
    const std::vector<std::vector<ustring>>& paths = *rules.payload_paths;
    for (size_t i = 0; i < paths.size(); ++i) {
        // Keys compare by their whole bytes: a key with a zero byte inside is another key.
        const bool same =
            arrays_open == 0 && paths[i].size() == history.size() &&
            std::equal(history.begin(), history.end(), paths[i].begin(),
                       [](const ustring& a, const ustring& b) { return a.str() == b.str(); });
        if (same && !payload_taken[i]) {
            payload_taken[i] = true;
            return true;
        }
    }
    ORV_LOG(Logger::L_ERR, kTag,
            "[ERROR] stream(%d): refused a payload of %llu bytes that was not asked for\n",
            ull(length));
    return false;
}

int PStream::RecvTag(Channel& ch, uint8_t& tag) {
    if (ChargeRecv(1) != ERR_OK) {
        return ERR_STREAM;
    }
    const int rc = ch.ReadByte(&tag);
    return rc < 0 ? ChannelFailed(rc) : ERR_OK;
}

int PStream::RecvObject(Channel& ch, PObject& obj) {
    uint8_t tag = 0;
    const int rc = RecvTag(ch, tag);
    return rc != ERR_OK ? rc : RecvDispatch(ch, tag, obj);
}

int PStream::RecvDispatch(Channel& ch, uint8_t tag, PObject& obj) {
    if (ChargeValue() != ERR_OK) {
        return ERR_STREAM;
    }
    switch (tag) {
    case TAG_NULL: {
        UpdateStatus(0, 0);
        if (ChargeRecv(1) != ERR_OK) {
            return ERR_STREAM;
        }
        uint8_t zero = 0;
        const int rc = ch.ReadByte(&zero);
        if (rc < 0) {
            return ChannelFailed(rc);
        }
        if (zero != 0) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] stream(%d): expect length 0, but we've got %u\n",
                    unsigned{zero});
            return ERR_STREAM;
        }
        obj.clear();
        if (trace) {
            ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] stream(%d): %snull\n", Indent());
        }
        return ERR_OK;
    }
    case TAG_INTEGER: {
        PObject::integer_type v = 0;
        const int rc = RecvInteger(ch, v);
        if (rc == ERR_OK) {
            obj = v;
        }
        return rc;
    }
    case TAG_STRING: {
        PObject::string_type s;
        const int rc = RecvString(ch, s);
        if (rc == ERR_OK) {
            obj = std::move(s);
        }
        return rc;
    }
    case TAG_BINARY:
        return RecvBinary(ch, obj.asBinary());
    case TAG_ARRAY:
    case TAG_MAP:
        if (indent >= kMaxDepth) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] stream(%d): objects nest deeper than %u levels\n",
                    kMaxDepth);
            return ERR_STREAM;
        }
        return tag == TAG_MAP ? RecvMap(ch, obj.asMap()) : RecvArray(ch, obj.asArray());
    default:
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] stream(%d): unknown tag %u\n", unsigned{tag});
        return ERR_STREAM;
    }
}

int PStream::RecvInteger(Channel& ch, PObject::integer_type& v) {
    UpdateStatus(0, 0);
    if (ChargeRecv(1) != ERR_OK) {
        return ERR_STREAM;
    }
    uint8_t n = 0;
    int rc = ch.ReadByte(&n);
    if (rc < 0) {
        return ChannelFailed(rc);
    }
    if (n > kMaxIntegerLength) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] stream(%d): integer of %u bytes, at most %u fit\n",
                unsigned{n}, kMaxIntegerLength);
        return ERR_STREAM;
    }
    if (ChargeRecv(n) != ERR_OK) {
        return ERR_STREAM;
    }
    unsigned char bytes[kMaxIntegerLength] = {};
    if (n > 0) {
        rc = ch.Read(reinterpret_cast<char*>(bytes), n);
        if (rc < 0) {
            return ChannelFailed(rc);
        }
    }
    v = 0;
    for (unsigned i = 0; i < n; ++i) {
        v = (v << 8) | bytes[i];
    }
    if (trace) {
        if (InSecret()) {
            ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] stream(%d): %s***\n", Indent());
        } else {
            ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] stream(%d): %s%llu\n", Indent(), ull(v));
        }
    }
    return ERR_OK;
}

int PStream::RecvString(Channel& ch, PObject::string_type& s) {
    UpdateStatus(0, 0);
    if (ChargeRecv(2) != ERR_OK) {
        return ERR_STREAM;
    }
    uint16_t len = 0;
    int rc = ch.ReadInt16(&len);
    if (rc < 0) {
        return ChannelFailed(rc);
    }
    if (ChargeRecv(len) != ERR_OK) {
        return ERR_STREAM;
    }
    // At most 64 KiB, whatever the peer claims; read straight into the string's own bytes.
    // Kept whole: cut at a zero byte, "<token>\0junk" would pass for "<token>".
    s.assign('\0', len);
    if (len > 0) {
        rc = ch.Read(&s[0], len);
        if (rc < 0) {
            return ChannelFailed(rc);
        }
    }
    if (trace) {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] stream(%d): %s\"%s\"\n", Indent(),
                InSecret() ? "***" : EscapeForLog(s).c_str());
    }
    return ERR_OK;
}

int PStream::RecvMap(Channel& ch, PObject::map_type& m) {
    if (trace) {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] stream(%d): %s{\n", Indent());
    }
    ++indent;
    for (;;) {
        uint8_t tag = 0;
        int rc = RecvTag(ch, tag);
        if (rc != ERR_OK) {
            return rc;
        }
        if (tag == TAG_END) {
            break;
        }
        if (tag != TAG_STRING) {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] stream(%d): PStream: expect string, but get tag %u\n", unsigned{tag});
            return ERR_STREAM;
        }
        ustring key;
        rc = RecvString(ch, key);
        if (rc != ERR_OK) {
            return rc;
        }
        // Members the stream does not mention stay; a key sent twice is received twice.
        PObject& member = m[key];
        PushKey(std::move(key));
        rc = RecvObject(ch, member);
        if (rc != ERR_OK) {
            return rc;
        }
        PopKey();
    }
    --indent;
    if (trace) {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] stream(%d): %s}\n", Indent());
    }
    return ERR_OK;
}

int PStream::RecvArray(Channel& ch, PObject::array_type& a) {
    if (trace) {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] stream(%d): %s[\n", Indent());
    }
    ++indent;
    ++arrays_open;
    for (;;) {
        uint8_t tag = 0;
        const int rc = RecvTag(ch, tag);
        if (rc != ERR_OK) {
            return rc;
        }
        if (tag == TAG_END) {
            break;
        }
        // Elements already in the target stay in front.
        a.emplace_back();
        const int element_rc = RecvDispatch(ch, tag, a.back());
        if (element_rc != ERR_OK) {
            return element_rc;
        }
    }
    --arrays_open;
    --indent;
    if (trace) {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] stream(%d): %s]\n", Indent());
    }
    return ERR_OK;
}

int PStream::RecvBinary(Channel& ch, PObject::binary_type& b) {
    if (ChargeRecv(8) != ERR_OK) {
        return ERR_STREAM;
    }
    uint64_t length = 0;
    const int read_rc = ch.ReadInt64(&length);
    if (read_rc < 0) {
        return ChannelFailed(read_rc);
    }

    const bool resume = !b.path.empty() && b.offset > 0;
    const uint64_t start = resume ? b.offset : 0;
    if (!PayloadAllowedHere(length) ||
        (rules.count_payload_bodies && ChargeRecv(length) != ERR_OK)) {
        // Refused before any file is touched: nothing of the payload arrived.
        b.offset = start;
        b.length = start;
        return ERR_STREAM;
    }
    uint64_t written = 0;
    int rc = ERR_OK;
    int fd = -1;

    if (b.path.empty()) {
        b.offset = 0;
        b.length = 0;
        if (recv_path.empty()) {
            // Nowhere agreed to put it: never pick a folder on the peer's behalf.
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] stream(%d): refused a payload of %llu bytes: no receive folder "
                    "is set\n",
                    ull(length));
            return ERR_STREAM;
        }
        for (int attempt = 0; attempt < kTmpNameAttempts && fd < 0; ++attempt) {
            const ustring path = name_source ? name_source(recv_path)
                                             : TmpNameGen::getInstance().getTmpPath(recv_path);
            if (path.empty()) {
                ORV_LOG(Logger::L_ERR, kTag, "[ERROR] stream(%d): no temporary name\n");
                return ERR_SYS;
            }
            fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0) {
                b.path = path;
            } else if (errno != EEXIST || attempt + 1 == kTmpNameAttempts) {
                ORV_LOG(Logger::L_ERR, kTag, "[ERROR] stream(%d): open(%s): %s\n", path.c_str(),
                        std::strerror(errno));
                return ERR_SYS;
            }
        }
    } else {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] stream(%d): store binary to %s, offset %llu\n",
                b.path.c_str(), ull(b.offset));
        // O_NONBLOCK and the type check: a pipe or socket put at the target must not hang the
        // receiver or take the payload; a regular file is emptied only once that is known.
        fd = openReceiveTarget(recv_path, b.path,
                               O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK |
                                   (resume ? 0 : O_CREAT));
        struct stat st {};
        if (fd < 0) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] stream(%d): open(%s): %s\n", b.path.c_str(),
                    std::strerror(errno));
            rc = ERR_SYS;
        } else if (::fstat(fd, &st) != 0 || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] stream(%d): %s is not a file\n", b.path.c_str());
            rc = ERR_SYS;
        } else if (!resume) {
            if (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
                const int err = errno;
                ORV_LOG(Logger::L_ERR, kTag, "[ERROR] stream(%d): truncate(%s): %s\n",
                        b.path.c_str(), std::strerror(err));
                rc = ERR_SYS;
            }
        } else {
            if (static_cast<uint64_t>(st.st_size) < start) {
                ORV_LOG(Logger::L_ERR, kTag,
                        "[ERROR] stream(%d): %s holds %llu bytes, fewer than the resume offset "
                        "%llu\n",
                        b.path.c_str(), ull(static_cast<uint64_t>(st.st_size)), ull(start));
                rc = ERR_SYS;
            } else if (static_cast<uint64_t>(st.st_size) > start &&
                       ::ftruncate(fd, static_cast<off_t>(start)) != 0) {
                const int err = errno;
                ORV_LOG(Logger::L_ERR, kTag, "[ERROR] stream(%d): truncate: %s (%d)\n",
                        std::strerror(err), err);
                rc = ERR_SYS;
            } else if (::lseek(fd, static_cast<off_t>(start), SEEK_SET) < 0) {
                ORV_LOG(Logger::L_ERR, kTag, "[ERROR] stream(%d): fseek error\n");
                rc = ERR_SYS;
            }
        }
    }

    if (rc == ERR_OK) {
        UpdateStatus(0, length);
        PayloadSink* sink =
            payload_sink != nullptr && payload_sink->begin(history, fd, start, length)
                ? payload_sink
                : nullptr;
        rc = RecvPayload(ch, fd, b.path, start, length, written, sink);
        if (sink != nullptr) {
            sink->end(fd, rc == ERR_OK);
        }
    }
    if (fd >= 0 && ::close(fd) != 0 && rc == ERR_OK) {
        // Some file systems report a full disk only now.
        const int err = errno;
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] stream(%d): close(%s): %s\n", b.path.c_str(),
                std::strerror(err));
        rc = isDiskFull(err) ? ERR_DISKFULL : ERR_SYS;
    }
    b.offset = start + written;
    b.length = start + written;
    if (rc == ERR_OK && trace) {
        ORV_LOG(Logger::L_DEBUG, kTag,
                "[DEBUG] stream(%d): %sbinary has been stored at '%s' with length %llu\n", Indent(),
                b.path.c_str(), ull(length));
    }
    return rc;
}

int PStream::RecvPayload(Channel& ch, int fd, const ustring& path, uint64_t start, uint64_t length,
                         uint64_t& written, PayloadSink* sink) {
    const size_t block = std::min(kBlockSize, std::max<size_t>(1, ch.ringCapacity()));
    // Room for larger steps when the bytes are already there: up to kRecvBlockSize, not beyond
    // what is left of the payload, and one block at least.
    const size_t room = static_cast<size_t>(
        std::clamp<uint64_t>(length - std::min(written, length), block, kRecvBlockSize));
    std::unique_ptr<char[]> buf(new (std::nothrow) char[room]);
    if (!buf) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] stream(%d): malloc error\n");
        return ERR_SYS;
    }
    WriteOutPacer write_out(start);
    while (written < length) {
        const uint64_t left = length - written;
        // Asked of the socket only where a larger step could come of it.
        const size_t step = left > block ? std::max(block, std::min(room, ch.readableNow())) : block;
        const size_t want = static_cast<size_t>(std::min<uint64_t>(left, step));
        size_t got = 0;
        const int read_rc = ch.Read(buf.get(), want, got);
        // What did arrive goes to the file first, so a resume does not fetch it again.
        if (got > 0) {
            size_t done = 0;
            const bool ok = writeAll(fd, buf.get(), got, done);
            const uint64_t before = written;
            written += done;
            UpdateStatus(written, length);
            CrashPoint("download-block");
            if (!ok) {
                const int err = errno;
                ORV_LOG(Logger::L_ERR, kTag, "[ERROR] stream(%d): write(%s): %s\n", path.c_str(),
                        std::strerror(err));
                return isDiskFull(err) ? ERR_DISKFULL : ERR_SYS;
            }
            if (sink != nullptr) {
                sink->update(buf.get(), done);
            }
            write_out.wrote(fd, done);
            if (crossedProgressMark(before, written)) {
                ORV_LOG(Logger::L_INFO, kTag, "[INFO] stream(%d): receiving %s ... (%llu / %llu)\n",
                        path.c_str(), ull(written), ull(length));
            }
        }
        if (read_rc < 0) {
            return ChannelFailed(read_rc);
        }
    }
    return ERR_OK;
}
