// The system calls under a station's ledger file, one file per system
// (ledger_file_posix.cpp, ledger_file_win32.cpp, chosen in CMake): the
// line appended whole under an exclusive lock, and the file read through
// without following a link. Only ledger.cpp includes this; what a
// line holds and how it is read back is its business.
#pragma once

#include <cstddef>
#include <ctime>
#include <functional>
#include <string>

namespace ledger_file {

// Between the state folder and a file's name.
extern const char separator;

// Appends `line` (with its line end) to the file at `path`, creating it
// with mode 0600, as ledger.h's append_entry describes: one write
// under an exclusive lock, a link or another user's file refused, a line
// an earlier run left cut short ended first, a write that fails part way
// taken back. "" when written, else the reason.
std::string append_line(const std::string& path, const std::string& line);

// Hands the bytes of the file at `path` to `feed` as they are read, never
// through a link; `exists` false when there is no file. "" or the reason.
std::string read_file(const std::string& path, const std::function<void(const char*, std::size_t)>& feed,
                      bool& exists);

// `now` in UTC.
std::tm utc_time(std::time_t now);

}  // namespace ledger_file
