/*
 * Turns received bytes into monitor commands. monitor_byte gathers a line up to LF; run_command
 * then trims it, matches its first word regardless of case, and replies, changes dev.rate or moves
 * the device into echo, receiver or loader mode. In echo mode echo_byte sends each byte back
 * through the echo_change map until Ctrl-C returns to the monitor.
 */
#include "emulator/monitor.h"

#include "emulator/device.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char prompt[] = "\r\nTarnwi> ";
const char banner[] = "Begin serial test: end with <ctrl>-c\r\n";
const size_t line_capacity = 128;

void send_text(device& dev, const std::string& text)
{
    device_send(dev, text.data(), text.size());
}

// Replies end with the prompt, unless the device is told never to send it;
// an empty line brings the prompt on a line of its own.
void reply(device& dev, const std::string& text)
{
    send_text(dev, text);
    // Replies end in CRLF, so prompt + 2 skips the prompt's own CRLF: "Unknown command\r\n" is
    // followed by the prompt text alone.
    if (!dev.opt->no_prompt)
        send_text(dev, text.empty() ? prompt : prompt + 2);
}

std::string printable(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

void run_command(device& dev, std::string line, emu_time at)
{
    // The CR of a CR LF line end and any blanks around the line are trimmed, so "VERSION\r" and "
    // version" both match.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    size_t start = line.find_first_not_of(" \t\r");
    line = start == std::string::npos ? std::string() : line.substr(start);
    std::string word = line.substr(0, line.find_first_of(" \t"));
    for (char& c : word)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    device_log(dev, "monitor: line \"%s\"", printable(line).c_str());

    if (word.empty()) {
        reply(dev, "");
    } else if (word == "version") {
        reply(dev, "Tarnwicket digipeater firmware " + dev.opt->version_text + "\r\n");
    } else if (word == "host") {
        size_t arg = line.find_first_not_of(" \t", word.size());
        // A missing or non-numeric argument yields 0, which no known rate matches.
        long rate = arg == std::string::npos ? 0 : std::strtol(line.c_str() + arg, nullptr, 10);
        if (!monitor_rate_known(rate)) {
            reply(dev, "Invalid rate\r\n");
            return;
        }
        device_log(dev, "monitor: host rate %ld -> %ld", static_cast<long>(dev.rate), rate);
        // A valid rate change sends no reply; the new rate applies to whatever follows.
        dev.rate = static_cast<int32_t>(rate);
    } else if (word == "serialtest") {
        if (!dev.opt->no_serialtest_banner)
            send_text(dev, banner);
        device_enter(dev, device_mode::echo, at);
    } else if (word == "download") {
        device_enter(dev, device_mode::receiver, at);
    } else if (word == "reset") {
        // The loader runs at 19200, whatever rate the monitor had.
        dev.rate = 19200;
        device_enter(dev, device_mode::loader, at);
    } else {
        reply(dev, "Unknown command\r\n");
    }
}

}  // namespace

bool monitor_rate_known(long rate)
{
    static const long rates[] = {110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200};
    for (long r : rates)
        if (r == rate)
            return true;
    return false;
}

void monitor_byte(device& dev, uint8_t byte, emu_time at)
{
    monitor_state& m = dev.monitor;
    if (byte == 0x03) {  // Ctrl-C: whatever was typed is dropped
        m = monitor_state{};
        return;
    }
    if (byte != '\n') {
        // Bytes past 128 are dropped, and the whole line is answered "Line too long" when its LF
        // arrives.
        if (m.line.size() < line_capacity)
            m.line += static_cast<char>(byte);
        else
            m.overlong = true;
        return;
    }
    std::string line = m.line;
    bool overlong = m.overlong;
    // Reset before the command runs, so a command that changes mode leaves an empty line behind.
    m = monitor_state{};
    if (overlong)
        reply(dev, "Line too long\r\n");
    else
        run_command(dev, line, at);
}

void echo_byte(device& dev, uint8_t byte)
{
    // Ctrl-C is not echoed; it goes straight back to the monitor with an empty command line.
    if (byte == 0x03) {
        device_log(dev, "echo mode: Ctrl-C");
        dev.mode = device_mode::monitor;
        dev.monitor = monitor_state{};
        return;
    }
    if (dev.opt->no_echo)
        return;
    device_send_byte(dev, static_cast<uint8_t>(dev.opt->echo_change[byte]));
}
