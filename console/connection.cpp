// connect, disconnect and baud: the connection to a Tarnwicket's command
// monitor, and the handshake that confirms one of a supported version is
// there. The device session speaks to the monitor; these handlers word what
// it reports.
#include "console/connection.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/shown_text.h"
#include "console/hexdump.h"
#include "console/port_messages.h"
#include "console/program.h"
#include "serial/baud.h"
#include "serial/port_address.h"

namespace {

// The port as the operator types it in a command: a name with a comma or
// a space needs its quotes.
std::string typed_port(const char* name)
{
    const std::string n = name;
    return n.find_first_of(", ") == std::string::npos ? n : "\"" + n + "\"";
}

// "Connected": the rate a connect or a rate change reached the monitor at.
void report_connected(FILE* out, const device_session& device, int32_t rate)
{
    // A tcp:// server keeps its line at its own rate; the one named
    // here only times the waits.
    if (device.address().fixed_rate)
        std::fprintf(out, "\aConnected at the server's own rate (a tcp:// server keeps it; %ld does not apply)\n",
                     static_cast<long>(rate));
    else
        std::fprintf(out, "\aConnected at %ld\n", static_cast<long>(rate));
}

// The words of a connect.
void report_connection(FILE* out, const device_session& device, const connect_result& r, int32_t rate)
{
    print_port_error(out, r.port);
    switch (r.failed) {
    case connect_step::none:
        report_connected(out, device, rate);
        if (!r.version.empty())
            std::fprintf(out, "%s\n", shown_text(r.version.c_str(), r.version.size()).c_str());
        return;
    case connect_step::lost:
        print_disconnected(out);
        return;
    case connect_step::not_opened:
        print_not_opened(out, device.address());
        return;
    case connect_step::version_not_written:
        print_not_written(out, "\n", "interrupt character and version command", device.name());
        return;
    case connect_step::no_product:
        std::fprintf(out, "\n\a\aError: did not receive the Tarnwicket prompt!\nExpected: Tarnwicket\n");
        dump_reply(out, r.reply);
        return;
    case connect_step::no_version:
        std::fprintf(out, "\n\a\aError: did not receive the Tarnwicket version (minimum %d.%d)!\n",
                     monitor_minimum_major, monitor_minimum_minor);
        return;
    case connect_step::old_version:
        std::fprintf(out, "\n\a\aError: received Tarnwicket version %d.%d but minimal is %d.%d!\n", r.major,
                     r.minor, monitor_minimum_major, monitor_minimum_minor);
        return;
    }
}

int32_t clamp_rate(uint32_t rate)
{
    return rate > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(rate);
}

// The rate a word holds whole, when it is one the commands accept; false
// after the message, which names the number read, or the word itself where
// it holds no number whole ("9600junk", "19200.7").
// A rate the device's monitor takes, or false after saying it is not.
bool check_rate(FILE* out, int32_t rate)
{
    if (is_monitor_rate(rate))
        return true;
    std::fprintf(out, "\a\aError: invalid baud rate: %d\n", static_cast<int>(rate));
    return false;
}

bool read_rate(FILE* out, const char* word, int32_t& rate)
{
    if (!whole_integer(word, number_form::decimal, rate)) {
        std::fprintf(out, "\a\aError: invalid baud rate: %s\n", shown_text(word).c_str());
        return false;
    }
    return check_rate(out, rate);
}

}  // namespace

void dump_reply(FILE* out, const std::vector<uint8_t>& reply)
{
    hexdump(out, "Got", reply.data(), reply.size());
}

void report_lost(FILE* out, const port_error& port)
{
    print_port_error(out, port);
    print_disconnected(out);
}

const char* next_port_word(FILE* out, command_line& args, bool& refused)
{
    const char* word = next_quotable_word(args, word_separators, refused);
    if (refused)
        std::fprintf(out, "\a\aError: a quoted com_port must end with a quote before the next argument\n");
    return word;
}

namespace {

// "HOST:PORT", the way a network address is usually written, which wants
// its scheme to be taken for one.
bool looks_like_host_and_port(const char* word)
{
    const char* colon = std::strrchr(word, ':');
    if (colon == nullptr || colon == word || colon[1] == '\0')
        return false;
    return std::strspn(colon + 1, "0123456789") == std::strlen(colon + 1);
}

}  // namespace

