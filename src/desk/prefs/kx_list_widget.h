// KXListWidget: the control centre's list of linked servers, one KXEntry row per connection the
// linked-server registry knows, in the settings database's order. Owned by the control centre;
// GUI thread only.
#pragma once

#include "clientdb/system_db_records.h"

#include <QListWidget>

#include <list>

class DPIinfo;
class KXEntry;
class KXManager;

class KXListWidget : public QListWidget {
    Q_OBJECT
public:
    // registry and dpi must outlive the list.
    KXListWidget(KXManager& registry, const DPIinfo& dpi, QWidget* parent = nullptr);

    // Appends the server's row: its row, or -1 when the registry does not know the server.
    int addNewKX(const ConnectionEntry& entry);
    void createKXMembers(const std::list<ConnectionEntry>& entries);
    void clearKXMembers();
    // Rebuilds the rows from the settings database (an unreadable one leaves the rows as they
    // are, logged).
    void reloadKXMembers();
    void reloadKXList() { reloadKXMembers(); }
    // Sets each row's status image and name again from the registry; rows are never added or
    // removed here, and a row the registry cannot answer for keeps what it shows.
    void refreshKXList();
    void selectedKX(QListWidgetItem* item);
    void unselectedKX(QListWidgetItem* item);
    // The connection id of the current row, 0 without one.
    quint64 getCurrentConnId() const;

    KXEntry* entryAt(int row) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The row's name label shows the server's name, elided to the label.
    static void setEntryName(KXEntry& entry, const ustring& server_name);

    KXManager& m_registry;
    const DPIinfo& m_dpi;
};
