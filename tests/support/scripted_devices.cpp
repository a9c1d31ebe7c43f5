/*
 * Scripts fake devices by installing a callback on a loopback_port that answers each write with a
 * reply string. State that must outlast the setup call and change between writes, such as the
 * monitor's mode or the loader's record count, lives in shared_ptrs that the callback captures. A
 * reply queue that has run dry answers with a single ack.
 */
#include "tests/support/scripted_devices.h"

#include <memory>

namespace {

const char ack = 0x06;

// Pops the next scripted reply. An empty queue answers with a single ack, so a test scripts only
// the replies that differ.
std::string next_reply(std::deque<std::string>& replies)
{
    if (replies.empty())
        return std::string(1, ack);
    std::string r = replies.front();
    replies.pop_front();
    return r;
}

}  // namespace

void play_monitor(loopback_port& port, monitor_options opt)
{
    enum class mode { monitor, echo, download };
    auto state = std::make_shared<mode>(mode::monitor);
    auto o = std::make_shared<monitor_options>(std::move(opt));
    // Each write is matched whole, so a command split across two writes matches nothing and gets
    // no reply.
    port.device = [state, o](const std::string& w) -> std::string {
        // The interrupt brings a restarted device (or one left in another
        // mode) back to its monitor.
        if (w == std::string("\x03\nversion\n"))
            *state = mode::monitor;
        // In echo mode only the interrupt leaves. Every other write comes back with the bytes
        // listed in echo_change replaced, or as nothing when echo is off.
        switch (*state) {
        case mode::echo: {
            if (w == "\x03") {
                *state = mode::monitor;
                return "";
            }
            if (!o->echo)
                return "";
            std::string back;
            for (char c : w) {
                const auto changed = o->echo_change.find(static_cast<uint8_t>(c));
                back += changed != o->echo_change.end() ? static_cast<char>(changed->second) : c;
            }
            return back;
        }
        case mode::download:
            return next_reply(o->packet_replies);
        case mode::monitor:
            break;
        }
        if (w == std::string("\x03\nversion\n"))
            return o->version_reply;
        if (w == "\n")
            return o->prompt;
        // serialtest enters echo mode and download enters packet mode. From packet mode, the
        // monitor's commands are recognised again only after the interrupt-and-version write.
        if (w == "serialtest\n") {
            *state = mode::echo;
            return o->banner;
        }
        if (w == "download\n")
            *state = mode::download;
        return "";
    };
}

void play_loader(loopback_port& port, loader_options opt)
{
    auto o = std::make_shared<loader_options>(std::move(opt));
    // Opening the port answers with these two strings. The second carries the prompt byte only
    // when o->prompt is set.
    port.open_replies = {"", o->prompt ? "\x05" : ""};
    auto records = std::make_shared<int>(0);
    // The callback holds the port by reference, so the port must outlive every call to it.
    port.device = [o, records, &port](const std::string& w) -> std::string {
        if (w == "\x16")
            return o->sync_ack ? std::string(1, ack) : "";
        if (w == "TaRnWk1.0")
            return o->id_ack ? std::string(1, ack) : "";
        // Records start with ':' and are counted from 1. A record listed in late_replies gets no
        // immediate reply and its answer goes to port.late; for example, an entry for 3 delays the
        // third record's answer. Every other record takes the next record reply.
        if (!w.empty() && w[0] == ':') {
            const auto late = o->late_replies.find(++*records);
            if (late != o->late_replies.end()) {
                port.late = late->second;
                return "";
            }
            return next_reply(o->record_replies);
        }
        if (w == std::string("\x03\n", 2))
            return o->monitor_prompt ? "\r\nTarnwi> " : "";
        return "";  // the reset
    };
}
