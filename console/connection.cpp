// connect, disconnect and baud: the connection to a Tarnwicket's command
// monitor, and the handshake that confirms one of a supported version is
// there.
#include "console/connection.h"

#include <algorithm>
#include <cstring>

#include "common/shown_text.h"
#include "console/diagnostics.h"
#include "console/interpreter.h"
#include "console/program.h"

namespace {

constexpr int minimum_major = 2;
constexpr int32_t max_connect_port = 20;
constexpr int minimum_minor = 2;

constexpr int drain_read_size = 40;
constexpr int version_reply_size = 200;

// What connect_device returns once the port failed under it.
constexpr int port_lost = 9;

const char product_name[] = "Tarnwicket";
const char version_word[] = "Version ";
const char device_prompt[] = "Tarnwi> ";

// The version the reply names after "Version ". 0 with major and minor set,
// or the result code after the message.
int check_version(FILE* out, const char* reply)
{
    const char* found = std::strstr(reply, version_word);
    if (found == nullptr) {
        std::fprintf(out, "\n\a\aError: did not receive the Tarnwicket version (minimum %d.%d)!\n",
                     minimum_major, minimum_minor);
        return 4;
    }
    const char* number = found + std::strlen(version_word);
    const int32_t major = leading_decimal(number);
    // A version without a minor ("Version 3") is read as minor 0: a newer
    // major passes, "Version 2" is refused as 2.0.
    const char* dot = std::strchr(number, '.');
    const int32_t minor = dot != nullptr ? leading_decimal(dot + 1) : 0;
    if (major < minimum_major || (major == minimum_major && minor < minimum_minor)) {
        std::fprintf(out, "\n\a\aError: received Tarnwicket version %d.%d but minimal is %d.%d!\n",
                     static_cast<int>(major), static_cast<int>(minor), minimum_major, minimum_minor);
        return 4;
    }
    return 0;
}

// A new connection: open, drain, interrupt, ask for the version.
int open_connection(program& prog, int32_t rate)
{
    FILE* out = prog.out;
    serial_port& port = prog.line();
    device_link& link = prog.link;
    const connect_timing& timing = prog.timing.connect;
    if (link.link_state != 0) {
        std::fprintf(out, "\a\aError: already Connected!\n");
        return 1;
    }
    if (port.open(link.port_name, rate) != 0) {
        std::fprintf(out, "\a\aError: could not open COM port %s\n", link.port_name);
        return 2;
    }
    uint8_t scratch[drain_read_size];
    if (port.drain(scratch, drain_read_size, timing.drain_read_ms, timing.drain_limit_ms) < 0) {
        report_disconnected(prog);
        return port_lost;
    }
    port.purge();

    static const char interrupt_and_version[] = "\x03\nversion\n";
    const int command_length = static_cast<int>(sizeof interrupt_and_version - 1);
    std::memcpy(link.port_buffer, interrupt_and_version, command_length);
    int result = 0;
    const int written = port.write(link.port_buffer, command_length);
    if (written == port_interrupted) {
        report_disconnected(prog);
        return port_lost;
    }
    if (written <= 0) {
        std::fprintf(out,
                     "\n\a\aError: wrote interrupt character and version command, got error on "
                     "port %s\n",
                     port.name());
        result = 3;
    } else {
        const int n = port.read(link.port_buffer, version_reply_size, timing.reply_ms);
        if (n < 0) {
            report_disconnected(prog);
            return port_lost;
        }
        // One text, whatever the device sent.
        link.port_buffer[n] = '\0';
        std::replace(link.port_buffer, link.port_buffer + n, uint8_t{0}, uint8_t{'#'});
        const char* reply = reinterpret_cast<const char*>(link.port_buffer);
        const char* product = std::strstr(reply, product_name);
        if (product == nullptr) {
            std::fprintf(out, "\n\a\aError: did not receive the Tarnwicket prompt!\nExpected: %s\n",
                         product_name);
            hexdump(out, 1, "Got", link.port_buffer, n, 10);
            result = 3;
        } else {
            result = check_version(out, product);
        }
    }
    if (result != 0) {
        port.close();
        return result;
    }
    std::fprintf(out, "\aConnected at %ld\n", static_cast<long>(rate));
    link.link_state = 1;
    return 0;
}

// The port re-opened at the rate the device has just been told to use; the
// device's prompt confirms it followed.
int reopen_connection(program& prog, int32_t rate)
{
    FILE* out = prog.out;
    serial_port& port = prog.line();
    device_link& link = prog.link;
    port.close();
    int result = 0;
    int written = 0;
    if (port.open(link.port_name, rate) != 0) {
        std::fprintf(out, "\a\aError: could not open COM port %s\n", link.port_name);
        result = 2;
    } else if ((written = port.write("\n", 1)) == port_interrupted) {
        report_disconnected(prog);
        return port_lost;
    } else if (written <= 0) {
        std::fprintf(out, "\a\aError: wrote CR character, got error on port %s\n", port.name());
        result = 7;
    } else {
        // Only what this read brought counts; an old prompt in the buffer
        // proves nothing about the new rate.
        const int n = port.read(link.port_buffer, static_cast<int>(sizeof link.port_buffer),
                                prog.timing.connect.reply_ms);
        if (n < 0) {
            report_disconnected(prog);
            return port_lost;
        }
        if (!reply_contains(link.port_buffer, n, device_prompt)) {
            std::fprintf(out, "\a\aError: did not receive the Tarnwicket prompt!\n");
            result = 8;
        }
    }
    if (result != 0) {
        end_connection(prog);
        return result;
    }
    std::fprintf(out, "\aConnected at %ld\n", static_cast<long>(rate));
    return 0;
}

int32_t clamp_rate(uint32_t rate)
{
    return rate > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(rate);
}

}  // namespace

