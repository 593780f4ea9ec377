/*
 * Each helper hands its result back through a reference argument; the int results are a constant
 * 0, so failure shows only in the text.
 */
#include "core/sys_utils.h"

#include <unistd.h>

int GetSysHostName(std::string& host) {
    char buf[512] = {};
    // The last byte stays zero, so even a cut-off name is terminated.
    if (gethostname(buf, sizeof(buf) - 1) != 0) {
        buf[0] = '\0';
    }
    host = buf;
    return 0;
}

void ParseUsrName(std::string& user, std::string& domain) {
    // A slash wins over any backslash: "a/b\c" gives domain "a" and user "b\c".
    size_t sep = user.rfind('/');
    if (sep == std::string::npos) {
        sep = user.rfind('\\');
    }
    if (sep == std::string::npos) {
        domain.clear();
        return;
    }
    domain = user.substr(0, sep);
    user = user.substr(sep + 1);
}

int UTF8ToNativeStr(const std::string& in, ustring& out) {
    out = in;
    return 0;
}

int NativeStrToUTF8(const ustring& in, std::string& out) {
    out = in.str();
    return 0;
}

int CodePageToNativeStr(const std::string& in, ustring& out) {
    out = in;
    return 0;
}

int NativeStrToCodePage(const ustring& in, std::string& out) {
    out = in.str();
    return 0;
}
