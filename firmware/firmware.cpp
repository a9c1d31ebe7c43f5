// The firmware update dialogue: the monitor interrupted and reset, the
// loader greeted, and a verified Intel HEX file uploaded record by record
// with resends and a progress line.
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>

#include "common/open_line.h"
#include "common/text.h"
#include "firmware/firmware.h"

namespace {

// Whether a write of the loader dialogue went out. A failed one is reported
// as "wrote <what>, got error", after `lead` (the line end that closes
// progress output); one the operator interrupted has said so already.
bool written(FILE* out, const serial_port& port, int result, const char* lead, const char* what)
{
    if (result >= 0)
        return true;
    if (result != port_interrupted)
        std::fprintf(out, "%s\a\aError: wrote %s, got error on port %s\n", lead, what, port.name());
    return false;
}

constexpr int max_update_errors = 10;   // failed replies in one whole upload
constexpr unsigned progress_bar_max = 59;

constexpr uint8_t enq = 0x05;
constexpr uint8_t ack = 0x06;
constexpr uint8_t syn = 0x16;  // FIRMSYNC
constexpr uint8_t cr = 0x0D;

constexpr const char* loader_name = "TaRnWk";
constexpr const char* loader_version = "1.0";
constexpr const char* monitor_prompt = "Tarnwi> ";

constexpr size_t reply_clear = 20;  // bytes of a reply looked at
constexpr int drain_scratch = 1024;

const char* plural(int count) { return count == 1 ? "" : "s"; }

void print_read_counts(FILE* out, int c1, int c2)
{
    std::fprintf(out, "\nRead #1 got %d char%s\n", c1, plural(c1));
    std::fprintf(out, "Read #2 got %d char%s:\n", c2, plural(c2));
}

// The first bytes of a reply on one line, printable ones as themselves, so
// the operator can tell a loader from a monitor that answered instead.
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
// False when the port could not be read.
bool read_reply(serial_port& port, uint8_t* buf, int first_ms, int rest_ms, int& c1, int& c2)
{
    c1 = port.read(buf, 1, first_ms);
    if (c1 < 0)
        return false;
    c2 = port.read(buf + c1, static_cast<int>(reply_clear) - 1, rest_ms);
    return c2 >= 0;
}

// What a reply other than ACK does: 0 to send the line again, or the result
// that ends the update. Prints the reason either way.
int act_on_reply(FILE* out, uint8_t reply, unsigned long line_no)
{
    line_ended(out);  // each message below starts on a new line itself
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
        return fw_loader_full;
    case 0x18:
        std::fprintf(out, "\n\a\aError: Firmware updating error: fatal on Line %lu- aborting!\n",
                     line_no);
        return fw_loader_fatal;
    default:
        std::fprintf(out,
                     "\n\a\aError: Firmware updating error: unknown (0x%02x) on Line %lu, resending.\n",
                     static_cast<unsigned>(reply), line_no);
        return 0;
    }
}

// The loader's reply to the record line just sent: one byte within the
// reply wait, or, when that runs out, the first byte of what still arrives
// before the line has been quiet for late_reply_quiet_ms. The loader answers
// each line once, so a late byte is this line's reply; the line is sent
// again only once the line is quiet, and anything that came after the late
// reply is discarded, so no reply is ever matched to a later line. 0x00 (the
// loader's own "timed out") when nothing came; negative when the port could
// not be read.
int read_record_reply(serial_port& port, const firmware_timing& timing)
{
    uint8_t reply = 0;
    const int got = port.read(&reply, 1, timing.record_ms);
    if (got != 0)
        return got < 0 ? got : reply;
    const int late = port.read(&reply, 1, timing.late_reply_quiet_ms);
    if (late <= 0)
        return late < 0 ? late : 0;
    uint8_t scratch[reply_clear];
    const int rest = port.drain(scratch, sizeof scratch, timing.late_reply_quiet_ms, timing.drain_limit_ms);
    return rest < 0 ? rest : reply;
}

}  // namespace

uint32_t fw_upload_seconds(const hex_image& image)
{
    uint64_t characters = 0;
    for (const hex_image_record& record : image.records)
        characters += record.text.size() + 2;  // the CR out, the reply back
    const uint64_t bits = characters * 10;
    const uint64_t seconds = (bits + fw_loader_rate - 1) / fw_loader_rate;
    return seconds > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(seconds);
}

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

int fw_upload_records(FILE* out, serial_port& port, const firmware_timing& timing, const hex_image& image)
{
    std::fprintf(out, "\n\n");
    const int64_t start_time = static_cast<int64_t>(std::time(nullptr));
    const unsigned long total = image.records.size();
    unsigned long acknowledged = 0;
    int errors = 0;

    std::string line;
    for (const hex_image_record& record : image.records) {
        line = record.text;
        line += static_cast<char>(cr);
        for (;;) {
            if (!written(out, port, port.write(line.data(), static_cast<int>(line.size())), "",
                         "FIRMSYNC attention character"))
                return fw_record_not_written;
            const int reply = read_record_reply(port, timing);
            if (reply < 0)
                return fw_port_lost;
            if (reply == ack) {
                acknowledged++;
                firmware_progress(out, start_time, acknowledged, total);
                line_left_open(out);
                break;
            }
            if (++errors >= max_update_errors) {
                line_ended(out);
                std::fprintf(out,
                             "\n\a\aError: maximum Firmware updating errors (%d) encountered- aborting!\n",
                             max_update_errors);
                return fw_too_many_errors;
            }
            const int result = act_on_reply(out, static_cast<uint8_t>(reply), record.line_no);
            if (result != 0)
                return result;
        }
    }
    line_ended(out);
    std::fprintf(out, "\n");
    return 0;
}

