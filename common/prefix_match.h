// Matching a typed word against a table of names, as the console's commands
// and the compilers' keywords are matched: a word selects the row whose name
// it begins, case ignored, so any abbreviation that no other row shares will
// do. Nothing prints here; each caller words its own complaint.
#pragma once

#include <cstddef>
#include <cstring>

#include "common/text.h"

enum class match_outcome { unique, none, ambiguous };

template <typename Row>
struct prefix_match {
    match_outcome outcome;
    const Row* row;  // the row when the outcome is unique, else nullptr
};

// True when the first `length` characters of `word` begin `name`, case
// ignored. A word longer than the name never begins it.
inline bool begins_name(const char* word, size_t length, const char* name)
{
    return length <= std::strlen(name) && equal_ignore_case(word, name, length);
}

// The row of `table` whose `name` the word begins. A word that begins two
// rows is ambiguous even when it spells one of them in full, and even when
// both rows are aliases of one meaning.
template <typename Row, size_t N>
prefix_match<Row> match_prefix(const char* word, const Row (&table)[N], const char* const Row::*name)
{
    const size_t length = std::strlen(word);
    prefix_match<Row> found{match_outcome::none, nullptr};
    for (const Row& row : table) {
        if (!begins_name(word, length, row.*name))
            continue;
        if (found.row != nullptr)
            return {match_outcome::ambiguous, nullptr};
        found = {match_outcome::unique, &row};
    }
    return found;
}

// The same for tables whose rows keep their name in `word`.
template <typename Row, size_t N>
prefix_match<Row> match_prefix(const char* word, const Row (&table)[N])
{
    return match_prefix(word, table, &Row::word);
}
