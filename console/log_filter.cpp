#include "console/log_filter.h"

#include <cstring>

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

std::string log_time_stamp(std::time_t when)
{
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &when);
#else
    localtime_r(&when, &local);
#endif
    char text[40];
    // %z gives "+0100"; ISO 8601's extended form has the colon.
    if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local) == 0)
        return "";
    std::string stamp = text;
    if (stamp.size() >= 5 && (stamp[stamp.size() - 5] == '+' || stamp[stamp.size() - 5] == '-'))
        stamp.insert(stamp.size() - 2, ":");
    return stamp;
}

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

#else

FILE* open_log_filter(FILE* target, log_filter_options) { return target; }

#endif
