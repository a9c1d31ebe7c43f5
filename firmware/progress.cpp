#include "firmware/progress.h"

#include <cinttypes>
#include <cmath>
#include <cstring>
#include <ctime>

namespace {

constexpr unsigned progress_bar_max = 59;

void print_progress(FILE* out, const char* lead, const char* end, int64_t start_time, unsigned long acknowledged,
                    unsigned long total)
{
    const int64_t elapsed = static_cast<int64_t>(std::time(nullptr)) - start_time;
    const double fraction =
        total == 0 ? 0.0 : static_cast<double>(acknowledged) / static_cast<double>(total);
    // Whole seconds still to go at the pace so far. Kept within the unsigned
    // 32-bit field, so a clock set back or an absurd figure cannot turn into
    // an undefined conversion.
    uint32_t to_complete = 0;
    if (fraction > 0.0) {
        // The pace so far projects the rest: 20 s elapsed at 0.25 done gives trunc(80) - 20 = 60 s
        // to go.
        const double remaining =
            std::trunc(static_cast<double>(elapsed) / fraction) - static_cast<double>(elapsed);
        if (remaining >= 4294967295.0)
            to_complete = UINT32_MAX;
        else if (remaining > 0.0)
            to_complete = static_cast<uint32_t>(remaining);
    }
    std::fprintf(out, "%s%3" PRId64 "s TTC %3lus %4.1f%% ", lead, elapsed,
                 static_cast<unsigned long>(to_complete), fraction * 100.0);

    // fmin caps the bar at 59 even when acknowledged exceeds total, so the buffer always has room
    // for the terminating NUL.
    unsigned bar_length = static_cast<unsigned>(progress_bar_max * std::fmin(fraction, 1.0));
    char bar[progress_bar_max + 1];
    std::memset(bar, '=', bar_length);
    bar[bar_length] = '\0';
    std::fputs(bar, out);
    std::fputs(end, out);
}

}  // namespace

void firmware_progress(FILE* out, int64_t start_time, unsigned long acknowledged, unsigned long total)
{
    print_progress(out, "\r", "", start_time, acknowledged, total);
}

void firmware_progress_line(FILE* out, int64_t start_time, unsigned long acknowledged, unsigned long total)
{
    print_progress(out, "", "\n", start_time, acknowledged, total);
}

unsigned progress_tenth(unsigned long acknowledged, unsigned long total)
{
    if (total == 0 || acknowledged >= total)
        return total == 0 ? 0 : 10;
    // Widened before multiplying by 10 so large counts cannot wrap; 37 of 100 gives tenth 3.
    return static_cast<unsigned>(static_cast<unsigned long long>(acknowledged) * 10 / total);
}
