// Helpers for the one-line answers of the outside programs: the first line without its line
// end, and a decimal port from 1 to 65535.
// Free functions without state; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The text before the first line end ("\n", with a "\r" before it also removed); the whole text
// when it has none.
std::string FirstLine(const std::string& output);

// A port written as 1 to 5 decimal digits with a value from 1 to 65535; nothing otherwise.
std::optional<uint16_t> ParsePort(const std::string& text);
