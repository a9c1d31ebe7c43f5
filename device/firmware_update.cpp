// update_firmware: the monitor's part of an update (open at its rate,
// interrupt, reset, reopen at the loader's rate), then firmware/'s loader
// dialogue on the session's port.
#include <cassert>
#include <string>

#include "common/deadline.h"
#include "common/interrupt.h"
#include "device/monitor_words.h"
#include "device/session.h"

using namespace monitor_words;

namespace {

constexpr int last_words_size = 32;
constexpr int firmware_drain_size = 1024;

// What became of the device after a failed update, from how far the reset
// went and whether the device answered at all.
device_place place_after_reset(reset_reach reset, bool device_answered)
{
    switch (reset) {
    case reset_reach::not_sent:
        return device_place::monitor;
    case reset_reach::unconfirmed:
        return device_place::unknown;
    case reset_reach::delivered:
        // Once the reset has reached the device it runs its loader, which
        // waits for an upload until the device is powered off.
        return device_answered ? device_place::loader : device_place::unanswered;
    }
    return device_place::unknown;
}

const char* step_id(update_step step)
{
    switch (step) {
    case update_step::none:
        return "none";
    case update_step::lost:
        return "lost";
    case update_step::not_opened:
        return "not_opened";
    case update_step::interrupt_not_written:
        return "interrupt_not_written";
    case update_step::reset_not_written:
        return "reset_not_written";
    }
    return "";
}

const char* step_id(loader_step step)
{
    switch (step) {
    case loader_step::none:
        return "none";
    case loader_step::lost:
        return "lost";
    case loader_step::no_prompt:
        return "no_prompt";
    case loader_step::sync_not_written:
        return "sync_not_written";
    case loader_step::no_sync_ack:
        return "no_sync_ack";
    case loader_step::id_not_written:
        return "id_not_written";
    case loader_step::no_id_ack:
        return "no_id_ack";
    case loader_step::record_not_written:
        return "record_not_written";
    case loader_step::too_many_errors:
        return "too_many_errors";
    case loader_step::loader_full:
        return "loader_full";
    case loader_step::loader_fatal:
        return "loader_fatal";
    }
    return "";
}

}  // namespace

result_key key_of(const update_result& u)
{
    if (u.failed != update_step::none)
        return {"monitor", step_id(u.failed)};
    if (!u.loader.ok())
        return {"loader", step_id(u.loader.failed)};
    return {};
}

update_result device_session::update_firmware(const port_address& address, const hex_image& image, const reset_timing& reset,
                                              const firmware_timing& loader, update_observer& observer)
{
    assert(!connected_ && "the console refuses firmware while connected");
    // A completed update restarts the monitor at its power-up rate; a failed
    // one says itself where the device was left.
    found_rate_ = listening_rate_ = 0;
    update_result u = open_for_update(address, update_monitor_rate);
    if (!u.ok())
        return u;
    // The device is known to be in its loader after the reset only when its
    // monitor answered the interrupt, or when its loader then greeted.
    bool monitor_answered = false;
    reset_reach reach = reset_reach::not_sent;
    u = interrupt_monitor(reset.drain_read_ms, reset.drain_limit_ms, monitor_answered);
    if (u.ok()) {
        observer.before_reset();
        u = reset_into_loader(reset.monitor_words_ms, fw_loader_rate, reach);
    }
    if (u.ok())
        u.loader = run_loader(image, loader, observer);
    // Whatever happened, including a port that failed under the dialogue,
    // the line is given up.
    close();
    if (!u.ok())
        u.left = place_after_reset(reach, monitor_answered || u.loader.prompted);
    return u;
}

// The loader's dialogue once the device runs it: greeting, identifier and
// upload, the observer told as each stage ends.
loader_result device_session::run_loader(const hex_image& image, const firmware_timing& timing,
                                         update_observer& observer)
{
    loader_result r = loader_sync(*port_, timing);
    if (!r.ok())
        return r;
    observer.loader_answered();
    const bool prompted = r.prompted;
    r = loader_identify(*port_, timing);
    if (r.ok()) {
        observer.identified();
        r = upload_records(*port_, timing, image, observer);
    }
    r.prompted = prompted;
    return r;
}

update_result device_session::open_for_update(const port_address& address, int32_t rate)
{
    take_port(address);
    if (port_->open(address, rate) != open_result::opened)
        return failed<update_result>(update_step::not_opened, true);
    return {};
}

// The firmware steps report a write that failed as not written even when the
// operator interrupted it: whether the reset left the line decides what the
// operator is told about the device afterwards.
update_result device_session::interrupt_monitor(int drain_read_ms, int64_t drain_limit_ms, bool& answered)
{
    if (port_->write(interrupt_and_newline, sizeof interrupt_and_newline) <= 0)
        return failed<update_result>(update_step::interrupt_not_written, true);
    // The prompt may be split across two reads, so the tail of each read is
    // kept for the next.
    const std::string prompt = device_prompt;
    std::string window;
    uint8_t scratch[firmware_drain_size];
    const deadline limit = deadline::in_ms(drain_limit_ms);
    for (;;) {
        const int n = port_->read_answer(scratch, firmware_drain_size, drain_read_ms);
        if (n < 0)
            return lost<update_result>();
        if (n == 0)
            break;
        window.append(reinterpret_cast<const char*>(scratch), static_cast<size_t>(n));
        if (window.find(prompt) != std::string::npos)
            answered = true;
        if (window.size() >= prompt.size())
            window.erase(0, window.size() - (prompt.size() - 1));
        if (limit.passed())
            break;
    }
    port_->purge();
    return {};
}

update_result device_session::reset_into_loader(int last_words_ms, int32_t loader_rate, reset_reach& reach)
{
    // An interruption already pending stops the write before any byte goes;
    // one that comes while the write waits for the line leaves the command
    // on its way.
    const bool interrupted_before = interrupt_requested();
    if (write_text(*port_, reset_command) <= 0) {
        update_result r = failed<update_result>(update_step::reset_not_written, true);
        if (!interrupted_before && r.port.fault == port_fault::interrupted)
            reach = reset_reach::unconfirmed;
        return r;
    }
    // A network write returns once the bytes are handed to the connection,
    // which may already be cut: only the server's answer to the rate change
    // below shows that the reset went on to the device.
    const reset_reach written = port_->write_reaches_line() ? reset_reach::delivered : reset_reach::unconfirmed;
    // Only a discard, a bare read without the round trip: the loader greets once, soon
    // after the reset, and a network port must have switched its server's
    // line to the loader's rate by then. What the monitor said late is
    // dropped with the purge of the reopening.
    uint8_t last_words[last_words_size];
    update_result r;
    if (port_->read(last_words, last_words_size, last_words_ms) < 0)
        r = lost<update_result>();
    else if (port_->open(address_, loader_rate) != open_result::opened)
        r = failed<update_result>(update_step::not_opened, true);
    reach = r.ok() ? reset_reach::delivered : written;
    return r;
}
