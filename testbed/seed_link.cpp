// seed_link: makes a fresh settings database for a home folder, as the set-up wizard leaves it
// after linking one server: a linked connection to the storage-server stand-in (its serial as
// the server's identifier, a log-in session it knows, TLS without a certificate check), one
// enabled session of a share on a local folder, the computer name and the folder that a second
// start opens.
//
//   seed_link --home H --port P --serial S --session TOKEN --user U --view-id N --share NAME
//             --folder F [--open-folder F2] [--computer NAME]
//
// The computer name (which conflict copies carry) is the one the wizard offers: this machine's
// host name, cut to the 32 characters its field takes, unless --computer gives another.
//
// The data folder (H/.Orvanta/Orvanta-data, 0700) with its db and session folders, and F, are made when missing; an existing
// sys.sqlite is refused (exit 1), so a real one is never changed. Prints the database's path.
#include "clientdb/system_db.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

int usage(const char* why) {
    std::fprintf(stderr,
                 "seed_link: %s\nusage: seed_link --home H --port P --serial S --session TOKEN "
                 "--user U --view-id N --share NAME --folder F [--open-folder F2] "
                 "[--computer NAME]\n",
                 why);
    return 2;
}

// mkdir -p with mode 0700 for each level made here.
bool makeFolders(const std::string& path) {
    for (size_t at = 1; at != std::string::npos;) {
        at = path.find('/', at + 1);
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            std::fprintf(stderr, "seed_link: mkdir %s: %s\n", part.c_str(), std::strerror(errno));
            return false;
        }
    }
    return true;
}

// What the wizard's computer-name field holds at first: the host name, as long as the field
// allows (host names are ASCII, so characters and bytes agree).
bool wizardComputerName(std::string& name) {
    char host[HOST_NAME_MAX + 1] = {};
    if (::gethostname(host, sizeof(host) - 1) != 0) {
        std::fprintf(stderr, "seed_link: gethostname: %s\n", std::strerror(errno));
        return false;
    }
    constexpr size_t kComputerNameMax = 32;
    name = std::string(host).substr(0, kComputerNameMax);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> opt;
    for (int i = 1; i < argc; i += 2) {
        const std::string key = argv[i];
        if (key.rfind("--", 0) != 0 || i + 1 >= argc) {
            return usage(("bad argument " + key).c_str());
        }
        opt[key.substr(2)] = argv[i + 1];
    }
    for (const char* need : {"home", "port", "serial", "session", "user", "view-id", "share",
                             "folder"}) {
        if (opt[need].empty()) {
            return usage((std::string("--") + need + " is missing").c_str());
        }
    }
    const int port = std::atoi(opt["port"].c_str());
    const long long view = std::atoll(opt["view-id"].c_str());
    if (port <= 0 || port > 65535 || view <= 0) {
        return usage("--port and --view-id take numbers above 0");
    }
    std::string computer = opt["computer"];
    if (computer.empty() && !wizardComputerName(computer)) {
        return 1;
    }
    const std::string data = opt["home"] + "/.Orvanta/Orvanta-data";
    const std::string db = data + "/db/sys.sqlite";
    struct stat st {};
    if (::lstat(db.c_str(), &st) == 0) {
        std::fprintf(stderr, "seed_link: %s exists; it is left as it is\n", db.c_str());
        return 1;
    }
    // The session folder holds each session's databases; the migration expects it beside a
    // settings database.
    if (!makeFolders(data + "/db") || !makeFolders(data + "/session") ||
        !makeFolders(opt["folder"])) {
        return 1;
    }
    if (SystemDB::initialize(ustring(db)) != 0) {
        std::fprintf(stderr, "seed_link: cannot make %s\n", db.c_str());
        return 1;
    }

    ConnectionEntry entry;
    ConnectionInfo& c = entry.connection_info;
    c.c_mode = CM_IP;
    c.server_name = "127.0.0.1:" + std::to_string(port);
    c.server_ip = "127.0.0.1";
    c.server_port = port;
    c.reachlet_mode = "DirectConnect";
    c.kx_id = opt["serial"];
    c.session = opt["session"];
    c.username = opt["user"];
    c.computer_name = computer;
    c.use_ssl = true;
    c.ssl_allow_untrust = true; // the stand-in's certificate is self-signed
    c.linked = 1;
    SessionInfo s;
    s.share_name = opt["share"];
    s.view_id = static_cast<uint64_t>(view);
    s.sync_folder = opt["folder"];
    s.setEnabled();
    s.setUsed();
    GeneralOptions options;
    options.open_folder = opt["open-folder"].empty() ? opt["folder"] : opt["open-folder"];

    int rc = SystemDB::setConnectionEntry(c, entry.proxy_info, entry.tunnel_info);
    if (rc == 0) {
        rc = SystemDB::setLinkByConnection(c.conn_id, 1);
    }
    if (rc == 0) {
        // As the wizard does: the settings' own record of the name, and every link's.
        rc = SystemDB::setComputername(c.computer_name);
    }
    if (rc == 0) {
        s.conn_id = c.conn_id;
        rc = SystemDB::addNewSessionInfo(s);
    }
    if (rc == 0) {
        rc = SystemDB::setGeneralOptions(options);
    }
    SystemDB::destroy();
    if (rc != 0) {
        std::fprintf(stderr, "seed_link: cannot write the records to %s\n", db.c_str());
        return 1;
    }
    std::printf("%s\n", db.c_str());
    return 0;
}