int fw_interrupt_monitor(FILE* out, serial_port& port, const firmware_timing& timing, bool& monitor_answered)
{
    monitor_answered = false;
    const uint8_t interrupt[2] = {0x03, 0x0A};
    if (!written(out, port, port.write(interrupt, sizeof interrupt), "\n", "interrupt character"))
        return fw_not_written;
    // Reads what the monitor says until the line is quiet (or the drain
    // limit passes), looking for its prompt on the way; the prompt may be
    // split across two reads, so the tail of each read is kept for the next.
    const std::string prompt = monitor_prompt;
    std::string window;
    uint8_t scratch[drain_scratch];
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timing.drain_limit_ms);
    for (;;) {
        const int n = port.read(scratch, drain_scratch, timing.drain_read_ms);
        if (n < 0)
            return fw_port_lost;
        if (n == 0)
            break;
        window.append(reinterpret_cast<const char*>(scratch), static_cast<size_t>(n));
        if (window.find(prompt) != std::string::npos)
            monitor_answered = true;
        if (window.size() >= prompt.size())
            window.erase(0, window.size() - (prompt.size() - 1));
        if (std::chrono::steady_clock::now() >= limit)
            break;
    }
    port.purge();
    return 0;
}

int fw_reset_into_loader(FILE* out, serial_port& port, const firmware_timing& timing)
{
    const char reset[] = "reset\n";
    if (!written(out, port, port.write(reset, sizeof reset - 1), "\n", "reset command"))
        return fw_not_written;
    uint8_t last_words[32];
    if (port.read(last_words, sizeof last_words, timing.monitor_words_ms) < 0)
        return fw_port_lost;

    port.close();
    // The whole name, however long: a device path cut short names another
    // device, or none, and the device would wait in its loader for nothing.
    const std::string name = port.name();
    if (port.open(name.c_str(), fw_loader_rate) != 0) {
        std::fprintf(out, "\a\aError: could not open COM port %s\n", name.c_str());
        return fw_reopen_failed;
    }
    return 0;
}

int fw_greet_loader(FILE* out, serial_port& port, const firmware_timing& timing, bool& loader_answered)
{
    uint8_t buf[reply_clear] = {};
    int c1 = 0;
    int c2 = 0;

    if (!read_reply(port, buf, timing.prompt_ms, timing.prompt_rest_ms, c1, c2))
        return fw_port_lost;
    if (!holds(buf, c1 + c2, enq)) {
        std::fprintf(out, "\n\a\aError: did not receive the Tarnwicket Firmware prompt!\n");
        print_read_counts(out, c1, c2);
        for (int i = 0; i < c1 + c2; i++)
            std::fprintf(out, "0x%02x ", static_cast<unsigned>(buf[i]));
        std::fprintf(out, "\n");
        return fw_no_prompt;
    }
    loader_answered = true;

    if (!written(out, port, port.write(&syn, 1), "\n", "FIRMSYNC sync character"))
        return fw_not_written;
    std::memset(buf, 0, reply_clear);
    if (!read_reply(port, buf, timing.sync_ms, timing.sync_rest_ms, c1, c2))
        return fw_port_lost;
    if (!holds(buf, reply_clear, ack)) {
        std::fprintf(out, "\n\a\aError: did not synchronize with the Tarnwicket!\n");
        print_read_counts(out, c1, c2);
        print_reply_echo(out, buf);
        return fw_no_sync_ack;
    }
    std::fprintf(out, "\a\nConnected at %ld\n", static_cast<long>(fw_loader_rate));

    char identifier[16];
    std::snprintf(identifier, sizeof identifier, "%s%s", loader_name, loader_version);
    const size_t id_length = std::strlen(identifier);
    char what[32];
    std::snprintf(what, sizeof what, "%s identifier", identifier);
    if (!written(out, port, port.write(identifier, static_cast<int>(id_length)), "\n", what))
        return fw_id_not_written;
    std::memset(buf, 0, reply_clear);
    if (!read_reply(port, buf, timing.id_ms, timing.id_rest_ms, c1, c2))
        return fw_port_lost;
    if (!holds(buf, reply_clear, ack)) {
        std::fprintf(out, "\n\a\aError: did not receive %s identifier acknowledgement!\n", loader_name);
        print_read_counts(out, c1, c2);
        print_reply_echo(out, buf);
        return fw_no_id_ack;
    }
    return 0;
}
