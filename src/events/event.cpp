/*
 * Gives events their one-line log form and exchanges two events field by field.
 */
#include "events/event.h"

#include <sstream>
#include <utility>

const char* Event::typeName(Type type) {
    switch (type) {
    case EV_EMPTY:
        return "EV_EMPTY";
    case EV_CREATE:
        return "EV_ADD";
    case EV_REMOVE:
        return "EV_REMOVE";
    case EV_MODIFY:
        return "EV_MODIFY";
    case EV_RENAME:
        return "EV_RENAME";
    }
    // The switch has no default label, so a number cast to Type that matches no enumerator ends up
    // here.
    return "EV_UNKNOWN";
}

ustring Event::toString() const {
    std::ostringstream out;
    // The rename form leaves out the sync id, the side and the flags.
    if (m_type == EV_RENAME) {
        out << "Event<" << typeName(m_type) << ">: from '" << m_path.str() << "', to '"
            << m_opt.str() << "'";
    } else {
        out << "Event<" << typeName(m_type) << ">: [" << m_sync_id << "] " << m_path.str() << " ("
            << (isServerEvent() ? "server" : "local") << (isDir() ? ",dir" : ",file")
            << (isExpand() ? ",expand" : "") << (isMadeHere() ? ",made here" : "") << ")";
    }
    // Tests only the F_DIR bit, so a rename or an empty event without it gets this suffix too,
    // with size 0 and no hash unless they were set.
    if (isFile()) {
        out << " size = " << m_data_size << ", hash = " << m_data_hash.str();
    }
    return ustring(out.str());
}

// A field added to Event must be swapped here too, or each event would keep its own old value of
// it beside the other's data.
void Event::swap(Event& other) noexcept {
    std::swap(m_type, other.m_type);
    std::swap(m_mode, other.m_mode);
    std::swap(m_sync_id, other.m_sync_id);
    std::swap(m_max_id, other.m_max_id);
    std::swap(m_data_size, other.m_data_size);
    std::swap(m_time, other.m_time);
    m_data_hash.swap(other.m_data_hash);
    m_path.swap(other.m_path);
    m_opt.swap(other.m_opt);
    m_mac_attr_hash.swap(other.m_mac_attr_hash);
    std::swap(m_mac_attr_size, other.m_mac_attr_size);
    std::swap(m_sess_id, other.m_sess_id);
    std::swap(m_exec_bit, other.m_exec_bit);
}