bool reply_contains(const uint8_t* data, int n, const char* text)
{
    const uint8_t* end = data + (n > 0 ? n : 0);
    const auto* t = reinterpret_cast<const uint8_t*>(text);
    return std::search(data, end, t, t + std::strlen(text)) != end;
}

int connect_device(program& prog, int32_t rate, int reopen)
{
    std::fprintf(prog.out, "Connecting at %ld...\n", static_cast<long>(rate));
    return reopen == 0 ? open_connection(prog, rate) : reopen_connection(prog, rate);
}

void end_connection(program& prog)
{
    prog.line().close();
    prog.link.link_state = 0;
}

void report_disconnected(program& prog)
{
    end_connection(prog);
    std::fprintf(prog.out, "Disconnected\n");
}

int32_t parse_com_port(FILE* out, const char* word, int32_t max_port)
{
    int32_t number = leading_decimal(word);
    if (number == 0 && equal_ignore_case(word, "com", 3))
        number = leading_decimal(word + 3);
    if (number < 1 || number > max_port) {
        std::fprintf(out, "\a\aError: invalid COM port number (1..%d): %s\n", static_cast<int>(max_port),
                     word);
        return 0;
    }
    return number;
}

bool parse_port_word(FILE* out, const char* word, int32_t max_port, char* name)
{
    if (is_device_path(word)) {
        // The path reaches every message about the port: one that would
        // drive the operator's terminal is no device's name anyway.
        if (std::any_of(word, word + std::strlen(word), is_control_character)) {
            std::fprintf(out, "\a\aError: control character in device path: %s\n", shown_text(word).c_str());
            return false;
        }
        if (std::strlen(word) >= port_name_capacity) {
            std::fprintf(out, "\a\aError: device path too long (at most %d characters): %s\n",
                         static_cast<int>(port_name_capacity - 1), word);
            return false;
        }
        copy_bounded(name, port_name_capacity, word);
        return true;
    }
    const int32_t number = parse_com_port(out, word, max_port);
    if (number == 0)
        return false;
    std::snprintf(name, port_name_capacity, "COM%d", static_cast<int>(number));
    return true;
}

void connect_command(program& prog, command_line& args)
{
    FILE* out = prog.out;
    if (prog.link.link_state != 0) {
        std::fprintf(out, "\a\aError: already Connected!\n");
        return;
    }
    const char* port_word = next_word(args, word_separators);
    if (port_word == nullptr) {
        std::fprintf(out, "\a\aError: missing argument: com_port\n");
        return;
    }
    char port_name[port_name_capacity];
    if (!parse_port_word(out, port_word, max_connect_port, port_name))
        return;
    const char* rate_word = next_word(args, word_separators);
    const int32_t rate = rate_word != nullptr ? leading_decimal(rate_word)
                                              : clamp_rate(default_connect_rate(prog.station.config));
    if (!is_valid_baud_rate(rate)) {
        std::fprintf(out, "\a\aError: invalid baud rate: %d\n", static_cast<int>(rate));
        return;
    }
    copy_bounded(prog.link.port_name, sizeof prog.link.port_name, port_name);
    connect_device(prog, rate, 0);
}

void disconnect_command(program& prog, command_line&)
{
    if (prog.link.link_state == 0) {
        std::fprintf(prog.out, "\a\aError: not Connected!\n");
        return;
    }
    end_connection(prog);
    std::fprintf(prog.out, "Disconnected\n");
}

void baud_command(program& prog, command_line& args)
{
    FILE* out = prog.out;
    if (prog.link.link_state == 0) {
        std::fprintf(out, "\a\aError: must be Connected before changing the Baud!\n");
        return;
    }
    const char* rate_word = next_word(args, word_separators);
    if (rate_word == nullptr) {
        std::fprintf(out, "\a\aError: missing argument: baud\n");
        return;
    }
    const int32_t rate = leading_decimal(rate_word);
    if (!is_valid_baud_rate(rate)) {
        std::fprintf(out, "\a\aError: invalid baud rate: %d\n", static_cast<int>(rate));
        return;
    }
    char command[32];
    const int length = std::snprintf(command, sizeof command, "host %ld\n", static_cast<long>(rate));
    const int written = prog.line().write(command, length);
    if (written == port_interrupted) {
        report_disconnected(prog);
        return;
    }
    if (written <= 0) {
        std::fprintf(out, "\a\aError: wrote Host Baud command, got error on port %s\n",
                     prog.line().name());
        end_connection(prog);
        return;
    }
    // The device took the command and may have moved to the new rate even
    // though it did not answer there: tell the operator how to reach it.
    if (connect_device(prog, rate, 1) != 0)
        std::fprintf(out, "\a\aWarning: the Tarnwicket may now be at %ld baud: reach it with connect %s %ld\n",
                     static_cast<long>(rate), prog.link.port_name, static_cast<long>(rate));
}
