// The settings cache. Readers take m_lock only for a copy. Writers take m_write_lock, so that the
// cache and the database change in the same order, then m_lock for the copy in; the database
// write and the system-proxy lookup run with m_lock released, so that no reader (the tray
// notifier's once-a-second read included) waits on a script or on SQLite.
#include "desk/app/system_settings.h"

#include "clientdb/system_db.h"
#include "core/logger.h"
#include "desk/app/system_proxy.h"

#include <QMutexLocker>

namespace {

constexpr const char* kTag = "ui_mgr_debug";

// The system proxy counts only while the proxy itself is on: use_sys_proxy without use_proxy runs
// no lookup.
bool wantsSystemProxy(const ProxyInfo& p) {
    return p.use_proxy && p.use_sys_proxy;
}

} // namespace

// Where both are needed, m_write_lock is taken first; the reverse order could deadlock against a
// running writer.
QMutex SystemSettings::m_lock;
QMutex SystemSettings::m_write_lock;
GeneralOptions SystemSettings::m_general_options;
ProxyInfo SystemSettings::m_proxy_info;
SystemSettings::SystemProxyLookup SystemSettings::m_lookup;

// Hands the function out by value, so the caller runs it after m_lock is released and a slow
// script blocks no reader.
SystemSettings::SystemProxyLookup SystemSettings::lookup() {
    QMutexLocker guard(&m_lock);
    if (m_lookup) {
        return m_lookup;
    }
    return [](ProxyInfo& p) { return GetSysProxyInfo(p); };
}

void SystemSettings::setSystemProxyLookup(SystemProxyLookup lookup) {
    QMutexLocker guard(&m_lock);
    m_lookup = std::move(lookup);
}

void SystemSettings::initialize() {
    // Held to the end, so no other writer can change the cache between the copy out and the copy
    // in.
    QMutexLocker writer(&m_write_lock);
    GeneralOptions options;
    ProxyInfo proxy;
    {
        QMutexLocker guard(&m_lock);
        options = m_general_options;
        proxy = m_proxy_info;
    }
    // Read into copies: a failed read leaves the values the cache held.
    GeneralOptions read_options = options;
    if (SystemDB::getGeneralOptions(read_options) == 0) {
        options = read_options;
    } else {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] system-setting(%d): general options not read, cache kept\n");
    }
    ProxyInfo read_proxy = proxy;
    if (SystemDB::getUserProxyInfo(read_proxy) == 0) {
        proxy = read_proxy;
    } else {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] system-setting(%d): proxy not read, cache kept\n");
    }
    // Both values go in under one lock, so a reader does not find new options beside an old proxy.
    QMutexLocker guard(&m_lock);
    m_general_options = options;
    m_proxy_info = proxy;
}

void SystemSettings::initializeWizardMode() {
    {
        // This scope must end before setProxySetting, which takes m_write_lock again: the mutex is
        // not recursive and the thread would wait for itself.
        QMutexLocker writer(&m_write_lock);
        GeneralOptions options;
        if (SystemDB::getGeneralOptions(options) == 0) {
            QMutexLocker guard(&m_lock);
            m_general_options = options;
        } else {
            ORV_LOG(Logger::L_ERR, kTag,
                    "[ERROR] system-setting(%d): general options not read, cache kept\n");
        }
    }
    // Puts the default proxy in the cache and also writes it over the one stored in the database.
    setProxySetting(ProxyInfo());
}

// The cache changes first and is not rolled back: after -1 the running process uses the new
// options although they were not stored.
int SystemSettings::setGeneralOption(const GeneralOptions& options) {
    QMutexLocker writer(&m_write_lock);
    {
        QMutexLocker guard(&m_lock);
        m_general_options = options;
    }
    if (SystemDB::setGeneralOptions(options) < 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] system-setting(%d): general options not stored\n");
        return -1;
    }
    return 0;
}

