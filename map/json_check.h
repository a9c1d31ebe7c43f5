// Whether an existing file is a GeoJSON map that `map NAME.geojson` may
// replace. A file is the operator's work unless it is shown otherwise: a
// search for a word would take {"type": "Feature", "x": "FeatureCollection"}
// or a broken file for a map, so the whole file is read as JSON, strictly.
#pragma once

#include <cstddef>
#include <string>

// The most of an existing file the check reads: a map of a full rules table
// is a few hundred kilobytes. A longer file is not replaced.
constexpr size_t geojson_check_bytes = 16u << 20;

// True when `text` is exactly one JSON text (RFC 8259: UTF-8, an optional
// byte order mark, no trailing commas, comments or bare words) whose value
// is an object with a single top-level "type" member, the string
// "FeatureCollection" (escapes decoded); or when `text` is empty or holds
// only blanks. Nesting is followed without recursion, so no depth of
// brackets exhausts the stack.
bool geojson_replaceable(const std::string& text);
