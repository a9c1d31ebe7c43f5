// The rewriting progress line of the upload.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "firmware/progress.h"
#include "tests/support/captured.h"

namespace {

// The line printed `elapsed` seconds after the start; repeated when the
// clock ticked while it was printed, so the figure is known exactly.
std::string progress_after(int64_t elapsed, unsigned long acknowledged, unsigned long total)
{
    for (;;) {
        const int64_t now = static_cast<int64_t>(std::time(nullptr));
        captured out;
        firmware_progress(out.file(), now - elapsed, acknowledged, total);
        const std::string line = out.text();
        if (static_cast<int64_t>(std::time(nullptr)) == now)
            return line;
    }
}

TEST(firmware_progress, shows_elapsed_time_to_complete_percentage_and_bar)
{
    EXPECT_EQ(progress_after(5, 10, 130), "\r  5s TTC  60s  7.7% ====");
    EXPECT_EQ(progress_after(42, 130, 130), "\r 42s TTC   0s 100.0% " + std::string(59, '='));
    EXPECT_EQ(progress_after(1234, 1, 2), "\r1234s TTC 1234s 50.0% " + std::string(29, '='));
    EXPECT_EQ(progress_after(0, 0, 0), "\r  0s TTC   0s  0.0% ");
}

}  // namespace
