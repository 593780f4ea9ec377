// EscapeForLog: text that came from outside (a peer, a file, a path) made safe for one log line.
// A free function without state; the result is a new string owned by the caller.
// Thread-safe.
#pragma once

#include "core/ustring.h"

#include <string>
#include <string_view>

// Returns text with every control character written as an escape, so that a value can neither
// end the log line it is in nor forge the next one, nor send a terminal control sequence:
//   newline "\n", carriage return "\r", tab "\t", the backslash itself "\\",
//   other bytes below 0x20 and DEL as "\xHH",
//   the UTF-8 forms of U+0080..U+009F, U+2028 and U+2029 (line breaks to some viewers) as
//   "\uHHHH".
// Every other byte (printable ASCII, other UTF-8, stray bytes) is kept as it is. NUL bytes are
// escaped too, so a value that holds one shows whole.
[[nodiscard]] std::string EscapeForLog(std::string_view text);
// The same for the text types in use (without these a std::string or a C string would convert
// to both string_view and ustring).
[[nodiscard]] inline std::string EscapeForLog(const std::string& text) {
    return EscapeForLog(std::string_view(text));
}
[[nodiscard]] inline std::string EscapeForLog(const char* text) {
    return EscapeForLog(std::string_view(text != nullptr ? text : ""));
}
[[nodiscard]] inline std::string EscapeForLog(const ustring& text) {
    return EscapeForLog(std::string_view(text.str()));
}

// The same, with every byte that is not part of a valid UTF-8 sequence also written as "\xHH":
// a name that is not valid UTF-8 shown where only valid text may go (get_status, the tray
// application) and in the log alike. A valid text comes out as EscapeForLog gives it.
[[nodiscard]] std::string EscapeStrayBytes(std::string_view text);