bool parse_port_word(FILE* out, const char* word, int32_t max_port, port_address& address)
{
    switch (parse_port_address(word, max_port, address)) {
    case address_fault::none:
        return true;
    case address_fault::com_number:
        std::fprintf(out, "\a\aError: invalid COM port number (1..%d): %s\n", static_cast<int>(max_port),
                     shown_text(word).c_str());
        if (looks_like_host_and_port(word))
            std::fprintf(out, "\tA network port is written rfc2217://%s\n", shown_text(word).c_str());
        return false;
    case address_fault::network:
        std::fprintf(out, "\a\aError: cannot use %s: %s\n", shown_text(word).c_str(), address.net_refused.c_str());
        return false;
    case address_fault::control_character:
        std::fprintf(out, "\a\aError: control character in device path: %s\n", shown_text(word).c_str());
        return false;
    case address_fault::path_too_long:
        std::fprintf(out, "\a\aError: device path too long (at most %d characters): %s\n",
                     static_cast<int>(port_name_capacity - 1), shown_text(word).c_str());
        return false;
    }
    return false;
}

namespace {

// What a connect that reached a monitor says after "Connected": the round
// trip of a network line when it is long enough to matter (every reply wait
// grows by it); a local line has none.
void report_round_trip(FILE* out, const device_session& device, const connect_result& r)
{
    if (r.round_trip_ms > round_trip_shown_ms)
        std::fprintf(out, "Round trip to %s: %ld ms\n", device.name(), static_cast<long>(r.round_trip_ms));
}

// connect PORT auto: the monitor's rates, most likely first, until one
// answers.
command_outcome connect_auto(program& prog, const port_address& port)
{
    FILE* out = prog.out;
    const std::vector<int32_t> rates = search_order(clamp_rate(default_connect_rate(prog.station.config)));
    std::string listed;
    for (const int32_t rate : rates)
        listed += (listed.empty() ? "" : " ") + std::to_string(rate);
    std::fprintf(out, "Looking for the Tarnwicket at %s...\n", listed.c_str());
    const rate_search s = prog.device.find_rate(port, rates, prog.timing.connect);
    if (s.rate != 0)
        std::fprintf(out, "The Tarnwicket answered at %ld\n", static_cast<long>(s.rate));
    else if (s.connection.failed == connect_step::no_product) {
        std::fprintf(out, "\a\aError: the Tarnwicket answered at none of these rates on %s\n",
                     prog.device.name());
        return failure(status_device, "the device could not be reached");
    }
    report_connection(out, prog.device, s.connection, s.rate);
    if (!s.ok())
        return failure(status_device, "the device could not be reached");
    report_round_trip(out, prog.device, s.connection);
    return {};
}

}  // namespace

command_outcome take_port_name(FILE* out, command_line& args, int32_t max_port, const char* missing,
                               port_address& address)
{
    bool bad_quote = false;
    const char* port_word = next_port_word(out, args, bad_quote);
    if (bad_quote)
        return failure(status_usage, "invalid port");
    if (port_word == nullptr)
        return refuse(out, status_usage, missing);
    if (!parse_port_word(out, port_word, max_port, address))
        return failure(status_usage, "invalid port");
    return {};
}

