// What both systems' halves of output_file share: how a failure and a
// refusal are told, where the temporary file goes and how the head of an
// existing file is read. Only output_file_posix.cpp and
// output_file_win32.cpp include it.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "common/output_file.h"

namespace output_file_parts {

inline output_result failure(int error)
{
    output_result r;
    r.outcome = output_result::step::failed;
    r.reason = std::strerror(error);
    return r;
}

inline output_result refusal(output_kind kind)
{
    output_result r;
    r.outcome = output_result::step::not_a_file;
    r.kind = kind;
    return r;
}

// Where the temporary file goes: the target's folder as the target names it
// ("" for the current one), and the name it is made from. A long name is
// cut, so that the temporary name stays within the system's limit wherever
// the target's name does.
struct temporary_name {
    std::string folder;  // with its trailing separator, or ""
    std::string stem;    // "." + (part of) the target's name + "."
};

inline temporary_name temporary_for(const std::string& target, const char* separators)
{
    const size_t cut = target.find_last_of(separators);
    temporary_name t;
    t.folder = cut == std::string::npos ? "" : target.substr(0, cut + 1);
    const std::string name = cut == std::string::npos ? target : target.substr(cut + 1);
    t.stem = "." + name.substr(0, 64) + ".";
    return t;
}

// The first `limit` bytes of the file at `path`, read by `read_some`; the
// string grows as bytes come, so a large limit costs nothing for a small file.
template <typename Read>
std::string head_of(Read read_some, size_t limit)
{
    std::string head;
    size_t have = 0;
    while (have < limit) {
        const size_t want = std::min<size_t>(limit - have, 64 * 1024);
        head.resize(have + want);
        const long n = read_some(&head[have], want);
        if (n <= 0)
            break;
        have += static_cast<size_t>(n);
    }
    head.resize(have);
    return head;
}

}  // namespace output_file_parts
