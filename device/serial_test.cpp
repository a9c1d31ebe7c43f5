// serial_test: the monitor's echo test, one byte in flight at a time.
#include <cassert>

#include "device/monitor_words.h"
#include "device/session.h"

using namespace monitor_words;

namespace {

constexpr int banner_reply_size = 1024;

constexpr uint8_t first_test_char = 0x40;  // '@'
constexpr uint8_t last_test_char = 0x7e;   // '~'
// Ties the range to serialtest_chars: 0x7e - 0x40 + 1 = 63.
static_assert(last_test_char - first_test_char + 1 == serialtest_chars, "one iteration's characters");

}  // namespace

// Writes the command, checks for the banner, then runs `count` iterations of the 63 test
// characters, each written and its echo awaited before the next; the first failure returns with
// its iteration, character and echo, and only a full run sends the ending interrupt.
echo_result device_session::serial_test(int32_t count, const serialtest_timing& timing,
                                        const std::function<void()>& on_iteration)
{
    assert(connected_ && count >= 1);
    const int written = write_text(*port_, serialtest_command);
    if (written <= 0)
        return write_failed<echo_result>(written, echo_step::command_not_written);
    uint8_t banner[banner_reply_size];
    const int n = port_->read_answer(banner, banner_reply_size, timing.echo_ms);
    if (n < 0)
        return lost<echo_result>();
    // Only the `n` bytes received are searched; on a miss they are kept in `reply`, and failed()
    // closes the port.
    if (!reply_contains(banner, n, serialtest_banner)) {
        echo_result r = failed<echo_result>(echo_step::no_banner, false);
        r.reply.assign(banner, banner + n);
        return r;
    }
    // One byte in flight at a time: each character's echo is checked before
    // the next goes.
    for (int32_t iteration = 1; iteration <= count; iteration++) {
        for (int c = first_test_char; c <= last_test_char; c++) {
            const uint8_t sent = static_cast<uint8_t>(c);
            uint8_t echo = 0;
            // Stays ok (failed is none) unless a step below sets a failure.
            echo_result r;
            const int w = port_->write(&sent, 1);
            if (w <= 0) {
                r = write_failed<echo_result>(w, echo_step::echo_not_written);
            } else {
                const int got = port_->read_answer(&echo, 1, timing.echo_ms);
                if (got < 0)
                    return lost<echo_result>();
                // A one-byte read gives 0 or 1, so 0 here means no echo within echo_ms; `echo`
                // then stays 0.
                if (got != 1)
                    r = failed<echo_result>(echo_step::no_echo, false);
                else if (echo != sent)
                    r = failed<echo_result>(echo_step::echo_mismatch, false);
            }
            if (!r.ok()) {
                r.iteration = iteration;
                r.sent = sent;
                r.echo = echo;
                return r;
            }
        }
        if (on_iteration)
            on_iteration();
        // With `count` at INT32_MAX, iteration++ would overflow past the last pass, so the loop
        // breaks first.
        if (iteration == INT32_MAX)
            break;  // the counter cannot step past the largest count
    }
    echo_result ended = end_serial_test();
    // Set even when the ending interrupt failed: end_not_written still reports that every echo
    // came back.
    ended.passed = true;
    return ended;
}

echo_result device_session::end_serial_test()
{
    const int written = port_->write(&interrupt_char, 1);
    return written <= 0 ? write_failed<echo_result>(written, echo_step::end_not_written) : echo_result{};
}