command_outcome connect_command(program& prog, command_line& args)
{
    FILE* out = prog.out;
    port_address port;
    const command_outcome named = take_port_name(out, args, connect_max_com_port, "missing argument: com_port", port);
    if (!named.ok())
        return named;
    const char* rate_word = next_word(args, word_separators);
    const bool fixed_rate = port.fixed_rate;
    const bool search = rate_word != nullptr && equal_ignore_case(rate_word, "auto", 5);
    if (search && !fixed_rate)
        return connect_auto(prog, port);
    if (search) {
        // Nothing to search: the server sets the line, whatever is asked.
        std::fprintf(out, "%s: the server's own rate applies and cannot be changed from here\n",
                     port.written.c_str());
        rate_word = nullptr;
    }
    int32_t rate = clamp_rate(default_connect_rate(prog.station.config));
    // The configured rate is checked as a typed one is.
    if (rate_word != nullptr ? !read_rate(out, rate_word, rate) : !check_rate(out, rate))
        return failure(status_usage, "invalid baud rate");
    if (fixed_rate)
        std::fprintf(out, "Connecting at the server's own rate...\n");
    else
        std::fprintf(out, "Connecting at %ld...\n", static_cast<long>(rate));
    const connect_result r = prog.device.connect(port, rate, prog.timing.connect);
    report_connection(out, prog.device, r, rate);
    // Nothing the device would say came back: it may listen at another rate.
    if (r.failed == connect_step::no_product && !fixed_rate)
        std::fprintf(out, "\tThe Tarnwicket may be at another rate: connect %s auto finds it\n",
                     typed_port(port.written.c_str()).c_str());
    if (!r.ok())
        return failure(status_device, "the device could not be reached");
    report_round_trip(out, prog.device, r);
    return {};
}

void remind_moved_rate(program& prog)
{
    device_session& device = prog.device;
    const int32_t moved = device.moved_to();
    if (moved == 0)
        return;
    std::fprintf(prog.out, "The Tarnwicket now listens at %ld baud, not %ld: next time connect %s %ld\n",
                 static_cast<long>(moved), static_cast<long>(device.found_at()), typed_port(device.name()).c_str(),
                 static_cast<long>(moved));
    device.acknowledge_move();
}

command_outcome disconnect_command(program& prog, command_line&)
{
    if (!prog.device.connected()) {
        // A script's last line: what it asks for already holds (a download
        // or a lost device has ended the connection), so a batch run goes
        // on without a word. The operator at the prompt is told.
        if (prog.answers != answer_source::operator_input)
            return {};
        std::fprintf(prog.out, "\a\aError: not Connected!\n");
        return failure(status_device, "not connected");
    }
    prog.device.close();
    print_disconnected(prog.out);
    remind_moved_rate(prog);
    return {};
}

command_outcome baud_command(program& prog, command_line& args)
{
    FILE* out = prog.out;
    const char* rate_word = next_word(args, word_separators);
    if (rate_word == nullptr)
        return refuse(out, status_usage, "missing argument: baud");
    int32_t rate = 0;
    if (!read_rate(out, rate_word, rate))
        return failure(status_usage, "invalid baud rate");
    if (prog.device.address().fixed_rate) {
        std::fprintf(out,
                     "\a\aError: cannot change the line rate of %s: a tcp:// server keeps the rate of its own "
                     "configuration; name the server as rfc2217:// to change it from here\n",
                     prog.device.name());
        return failure(status_usage, "the line rate is fixed by the server");
    }
    const rate_result r = prog.device.change_rate(rate, prog.timing.connect, [out, rate] {
        std::fprintf(out, "Connecting at %ld...\n", static_cast<long>(rate));
    });
    print_port_error(out, r.port);
    switch (r.failed) {
    case rate_step::none:
        report_connected(out, prog.device, rate);
        return {};
    case rate_step::host_not_written:
        // The command did not go out: the monitor is still at its rate.
        print_not_written(out, "", "Host Baud command", prog.device.name());
        return failure(status_device, "the device could not be reached");
    case rate_step::lost:
        print_disconnected(out);
        if (r.left == device_place::monitor)
            return failure(status_device, "the device was lost");
        break;
    case rate_step::not_opened:
        print_not_opened(out, prog.device.address());
        break;
    case rate_step::newline_not_written:
        print_not_written(out, "", "CR character", prog.device.name());
        break;
    case rate_step::no_prompt:
        std::fprintf(out, "\a\aError: did not receive the Tarnwicket prompt!\n");
        break;
    }
    // The device took the command and may have moved to the new rate even
    // though it did not answer there: tell the operator how to reach it.
    std::fprintf(out, "\a\aWarning: the Tarnwicket may now be at %ld baud: reach it with connect %s %ld\n",
                 static_cast<long>(rate), prog.device.name(), static_cast<long>(rate));
    return failure(status_device, "the device could not be reached at the new rate");
}
