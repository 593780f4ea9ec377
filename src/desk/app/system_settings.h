// SystemSettings: the process-wide cache of the user's general options and of the user's own
// proxy, loaded from and written through to the settings database.
// Static members only; the cache lives for the whole process, the database is SystemDB's.
// Thread-safe: m_lock guards both values and is held only to copy them in or out; m_write_lock
// serialises the writers (cache update plus database write, in that order) and is taken before
// m_lock. Neither is held across the system-proxy lookup, which may take up to its limit.
#pragma once

#include "clientdb/system_db_records.h"
#include "wire/connection_info.h"

#include <QMutex>

#include <functional>

class SystemSettings {
public:
    // Fills the proxy's address and port from the desktop's proxy: 0, or -1 when there is none.
    using SystemProxyLookup = std::function<int(ProxyInfo&)>;

    // Loads both values from the database and swaps them in together; a value that cannot be
    // read keeps what the cache held.
    static void initialize();
    // Loads the general options and resets the user's proxy to the defaults (also stored).
    static void initializeWizardMode();

    // Caches the options and stores them: 0, or -1 when the write failed (the cache keeps them).
    [[nodiscard]] static int setGeneralOption(const GeneralOptions& options);
    static GeneralOptions getGeneralOption();
    // A share's local folder moved from one folder to another (chosen anew): the folder to open
    // follows it when it named the old one (read from the database; trailing slashes aside), so
    // that no later start opens a folder that is no longer synced. 0, also when it names another
    // folder; -1 when the options could not be read or stored.
    [[nodiscard]] static int followMovedFolder(const ustring& from, const ustring& to);

    // Caches the proxy, completed from the system proxy when both use_proxy and use_sys_proxy
    // are on (a failed lookup keeps the cached address), and stores it.
    static void setProxySetting(const ProxyInfo& proxy);
    // A copy of the cached proxy, refreshed from the system proxy first (and stored) when both
    // switches are on.
    static ProxyInfo getProxySetting();

    // The lookup the two proxy accessors use (GetSysProxyInfo with the installed script unless
    // set); an empty function puts the default back.
    static void setSystemProxyLookup(SystemProxyLookup lookup);
    // Tests: both values back to their defaults.
    static void resetForTesting();

private:
    // Runs the lookup (outside every lock) when the switches ask for it, then puts its address
    // into the cache when they still do, and stores the cache. The copy stored.
    static ProxyInfo refreshAndStore(const ProxyInfo& wanted);
    static SystemProxyLookup lookup();

    static QMutex m_lock;       // guards m_general_options, m_proxy_info, m_lookup
    static QMutex m_write_lock; // serialises cache-and-database writers; before m_lock
    static GeneralOptions m_general_options;
    static ProxyInfo m_proxy_info;
    static SystemProxyLookup m_lookup;
};
