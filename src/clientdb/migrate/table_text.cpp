// Splits a creation statement at the commas that are not inside parentheses or quotes (a
// default such as strftime('%s','now') holds both).
#include "clientdb/migrate/table_text.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// The cast is needed because isspace has undefined behaviour for negative values, which bytes
// above 127 become where char is signed.
std::string trim(const std::string& s) {
    size_t b = 0;
    size_t e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) {
        ++b;
    }
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) {
        --e;
    }
    return s.substr(b, e - b);
}

} // namespace

// Both fields are cleared first, but a false result can still leave them partly filled, so the
// caller must check it before using them.
bool TableText::parse(const char* create_sql) {
    name.clear();
    columns.clear();
    const std::string sql = create_sql != nullptr ? create_sql : "";
    // The first "(" and the last ")" bound the column list, so parentheses inside a default and
    // the ";" after the list do no harm.
    const size_t open = sql.find('(');
    const size_t close = sql.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close <= open) {
        return false;
    }
    std::string head = trim(sql.substr(0, open));
    // The last word of the head is the name, so "CREATE TABLE IF NOT EXISTS t" and "CREATE TABLE
    // t" both give "t".
    const size_t space = head.find_last_of(" \t\n");
    if (space == std::string::npos) {
        return false;
    }
    name = head.substr(space + 1);
    int depth = 0;
    char quote = 0;
    std::string current;
    for (size_t i = open + 1; i < close; ++i) {
        const char c = sql[i];
        // A doubled quote closes the literal and reopens it at once, so the comma in 'it''s, ok'
        // stays hidden.
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            }
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        } else if (c == ',' && depth == 0) {
            columns.push_back(trim(current));
            current.clear();
            continue;
        }
        current += c;
    }
    if (!trim(current).empty()) {
        columns.push_back(trim(current));
    }
    return !name.empty() && !columns.empty() && depth == 0 && quote == 0;
}

// A one-word definition has no blank to find, and substr with npos then returns it whole.
std::string TableText::columnName(const std::string& definition) {
    const size_t end = definition.find_first_of(" \t\n");
    return definition.substr(0, end);
}

int TableText::find(const std::string& column) const {
    for (size_t i = 0; i < columns.size(); ++i) {
        if (columnName(columns[i]) == column) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::string TableText::createSql(const std::vector<std::string>& definitions) const {
    std::string sql = "CREATE TABLE IF NOT EXISTS " + name + " (\n";
    for (size_t i = 0; i < definitions.size(); ++i) {
        sql += "\t" + definitions[i] + (i + 1 < definitions.size() ? ",\n" : "\n");
    }
    sql += ");\n";
    return sql;
}

// An n above the number of columns is cut down to it, so the iterator never passes the end.
std::vector<std::string> TableText::prefix(size_t n) const {
    return std::vector<std::string>(
        columns.begin(), columns.begin() + static_cast<long>(std::min(n, columns.size())));
}
