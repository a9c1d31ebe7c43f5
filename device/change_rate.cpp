// change_rate: the monitor's "host" command, then the prompt at the new rate.
#include <cassert>
#include <cstdio>

#include "device/monitor_words.h"
#include "device/session.h"

using namespace monitor_words;

namespace {

constexpr int prompt_reply_size = 1024;

}  // namespace

rate_result device_session::send_host_rate(int32_t rate)
{
    char command[32];
    std::snprintf(command, sizeof command, "host %ld\n", static_cast<long>(rate));
    const int written = write_text(*port_, command);
    return written <= 0 ? write_failed<rate_result>(written, rate_step::host_not_written) : rate_result{};
}

rate_result device_session::change_rate(int32_t rate, const connect_timing& timing,
                                        const std::function<void()>& reconnecting)
{
    assert(connected_);
    const rate_result told = send_host_rate(rate);
    if (!told.ok())
        return told;  // the monitor stays at its rate
    if (reconnecting)
        reconnecting();
    rate_result r = reconnect(rate, timing);
    // The monitor took the command and may have moved to the new rate even
    // though it did not answer there.
    if (!r.ok())
        r.left = device_place::unknown;
    else
        listening_rate_ = rate;
    return r;
}

// The device's prompt at the new rate confirms it followed.
rate_result device_session::reconnect(int32_t rate, const connect_timing& timing)
{
    // Opening closes the port first (a network port keeps its connection
    // and only changes the server's line rate).
    if (port_->open(address_, rate) != open_result::opened)
        return failed<rate_result>(rate_step::not_opened, true);
    const int written = port_->write("\n", 1);
    if (written <= 0)
        return write_failed<rate_result>(written, rate_step::newline_not_written);
    // Only what this read brought counts; an old prompt in the buffer
    // proves nothing about the new rate.
    uint8_t reply[prompt_reply_size];
    const int n = port_->read_answer(reply, prompt_reply_size, timing.reply_ms);
    if (n < 0)
        return lost<rate_result>();
    if (!reply_contains(reply, n, device_prompt))
        return failed<rate_result>(rate_step::no_prompt, false);
    connected_ = true;
    return {};
}
