#include "console/log_filter.h"

#include "console/log_filter_parts.h"

#include <cstdint>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <io.h>
#include <process.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace log_filter_parts {

bool local_time(std::time_t when, std::tm& local) { return localtime_s(&local, &when) == 0; }

std::time_t utc_seconds(std::tm& utc) { return _mkgmtime(&utc); }

}  // namespace log_filter_parts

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
