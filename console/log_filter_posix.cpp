// The filtered stream on POSIX systems: with glibc, a stream of the
// program's own (fopencookie) whose every write goes through the filter
// to the target; a C library without one writes to the target unfiltered.
#include "console/log_filter.h"

#include "console/log_filter_parts.h"

#include <cstdio>
#include <ctime>

namespace log_filter_parts {

bool local_time(std::time_t when, std::tm& local) { return localtime_r(&when, &local) != nullptr; }

std::time_t utc_seconds(std::tm& utc) { return timegm(&utc); }

}  // namespace log_filter_parts

#if defined(__GLIBC__)

namespace {

struct log_cookie {
    FILE* target;
    log_filter_state state;
};

ssize_t write_filtered(void* cookie, const char* buf, size_t size)
{
    auto* c = static_cast<log_cookie*>(cookie);
    const std::string stamp = c->state.options.timestamps ? log_time_stamp(std::time(nullptr)) : "";
    const std::string out = filter_log_text(c->state, buf, size, stamp);
    if (!out.empty() && std::fwrite(out.data(), 1, out.size(), c->target) != out.size())
        return -1;
    if (std::fflush(c->target) != 0)
        return -1;
    return static_cast<ssize_t>(size);
}

int close_filtered(void* cookie)
{
    delete static_cast<log_cookie*>(cookie);
    return 0;
}

}  // namespace

FILE* open_log_filter(FILE* target, log_filter_options options)
{
    auto* cookie = new log_cookie{target, {options, true}};
    cookie_io_functions_t io{};
    io.write = write_filtered;
    io.close = close_filtered;
    FILE* filtered = fopencookie(cookie, "w", io);
    if (filtered == nullptr) {
        delete cookie;
        return target;
    }
    // Prompts and progress must appear at once, as on the stream itself.
    std::setvbuf(filtered, nullptr, _IONBF, 0);
    return filtered;
}

void settle_log_filter(FILE*) {}  // each write reached the target before it returned

void close_log_filter(FILE* stream) { std::fclose(stream); }

#else

FILE* open_log_filter(FILE* target, log_filter_options) { return target; }

void settle_log_filter(FILE*) {}

void close_log_filter(FILE* stream) { std::fclose(stream); }

#endif
