// The firmware update: the "firmware" console command, and the upload of a
// verified Intel HEX file through the device's loader with resends and a
// progress line.
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <ctime>

#include "firmware/firmware.h"

namespace {

constexpr int32_t max_com_port = 40;
constexpr int32_t monitor_rate = 9600;  // the command monitor before the reset
constexpr int32_t loader_rate = 19200;  // the loader's fixed rate
constexpr int max_update_errors = 10;   // failed replies in one whole upload
constexpr int update_minutes = 5;       // promised in the warning
constexpr unsigned progress_bar_max = 59;

constexpr uint8_t enq = 0x05;
constexpr uint8_t ack = 0x06;
constexpr uint8_t syn = 0x16;  // FIRMSYNC
constexpr uint8_t cr = 0x0D;

constexpr const char* loader_name = "TaRnWk";
constexpr const char* loader_version = "1.0";

constexpr size_t reply_clear = 20;  // bytes of port_buffer cleared before a reply

// The result that tells firmware() the port could not be reopened: the port
// is closed already, so the closing steps are skipped.
constexpr int reopen_failed = -5;

// Reads one console line into `buf`, keeping at most capacity - 1
// characters and discarding the rest of a longer line, so that nothing the
// operator typed leaks into the next command. False at end of input.
bool read_console_line(FILE* in, char* buf, size_t capacity)
{
    size_t n = 0;
    bool any = false;
    int c;
    while ((c = std::getc(in)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        if (n + 1 < capacity)
            buf[n++] = static_cast<char>(c);
    }
    buf[n] = '\0';
    return any;
}

const char* plural(int count) { return count == 1 ? "" : "s"; }

void print_read_counts(FILE* out, int c1, int c2)
{
    std::fprintf(out, "\nRead #1 got %d char%s\n", c1, plural(c1));
    std::fprintf(out, "Read #2 got %d char%s:\n", c2, plural(c2));
}

// The first bytes of a reply, printable ones as themselves, so the operator
// can tell a loader from a monitor that answered instead.
void print_reply_echo(FILE* out, const uint8_t* buf)
{
    for (size_t i = 0; i < reply_clear; i++) {
        if (buf[i] >= 0x20 && buf[i] <= 0x7E)
            std::fprintf(out, "%c ", buf[i]);
        else
            std::fprintf(out, "[%02x] ", static_cast<unsigned>(buf[i]));
    }
    std::fprintf(out, "\n");
}

bool holds(const uint8_t* buf, int count, uint8_t byte)
{
    return count > 0 && std::memchr(buf, byte, static_cast<size_t>(count)) != nullptr;
}

// One byte with a long wait, then up to 19 more that follow it shortly
// after: the loader's answers may come with other text around them. The
// second read lands right after what the first one got, so the c1 + c2 bytes
// searched are exactly the bytes that arrived, even when the first got none.
void read_reply(serial_port& port, uint8_t* buf, int first_ms, int rest_ms, int& c1, int& c2)
{
    c1 = read_port(port, port.port_name, buf, 1, first_ms);
    c2 = read_port(port, port.port_name, buf + c1, static_cast<int>(reply_clear) - 1, rest_ms);
}

// Interrupts whatever the monitor is doing and empties the line, then waits
// for the operator's last go-ahead.
int interrupt_device(FILE* out, FILE* in, device_link& link, serial_port& port)
{
    const uint8_t interrupt[2] = {0x03, 0x0A};
    if (write_port(port, port.port_name, interrupt, sizeof interrupt) < 0) {
        std::fprintf(out, "\n\a\aError: wrote interrupt character, got error on port %s\n",
                     port.port_name);
        return -7;
    }
    while (read_port(port, port.port_name, link.port_buffer, sizeof link.port_buffer, 100) > 0) {
    }
    purge_port(port);

    std::fprintf(out,
                 "\n\a\aWARNING! The Tarnwicket Firmware is about to be updated!\n"
                 "This will take less than %d minutes.\n"
                 "Do NOT interrupt the process once started!\n"
                 "If power is interrupted during this process you may not be able\n"
                 "to communicate with the Tarnwicket due to firmware corruption.\n"
                 "If this happens correct the power problem and restart this entire process.\n\n"
                 "Type the Enter key when you are ready to continue...",
                 update_minutes);
    // Past this point the operator cannot decline: end of input goes on too.
    read_console_line(in, reinterpret_cast<char*>(link.port_buffer), sizeof link.port_buffer);
    return 0;
}

// Sends the reset and reopens the port at the loader's rate.
int reset_into_loader(FILE* out, device_link& link, serial_port& port)
{
    std::memset(link.port_buffer, 0, reply_clear);
    const char reset[] = "reset\n";
    if (write_port(port, port.port_name, reset, sizeof reset - 1) < 0) {
        std::fprintf(out, "\n\a\aError: wrote reset command, got error on port %s\n", port.port_name);
        return -7;
    }
    read_port(port, port.port_name, link.port_buffer, 32, 50);  // the monitor's last words

    close_port(port);
    char name[sizeof port.port_name];
    copy_bounded(name, sizeof name, port.port_name);
    if (open_port(port, name, loader_rate) != 0) {
        std::fprintf(out, "\a\aError: could not open COM port %s\n", name);
        return reopen_failed;
    }
    return 0;
}

// Loader prompt, sync character and identifier, each answered by the loader.
int greet_loader(FILE* out, device_link& link, serial_port& port)
{
    uint8_t* const buf = link.port_buffer;
    int c1 = 0;
    int c2 = 0;

    read_reply(port, buf, 20000, 100, c1, c2);
    if (!holds(buf, c1 + c2, enq)) {
        std::fprintf(out, "\n\a\aError: did not receive the Tarnwicket Firmware prompt!\n");
        print_read_counts(out, c1, c2);
        for (int i = 0; i < c1 + c2; i++)
            std::fprintf(out, "0x%02x ", static_cast<unsigned>(buf[i]));
        std::fprintf(out, "\n");
        return -6;
    }

    if (write_port(port, port.port_name, &syn, 1) < 0) {
        std::fprintf(out, "\n\a\aError: wrote FIRMSYNC sync character, got error on port %s\n",
                     port.port_name);
        return -7;
    }
    std::memset(buf, 0, reply_clear);
    read_reply(port, buf, 20000, 30, c1, c2);
    if (!holds(buf, reply_clear, ack)) {
        std::fprintf(out, "\n\a\aError: did not synchronize with the Tarnwicket!\n");
        print_read_counts(out, c1, c2);
        print_reply_echo(out, buf);
        std::fprintf(out, "\n");
        return -8;
    }
    std::fprintf(out, "\a\nConnected at %ld\n", static_cast<long>(loader_rate));

    char identifier[16];
    std::snprintf(identifier, sizeof identifier, "%s%s", loader_name, loader_version);
    const size_t id_length = std::strlen(identifier);
    std::memcpy(buf, identifier, id_length);
    if (write_port(port, port.port_name, buf, static_cast<int>(id_length)) < 0) {
        std::fprintf(out, "\n\a\aError: wrote %s identifier, got error on port %s\n", identifier,
                     port.port_name);
        return -9;
    }
    std::memset(buf, 0, reply_clear);
    read_reply(port, buf, 5000, 200, c1, c2);
    if (!holds(buf, reply_clear, ack)) {
        std::fprintf(out, "\n\a\aError: did not receive %s identifier acknowledgement!\n", loader_name);
        print_read_counts(out, c1, c2);
        print_reply_echo(out, buf);
        std::fprintf(out, "\n");
        return -10;
    }
    return 0;
}

// What a reply other than ACK does: 0 to send the line again, or the result
// that ends the update. Prints the reason either way.
int act_on_reply(FILE* out, uint8_t reply, unsigned long line_no)
{
    switch (reply) {
    case 0x00:
        std::fprintf(out, "\n\a\aError: Firmware updating error: timed out on Line %lu, resending.\n",
                     line_no);
        return 0;
    case 0x11:
        std::fprintf(out,
                     "\n\a\aError: Firmware updating error: didn't get start character on Line %lu, "
                     "resending.\n",
                     line_no);
        return 0;
    case 0x12:
        std::fprintf(out,
                     "\n\a\aError: Firmware updating error: bad record checksum on Line %lu, resending.\n",
                     line_no);
        return 0;
    case 0x15:
        std::fprintf(out, "\n\a\aError: Firmware updating error: validation on Line %lu, resending.\n",
                     line_no);
        return 0;
    case 0x17:
        std::fprintf(out, "\n\a\aError: Firmware updating error: buffer full on Line %lu- aborting!\n",
                     line_no);
        return -14;
    case 0x18:
        std::fprintf(out, "\n\a\aError: Firmware updating error: fatal on Line %lu- aborting!\n",
                     line_no);
        return -13;
    default:
        std::fprintf(out,
                     "\n\a\aError: Firmware updating error: unknown (0x%02x) on Line %lu, resending.\n",
                     static_cast<unsigned>(reply), line_no);
        return 0;
    }
}

// Sends every record line of the file, each until the loader accepts it.
int upload_records(FILE* out, FILE* fp, unsigned long total, device_link& link, serial_port& port)
{
    std::fprintf(out, "\n\n");
    std::rewind(fp);
    const int64_t start_time = static_cast<int64_t>(std::time(nullptr));
    unsigned long line_no = 0;
    unsigned long acknowledged = 0;
    int errors = 0;

    // The reader leaves at least one byte free for the CR.
    char line[firmware_line_capacity + 1];
    size_t length = 0;
    while (read_firmware_line(fp, line, firmware_line_capacity, length)) {
        line_no++;
        if (line[0] != ':')
            continue;
        line[length++] = static_cast<char>(cr);
        for (;;) {
            if (write_port(port, port.port_name, line, static_cast<int>(length)) < 0) {
                std::fprintf(out, "\a\aError: wrote FIRMSYNC attention character, got error on port %s\n",
                             port.port_name);
                return -11;
            }
            link.port_buffer[0] = 0;
            read_port(port, port.port_name, link.port_buffer, 1, 100);
            const uint8_t reply = link.port_buffer[0];
            if (reply == ack) {
                acknowledged++;
                firmware_progress(out, start_time, acknowledged, total);
                break;
            }
            if (++errors >= max_update_errors) {
                std::fprintf(out,
                             "\n\a\aError: maximum Firmware updating errors (%d) encountered- aborting!\n",
                             max_update_errors);
                return -12;
            }
            const int result = act_on_reply(out, reply, line_no);
            if (result != 0)
                return result;
        }
    }
    std::fprintf(out, "\n");
    return 0;
}

}  // namespace

void firmware_progress(FILE* out, int64_t start_time, unsigned long acknowledged, unsigned long total)
{
    const int64_t elapsed = static_cast<int64_t>(std::time(nullptr)) - start_time;
    const double fraction =
        total == 0 ? 0.0 : static_cast<double>(acknowledged) / static_cast<double>(total);
    // Whole seconds still to go at the pace so far. Kept within the unsigned
    // 32-bit field, so a clock set back or an absurd figure cannot turn into
    // an undefined conversion.
    uint32_t to_complete = 0;
    if (fraction > 0.0) {
        const double remaining =
            std::trunc(static_cast<double>(elapsed) / fraction) - static_cast<double>(elapsed);
        if (remaining >= 4294967295.0)
            to_complete = UINT32_MAX;
        else if (remaining > 0.0)
            to_complete = static_cast<uint32_t>(remaining);
    }
    std::fprintf(out, "\r%3" PRId64 "s TTC %3lus %4.1f%% ", elapsed,
                 static_cast<unsigned long>(to_complete), fraction * 100.0);

    unsigned bar_length = static_cast<unsigned>(progress_bar_max * std::fmin(fraction, 1.0));
    char bar[progress_bar_max + 1];
    std::memset(bar, '=', bar_length);
    bar[bar_length] = '\0';
    std::fputs(bar, out);
}

int firmware(FILE* out, FILE* in, device_link& link, serial_port& port, int32_t com_port,
             const char* file_name)
{
    if (file_name == nullptr) {
        std::fprintf(out, "firmware: Error: param filename is invalid\n");
        return -1;
    }
    FILE* fp = std::fopen(file_name, "r");
    if (fp == nullptr) {
        std::fprintf(out, "\a\aError: cannot open %s\n", file_name);
        return -2;
    }
    // The whole file is checked before the device is touched.
    const int total = inhexverify(out, fp);
    if (total < 1) {
        std::fprintf(out, "\a\aError: Firmware file has some kind of error!\n");
        std::fclose(fp);
        return -4;
    }

    char name[sizeof port.port_name];
    std::snprintf(name, sizeof name, "COM%d", static_cast<int>(com_port));
    copy_bounded(port.port_name, sizeof port.port_name, name);
    if (open_port(port, name, monitor_rate) != 0) {
        std::fprintf(out, "\a\aError: could not open COM port %s\n", name);
        std::fclose(fp);
        return -5;
    }

    int result = interrupt_device(out, in, link, port);
    if (result == 0)
        result = reset_into_loader(out, link, port);
    if (result == reopen_failed) {
        std::fclose(fp);
        return result;
    }
    if (result == 0)
        result = greet_loader(out, link, port);
    if (result == 0)
        result = upload_records(out, fp, static_cast<unsigned long>(total), link, port);

    close_port(port);
    std::fprintf(out, "Disconnected\n");
    std::fclose(fp);
    return result;
}

void firmware_command(FILE* out, FILE* in, command_line& args, device_link& link, serial_port& port)
{
    if (link.link_state != 0) {
        std::fprintf(out, "\a\aError: already Connected, Disconnect first!\n");
        return;
    }
    const char* port_word = next_word(args, word_separators);
    if (port_word == nullptr) {
        std::fprintf(out, "\a\aError: missing arguments: com_port file_name\n");
        return;
    }
    int32_t com_port = leading_decimal(port_word);
    if (com_port == 0 && equal_ignore_case(port_word, "com", 3))
        com_port = leading_decimal(port_word + 3);
    if (com_port < 1 || com_port > max_com_port) {
        std::fprintf(out, "\a\aError: invalid COM port number (1..%d): %s\n",
                     static_cast<int>(max_com_port), port_word);
        return;
    }
    const char* file_name = next_word(args, file_name_separators);
    if (file_name == nullptr) {
        std::fprintf(out, "\a\aError: missing argument: file_name\n");
        return;
    }

    std::fprintf(out, "\a\aWARNING! This will alter the Tarnwicket firmware!\n"
                      "Do you want to continue (n or y)? [n]: ");
    char answer[40];
    if (!read_console_line(in, answer, sizeof answer)) {
        std::fprintf(out, "\n");
        std::fprintf(out, "Tarnwicket Firmware will NOT be updated!\n");
        return;
    }
    if (answer[0] != 'y' && answer[0] != 'Y') {
        std::fprintf(out, "Tarnwicket Firmware will NOT be updated!\n");
        return;
    }
    if (firmware(out, in, link, port, com_port, file_name) == 0)
        std::fprintf(out, "\a\aFirmware update succeeded!\n\n"
                          "Don't forget to Configure Operating Parameters, Process Rules\n"
                          "and Download these to the Tarnwicket!\n");
    else
        std::fprintf(out, "Error: Firmware update failed!\n\tTry again!\n");
}
