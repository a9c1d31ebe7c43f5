// The one JSON string writer: text as a JSON string, its quotes included,
// for the ledger's lines and the GeoJSON file alike. Every line written
// stays printable ASCII whatever the text holds.
#pragma once

#include <cstddef>
#include <string>

// What a string does with a byte outside printable ASCII (a control
// character, DEL, or any byte above).
enum class json_other_bytes {
    escaped,  // \u00XX a byte: a reader gets the bytes back as they were
    replaced, // '?': names from the records, shown in map tools as the SVG's legend shows them
};

// `text` as a JSON string: quotes and backslashes escaped, every other
// printable ASCII character as itself.
void put_json_string(std::string& out, const std::string& text, json_other_bytes other);
std::string json_string(const std::string& text, json_other_bytes other);

// The code a \u escape names: the four hexadecimal digits (either case)
// at `at` in `text`, `at` then past them. False when four digits are not
// there.
bool read_json_escape_code(const std::string& text, size_t& at, unsigned& code);
