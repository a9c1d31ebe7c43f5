// The calendar calls the log filter's time stamps need, which differ in
// name between the systems; each is defined in log_filter_posix.cpp or
// log_filter_win32.cpp. Only the log filter's files include this.
#pragma once

#include <ctime>

namespace log_filter_parts {

// `when` in local time; false when the system cannot tell it.
bool local_time(std::time_t when, std::tm& local);
// The seconds of `utc`, a broken-down time read as UTC.
std::time_t utc_seconds(std::tm& utc);

}  // namespace log_filter_parts
