#include "console/log_filter.h"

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
#ifdef _WIN32
    const std::time_t as_utc = _mkgmtime(&copy);
#else
    const std::time_t as_utc = timegm(&copy);
#endif
    return static_cast<long>(as_utc - when);
}

}  // namespace

std::string log_time_stamp(std::time_t when)
{
    std::tm local{};
#ifdef _WIN32
    if (localtime_s(&local, &when) != 0)
        return "";
#else
    if (localtime_r(&when, &local) == nullptr)
        return "";
#endif
    char text[40];
    if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local) == 0)
        return "";
    const long offset = utc_offset(local, when);
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    char zone[32];
    std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return std::string(text) + zone;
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

void settle_log_filter(FILE*) {}  // each write reached the target before it returned

void close_log_filter(FILE* stream) { std::fclose(stream); }

#elif defined(_WIN32)

#include <fcntl.h>
#include <io.h>
#include <process.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// The Windows C runtime has no streams of the program's own making. The
// filtered stream is the writing end of a pipe instead, and a thread reads
// the other end, filters what comes and writes it to the target. A write
// returns once its bytes are in the pipe, before they reach the target:
// settle_log_filter is the point where the console waits for them.

namespace {

struct pipe_filter {
    FILE* stream = nullptr;  // what the console writes to; nullptr: no filter open
    FILE* target = nullptr;
    int read_end = -1;       // the pipe the thread copies from
    HANDLE thread = nullptr;
    log_filter_state state;  // the thread's while it runs
};

// The program has one output, hence one filter at most.
pipe_filter active;

unsigned __stdcall copy_filtered(void* arg)
{
    auto* f = static_cast<pipe_filter*>(arg);
    char buffer[4096];
    // Until every writing end is closed. A target that fails stays failed
    // (ferror, seen at the end of the run); the pipe is still drained, so
    // the console never waits on a full pipe.
    for (int got; (got = _read(f->read_end, buffer, sizeof buffer)) > 0;) {
        const std::string stamp = f->state.options.timestamps ? log_time_stamp(std::time(nullptr)) : "";
        const std::string out = filter_log_text(f->state, buffer, static_cast<size_t>(got), stamp);
        if (!out.empty() && std::fwrite(out.data(), 1, out.size(), f->target) == out.size())
            std::fflush(f->target);
    }
    return 0;
}

// A new pipe: its ends in `ends` (read, write), or false.
bool make_pipe(int ends[2]) { return _pipe(ends, 4096, _O_BINARY | _O_NOINHERIT) == 0; }

// Starts the thread that copies from `read_end`, which it then owns.
bool start_copying(pipe_filter& f, int read_end)
{
    f.read_end = read_end;
    const uintptr_t thread = _beginthreadex(nullptr, 0, copy_filtered, &f, 0, nullptr);
    if (thread == 0) {
        _close(read_end);
        f.read_end = -1;
        return false;
    }
    f.thread = reinterpret_cast<HANDLE>(thread);
    return true;
}

// Waits for the thread once the pipe's writing end is closed: it copies
// what is left in the pipe and ends.
void finish_copying(pipe_filter& f)
{
    if (f.thread == nullptr)
        return;  // none started
    WaitForSingleObject(f.thread, INFINITE);
    CloseHandle(f.thread);
    _close(f.read_end);
    f.thread = nullptr;
    f.read_end = -1;
}

}  // namespace

FILE* open_log_filter(FILE* target, log_filter_options options)
{
    int ends[2];
    if (active.stream != nullptr || !make_pipe(ends))
        return target;
    active.target = target;
    active.state = {options, true};
    if (!start_copying(active, ends[0])) {
        _close(ends[1]);
        return target;
    }
    FILE* stream = _fdopen(ends[1], "wb");
    if (stream == nullptr) {
        _close(ends[1]);
        finish_copying(active);
        return target;
    }
    // Prompts and progress must reach the pipe at once, as on the target.
    std::setvbuf(stream, nullptr, _IONBF, 0);
    active.stream = stream;
    return stream;
}

// The stream's descriptor is moved to a fresh pipe, which closes the old
// one's writing end; the thread copies what is left in the old pipe and
// ends, and a new thread takes over the new pipe where the old left off.
void settle_log_filter(FILE* stream)
{
    if (stream == nullptr || stream != active.stream)
        return;
    int ends[2];
    if (!make_pipe(ends))
        return;  // not settled, but nothing lost: the output goes on as it went
    if (_dup2(ends[1], _fileno(stream)) != 0) {
        _close(ends[0]);
        _close(ends[1]);
        return;
    }
    _close(ends[1]);
    finish_copying(active);
    if (!start_copying(active, ends[0]))
        // Nobody would read the new pipe: the stream writes to the target
        // itself from here on, unfiltered rather than stuck.
        _dup2(_fileno(active.target), _fileno(stream));
}

void close_log_filter(FILE* stream)
{
    const bool filtered = stream != nullptr && stream == active.stream;
    std::fclose(stream);  // the pipe's last writing end: the thread finishes
    if (!filtered)
        return;
    finish_copying(active);
    active = {};
}

#else

FILE* open_log_filter(FILE* target, log_filter_options) { return target; }

void settle_log_filter(FILE*) {}

void close_log_filter(FILE* stream) { std::fclose(stream); }

#endif
