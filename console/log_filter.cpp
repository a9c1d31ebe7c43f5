// The filter itself and its time stamps, the same on every system; the
// stream that runs output through it is in log_filter_posix.cpp or
// log_filter_win32.cpp.
#include "console/log_filter.h"

#include "console/log_filter_parts.h"

#include <cstdint>

std::string filter_log_text(log_filter_state& state, const char* text, size_t size, const std::string& stamp)
{
    std::string out;
    out.reserve(size + 32);
    for (size_t i = 0; i < size; i++) {
        const char c = text[i];
        if (c == '\a' && state.options.drop_bells)
            continue;
        if (state.at_line_start && state.options.timestamps) {
            out += stamp;
            out += ' ';
        }
        out += c;
        state.at_line_start = c == '\n';
    }
    return out;
}

namespace {

// How far local time is ahead of UTC at `when`, in seconds: the local
// broken-down time read back as if it were UTC. strftime's %z cannot be
// used: the Windows C runtime writes the zone's name there.
long utc_offset(const std::tm& local, std::time_t when)
{
    std::tm copy = local;
    const std::time_t as_utc = log_filter_parts::utc_seconds(copy);
    return static_cast<long>(as_utc - when);
}

}  // namespace

std::string log_time_stamp(std::time_t when)
{
    std::tm local{};
    if (!log_filter_parts::local_time(when, local))
        return "";
    char text[40];
    if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local) == 0)
        return "";
    const long offset = utc_offset(local, when);
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    char zone[32];
    std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return std::string(text) + zone;
}
