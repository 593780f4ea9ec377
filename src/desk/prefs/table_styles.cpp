#include "desk/prefs/table_styles.h"

const char* const kListHeaderStyle =
    "QHeaderView::section { color: #0086E5; background-color: white; "
    "border: 1px solid #E1EBF5; border-left: none; padding-left: 8px; height: 28px; "
    "font-size: 12px; }\n"
    "QHeaderView::section:last { border-right: none; }\n"
    "QHeaderView::section:hover { color: #0095FF; }\n"
    "QHeaderView::section:pressed { color: #0077CC; }\n"
    "QHeaderView::section:disabled { color: #9DCFF2; }";
const char* const kListTableStyle =
    "QTableWidget { background-color: white; color: #505A64; padding: 0px; margin: 0px; "
    "border: none; border-top: 1px solid #D7E1EB; border-bottom: 1px solid #D7E1EB; "
    "font-size: 12px; }";
