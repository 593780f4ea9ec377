// TableText: the column definitions of one shared CREATE TABLE text, to build earlier layouts from.
// A plain value owned by the step that parses it.
// Any thread; it shares nothing.
#pragma once

#include <string>
#include <vector>

struct TableText {
    std::string name;
    // One definition per column, as written ("conn_mode INTEGER DEFAULT 0"), in table order.
    std::vector<std::string> columns;

    // Parses "CREATE TABLE [IF NOT EXISTS] name ( def, def, ... );". False when the text does
    // not have that shape.
    bool parse(const char* create_sql);
    // The name of a definition: its first word.
    static std::string columnName(const std::string& definition);
    // The index of the column named name, or -1.
    int find(const std::string& column) const;
    // "CREATE TABLE IF NOT EXISTS name (\n\tdef,\n...\n);\n" of the given definitions.
    std::string createSql(const std::vector<std::string>& definitions) const;
    std::string createSql() const { return createSql(columns); }
    // The first n definitions.
    std::vector<std::string> prefix(size_t n) const;
};