int SystemSettings::followMovedFolder(const ustring& from, const ustring& to) {
    // Makes paths comparable by cutting trailing slashes: "/a/b//" becomes "/a/b", while "/" stays
    // as it is.
    const auto bare = [](std::string path) {
        while (path.size() > 1 && path.back() == '/') {
            path.pop_back();
        }
        return path;
    };
    QMutexLocker writer(&m_write_lock);
    GeneralOptions options;
    {
        QMutexLocker guard(&m_lock);
        options = m_general_options;
    }
    // Reads the stored options first, so that the write below changes open_folder and keeps the
    // other stored values.
    if (SystemDB::getGeneralOptions(options) != 0) {
        ORV_LOG(Logger::L_ERR, kTag,
                "[ERROR] system-setting(%d): general options not read; the folder to open is "
                "left as it was\n");
        return -1;
    }
    // Compares whole paths: when /a/b moves, an open_folder of /a/b/c is not followed. No match is
    // a success with nothing written.
    if (options.open_folder.empty() || bare(options.open_folder.str()) != bare(from.str())) {
        return 0;
    }
    options.open_folder = ustring(bare(to.str()));
    {
        // Done here and not through setGeneralOption, which would lock m_write_lock a second time.
        QMutexLocker guard(&m_lock);
        m_general_options = options;
    }
    if (SystemDB::setGeneralOptions(options) < 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] system-setting(%d): the folder to open not stored\n");
        return -1;
    }
    return 0;
}

GeneralOptions SystemSettings::getGeneralOption() {
    QMutexLocker guard(&m_lock);
    return m_general_options;
}

ProxyInfo SystemSettings::refreshAndStore(const ProxyInfo& wanted) {
    ProxyInfo found;
    bool have_found = false;
    if (wantsSystemProxy(wanted)) {
        // Runs with neither lock held, since the default script may take up to 30 seconds. The
        // answer goes into found, so a failed lookup leaves the cached address alone.
        const SystemProxyLookup run = lookup();
        if (run(found) == 0) {
            have_found = true;
        } else {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] system-setting(%d): No proxy setting found\n");
        }
    }
    QMutexLocker writer(&m_write_lock);
    ProxyInfo stored;
    {
        QMutexLocker guard(&m_lock);
        // Another writer may have changed the switches while the script ran: its choice stands.
        if (have_found && wantsSystemProxy(m_proxy_info)) {
            m_proxy_info.proxy_ip = found.proxy_ip;
            m_proxy_info.proxy_port = found.proxy_port;
        }
        // What is stored and returned is the cache as it is now, not wanted, so a change made
        // during the lookup is kept.
        stored = m_proxy_info;
    }
    if (SystemDB::setUserProxyInfo(stored) != 0) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] system-setting(%d): proxy not stored\n");
    }
    return stored;
}

// The new value must be in the cache before refreshAndStore, which writes the cache to the
// database. Both locks are released in between because that call takes them itself.
void SystemSettings::setProxySetting(const ProxyInfo& proxy) {
    {
        QMutexLocker writer(&m_write_lock);
        QMutexLocker guard(&m_lock);
        m_proxy_info = proxy;
    }
    (void)refreshAndStore(proxy);
}

ProxyInfo SystemSettings::getProxySetting() {
    ProxyInfo current;
    {
        QMutexLocker guard(&m_lock);
        current = m_proxy_info;
    }
    if (!wantsSystemProxy(current)) {
        return current;
    }
    // With the system proxy on, each call repeats the lookup and writes the database, so it can
    // block for as long as the script runs.
    return refreshAndStore(current);
}

// Resets what is held in memory and leaves the database untouched.
void SystemSettings::resetForTesting() {
    QMutexLocker writer(&m_write_lock);
    QMutexLocker guard(&m_lock);
    m_general_options = GeneralOptions();
    m_proxy_info = ProxyInfo();
    m_lookup = nullptr;
}
