// The firmware update in-process against a scripted monitor and loader on
// the loopback port: uploads, resends, every loader reply code, replies that
// come after their wait, a loader that does not answer, a file rewritten
// after its check, and the port failing at each stage. Whole outputs
// are compared (the two time fields of the progress line normalised) and
// every byte the device received.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "firmware/hex_image.h"
#include "firmware/loader.h"
#include "tests/support/console_session.h"
#include "tests/support/firmware_dialogue.h"
#include "tests/support/hex_image.h"
#include "tests/support/process.h"
#include "tests/support/scripted_devices.h"
#include "tests/support/transcript.h"

namespace {

using namespace firmware_dialogue;

const std::string eio = std::strerror(EIO);
const std::string ack(1, 0x06);

struct update_run {
    std::string out;       // the output, progress times normalised
    std::string received;
    std::vector<std::pair<std::string, int32_t>> opens;
};

update_run run_update(const std::string& hex, const std::function<void(loopback_port&)>& device,
                      const std::string& answers = "y\n\nx\n")
{
    temp_dir dir;
    const std::string file = dir.write("fw.hex", hex);
    loopback_port port;
    device(port);
    const console_result r = run_console_on(port, "firmware 1 " + file + "\n" + answers);
    EXPECT_FALSE(port.is_open());
    return {normalise_times(r.out), port.received, port.opens};
}

auto loader(loader_options o = {})
{
    return [o](loopback_port& p) { play_loader(p, o); };
}

auto loader_failing(std::function<void(loopback_port&)> fault, loader_options o = {})
{
    return [o, fault](loopback_port& p) {
        play_loader(p, o);
        fault(p);
    };
}

// ---------------------------------------------------------------- success

std::string longest_records_crlf()
{
    std::vector<uint8_t> full(128);
    for (size_t i = 0; i < full.size(); i++)
        full[i] = static_cast<uint8_t>(0xA5 ^ i);
    return hex_record(2, 0, {0x10, 0x00}) + "\r\n" + hex_record(0, 0x0100, full) + "\r\n" +
           hex_record(0, 0x0180, {0x7E}) + "\r\n" + hex_record(1, 0, {}) + "\r\n";
}

struct success_case {
    const char* name;
    std::string hex;
    std::function<void(loopback_port&)> device;
};

void PrintTo(const success_case& c, std::ostream* os) { *os << c.name; }

class firmware_upload : public testing::TestWithParam<success_case> {};

TEST_P(firmware_upload, sends_every_record)
{
    const success_case& c = GetParam();
    const update_run run = run_update(c.hex, c.device);
    std::string out = until_upload();
    std::string received = monitor_bytes + greeting_bytes;
    unsigned total = 0;
    for (const std::string& line : split_lines(c.hex))
        total += line.rfind(':', 0) == 0;
    unsigned acknowledged = 0;
    for (const std::string& line : split_lines(c.hex)) {
        if (line.rfind(':', 0) != 0)
            continue;
        out += progress(++acknowledged, total);
        received += sent(line);
    }
    EXPECT_EQ(run.out, expected_startup() + out + "\n" + ending(true));
    EXPECT_EQ(run.received, received);
    const std::vector<std::pair<std::string, int32_t>> opens{{"COM1", 9600}, {"COM1", 19200}};
    EXPECT_EQ(run.opens, opens);
}

INSTANTIATE_TEST_SUITE_P(
    firmware, firmware_upload,
    testing::Values(success_case{"example_image", read_file_bytes(source_dir() + "/examples/firmware.hex"), loader()},
                    // 267 characters, the longest record verification accepts,
                    // goes out whole; CR LF line ends go out as CR only.
                    success_case{"longest_record_crlf", longest_records_crlf(), loader()},
                    success_case{"prompt_among_other_text", make_hex_image(3),
                                 [](loopback_port& p) {
                                     play_loader(p);
                                     p.open_replies = {"", "boot\x05 loader"};
                                 }}),
    [](const testing::TestParamInfo<success_case>& p) { return std::string(p.param.name); });

// The loader gets its next record before the progress line of the one it
// acknowledged is drawn: at a terminal that drawing is two writes, and
// each would otherwise hold up every record. What each step sends and
// tells the observer, in the order it happens, for a plain upload, a
// refusal (told at once: the resend waits for it) and a write that fails
// (the acknowledgement before it is still told).
struct order_case {
    const char* name;
    std::deque<std::string> replies;  // the loader's reply to each line written
    int fail_write_at = 0;
    std::vector<std::string> events;
    loader_step failed;
};

void PrintTo(const order_case& c, std::ostream* os) { *os << c.name; }

class firmware_upload_order : public testing::TestWithParam<order_case> {};

TEST_P(firmware_upload_order, sends_the_next_record_before_the_progress_is_drawn)
{
    const order_case& c = GetParam();
    std::vector<std::string> events;
    struct recorder final : upload_observer {
        explicit recorder(std::vector<std::string>& e) : events(e) {}
        void acknowledged(unsigned long count, unsigned long total) override
        {
            events.push_back("drawn " + std::to_string(count) + "/" + std::to_string(total));
        }
        void refused(uint8_t reply, unsigned long line_no) override
        {
            events.push_back("refused " + std::to_string(reply) + " line " + std::to_string(line_no));
        }
        std::vector<std::string>& events;
    } observer(events);
    loopback_port port;
    port.fail_write_at = c.fail_write_at;
    std::deque<std::string> replies = c.replies;
    port.device = [&](const std::string& written) {
        events.push_back("sent " + written.substr(0, written.size() - 1));
        std::string reply = replies.empty() ? std::string() : replies.front();
        if (!replies.empty())
            replies.pop_front();
        return reply;
    };
    ASSERT_EQ(port.open(port_address_of("COM1"), fw_loader_rate), open_result::opened);
    hex_image image;
    image.records = {{":A", 1}, {":B", 2}, {":C", 3}};
    const loader_result r = upload_records(port, firmware_timing{}, image, observer);
    EXPECT_EQ(r.failed, c.failed);
    EXPECT_EQ(events, c.events);
}

INSTANTIATE_TEST_SUITE_P(
    firmware, firmware_upload_order,
    testing::Values(order_case{"every_record_acknowledged",
                               {ack, ack, ack},
                               0,
                               {"sent :A", "sent :B", "drawn 1/3", "sent :C", "drawn 2/3", "drawn 3/3"},
                               loader_step::none},
                    order_case{"a_record_refused_once",
                               {ack, "\x12", ack, ack},
                               0,
                               {"sent :A", "sent :B", "drawn 1/3", "refused 18 line 2", "sent :B", "sent :C",
                                "drawn 2/3", "drawn 3/3"},
                               loader_step::none},
                    order_case{"the_next_write_fails",
                               {ack},
                               2,
                               {"sent :A", "drawn 1/3"},
                               loader_step::record_not_written}),
    [](const testing::TestParamInfo<order_case>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------- resends

loader_options record_replies(std::deque<std::string> replies)
{
    loader_options o;
    o.record_replies = std::move(replies);
    return o;
}

TEST(firmware_resend, nine_failed_replies_are_resent_and_the_upload_completes)
{
    const std::string hex = resend_image();
    // No reply at all reads as the loader's own "timed out" code.
    const update_run run = run_update(
        hex, loader(record_replies({ack, "", ack, "\x11", "\x11", ack, "\x12", ack, "\x15", "\x15", ack, "\x9c",
                                    "\x9c", "\x9c", ack, ack})));
    EXPECT_EQ(run.out, expected_startup() + nine_resends_output());
    EXPECT_EQ(run.received, nine_resends_received());
}

TEST(firmware_resend, tenth_failed_reply_ends_the_upload_whatever_its_code)
{
    const std::string hex = resend_image();
    const update_run run = run_update(
        hex, loader(record_replies({ack, "\x15", "\x15", "\x15", "\x15", "\x15", ack, ack, "\x12", "\x12", "\x12",
                                    "\x12", "\x17"})));
    const std::vector<std::string> l = split_lines(hex);
    std::string out = until_upload() + progress(1, 7);
    for (int i = 0; i < 5; i++)
        out += resend_message("validation", 3);
    out += progress(2, 7) + progress(3, 7);
    for (int i = 0; i < 4; i++)
        out += resend_message("bad record checksum", 5);
    out += "\n\a\aError: maximum Firmware updating errors (10) encountered- aborting!\n" + ending_in_loader();
    EXPECT_EQ(run.out, expected_startup() + out);
    EXPECT_EQ(run.received,
              monitor_bytes + greeting_bytes + sent(l[0]) + sent(l[2], 6) + sent(l[3]) + sent(l[4], 5));
}

// ------------------------------------------------------------ late replies

// A reply that comes only after the wait for it has run out belongs to the
// line already sent. Taken as the reply to a resend, it would shift every
// later reply onto the wrong record and never resend a refused one.
struct late_case {
    const char* name;
    std::map<int, std::string> late;  // by record line written, resends counted
    std::string upload_out;           // between the greeting and the ending
    std::vector<int> sends;           // how often each record of resend_image() goes out
};

void PrintTo(const late_case& c, std::ostream* os) { *os << c.name; }

class firmware_late_reply : public testing::TestWithParam<late_case> {};

TEST_P(firmware_late_reply, belongs_to_the_line_already_sent)
{
    const late_case& c = GetParam();
    loader_options o;
    o.late_replies = c.late;
    const update_run run = run_update(resend_image(), loader(o));
    EXPECT_EQ(run.out, expected_startup() + until_upload() + c.upload_out + "\n" + ending(true));
    const std::vector<std::string> l = split_lines(resend_image());
    std::string received = monitor_bytes + greeting_bytes;
    for (size_t i = 0, record = 0; i < l.size(); i++)
        if (l[i].rfind(':', 0) == 0)
            received += sent(l[i], c.sends.at(record++));
    EXPECT_EQ(run.received, received);
}

std::string progress_from(unsigned first, unsigned last, unsigned total)
{
    std::string s;
    for (unsigned i = first; i <= last; i++)
        s += progress(i, total);
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    firmware, firmware_late_reply,
    testing::Values(
        // Acknowledged late: not sent again, and nothing to report.
        late_case{"ack", {{2, ack}, {5, ack}}, progress_from(1, 7, 7), {1, 1, 1, 1, 1, 1, 1}},
        // What follows the late reply is not taken for the next line's reply.
        late_case{"ack_then_stray_bytes", {{2, ack + "\x15\x12"}}, progress_from(1, 7, 7), {1, 1, 1, 1, 1, 1, 1}},
        // Refused late: that record, and only it, goes out once more.
        late_case{"bad_checksum",
                  {{3, "\x12"}},
                  progress_from(1, 2, 7) + resend_message("bad record checksum", 4) + progress_from(3, 7, 7),
                  {1, 1, 2, 1, 1, 1, 1}},
        late_case{"validation_twice",
                  {{4, "\x15"}, {5, "\x15"}},
                  progress_from(1, 3, 7) + resend_message("validation", 5) + resend_message("validation", 5) +
                      progress_from(4, 7, 7),
                  {1, 1, 1, 3, 1, 1, 1}}),
    [](const testing::TestParamInfo<late_case>& p) { return std::string(p.param.name); });

// ------------------------------------------------------- the checked image

TEST(firmware_image, a_file_rewritten_after_the_check_cannot_change_what_is_sent)
{
    temp_dir dir;
    const std::string checked = make_hex_image(3);
    const std::string file = dir.write("fw.hex", checked);
    loopback_port port;
    play_loader(port);
    // While the operator reads the last warning, the file becomes an image
    // whose records are all damaged.
    std::string damaged = make_hex_image(5);
    for (size_t at = damaged.find('\n'); at != std::string::npos; at = damaged.find('\n', at + 1))
        damaged[at - 1] = damaged[at - 1] == '0' ? '1' : '0';
    const auto loader_device = port.device;
    port.device = [&](const std::string& w) {
        if (w == std::string("\x03\n", 2))
            dir.write("fw.hex", damaged);
        return loader_device(w);
    };
    const console_result r = run_console_on(port, "firmware 1 " + file + "\ny\n\nx\n");
    ASSERT_EQ(read_file_bytes(file), damaged);
    std::string received = monitor_bytes + greeting_bytes;
    std::string out = until_upload();
    const std::vector<std::string> l = split_lines(checked);
    for (size_t i = 0; i < l.size(); i++) {
        received += sent(l[i]);
        out += progress(static_cast<unsigned>(i + 1), static_cast<unsigned>(l.size()));
    }
    EXPECT_EQ(port.received, received);
    EXPECT_EQ(normalise_times(r.out), expected_startup() + out + "\n" + ending(true));
}

// ------------------------------------------------------- every way it stops

const std::string empty_echo = [] {
    std::string s;
    for (int i = 0; i < 20; i++)
        s += "[00] ";
    return s + "\n";
}();

struct stop_case {
    const char* name;
    std::function<void(loopback_port&)> device;
    std::string out;  // after the start-up text
    std::string received;
};

void PrintTo(const stop_case& c, std::ostream* os) { *os << c.name; }

class firmware_stops : public testing::TestWithParam<stop_case> {};

TEST_P(firmware_stops, with_its_message)
{
    const stop_case& c = GetParam();
    const update_run run = run_update(resend_image(), c.device);
    EXPECT_EQ(run.out, expected_startup() + c.out);
    EXPECT_EQ(run.received, c.received);
}

const std::vector<std::string> image_lines = split_lines(resend_image());
const std::string two_records = sent(image_lines[0]) + sent(image_lines[2]);

loader_options no_prompt()
{
    loader_options o;
    o.prompt = false;
    return o;
}

loader_options no_sync_ack()
{
    loader_options o;
    o.sync_ack = false;
    return o;
}

loader_options no_id_ack()
{
    loader_options o;
    o.id_ack = false;
    return o;
}

loader_options silent_monitor(loader_options o = {})
{
    o.monitor_prompt = false;
    return o;
}

std::string chatter_prompt_failure()
{
    std::string s = "\n\a\aError: did not receive the Tarnwicket Firmware prompt!\n"
                    "\nRead #1 got 1 char\nRead #2 got 19 chars:\n";
    for (int i = 0; i < 20; i++)
        s += "0x7a ";
    return s + "\n";
}

INSTANTIATE_TEST_SUITE_P(
    firmware, firmware_stops,
    testing::Values(
        stop_case{"buffer_full", loader(record_replies({ack, ack, "\x17"})),
                  until_upload() + progress(1, 7) + progress(2, 7) +
                      "\n\a\aError: Firmware updating error: buffer full on Line 4- aborting!\n" + ending_in_loader(),
                  monitor_bytes + greeting_bytes + two_records + sent(image_lines[3])},
        stop_case{"fatal", loader(record_replies({ack, ack, "\x18"})),
                  until_upload() + progress(1, 7) + progress(2, 7) +
                      "\n\a\aError: Firmware updating error: fatal on Line 4- aborting!\n" + ending_in_loader(),
                  monitor_bytes + greeting_bytes + two_records + sent(image_lines[3])},
        stop_case{"no_loader_prompt", loader(no_prompt()),
                  prompt + confirm + warning +
                      "\n\a\aError: did not receive the Tarnwicket Firmware prompt!\n"
                      "\nRead #1 got 0 chars\nRead #2 got 0 chars:\n\n" +
                      ending_in_loader(),
                  monitor_bytes},
        stop_case{"no_sync_acknowledgement", loader(no_sync_ack()),
                  prompt + confirm + warning + "\n\a\aError: did not synchronize with the Tarnwicket!\n" +
                      "\nRead #1 got 0 chars\nRead #2 got 0 chars:\n" + empty_echo + ending_in_loader(),
                  monitor_bytes + "\x16"},
        stop_case{"no_identifier_acknowledgement", loader(no_id_ack()),
                  prompt + confirm + warning + loader_connected +
                      "\n\a\aError: did not receive TaRnWk identifier acknowledgement!\n" +
                      "\nRead #1 got 0 chars\nRead #2 got 0 chars:\n" + empty_echo + ending_in_loader(),
                  monitor_bytes + greeting_bytes},
        // A device stuck printing must not hold the update before its
        // warning: the drain gives up at its limit and the update goes on,
        // here to find no loader prompt among the chatter. Chatter is no
        // monitor's answer, so the device is not said to be in its loader.
        stop_case{"endless_chatter", loader_failing([](loopback_port& p) { p.chatter = "z"; }),
                  prompt + confirm + warning + chatter_prompt_failure() + ending_never_answered(), monitor_bytes},

        // ----- the port fails: the reason, Disconnected, the verdict
        stop_case{"read_fails_while_draining", loader_failing([](loopback_port& p) { p.fail_read_at = 1; }),
                  // The Enter meant for the warning comes as an empty command.
                  prompt + confirm + read_lost + ending(false) + prompt, "\x03\n"},
        stop_case{"read_fails_after_the_reset", loader_failing([](loopback_port& p) { p.fail_read_at = 3; }),
                  prompt + confirm + warning + read_lost + ending_in_loader(), monitor_bytes},
        stop_case{"read_fails_awaiting_the_loader_prompt",
                  loader_failing([](loopback_port& p) { p.fail_read_at = 4; }),
                  prompt + confirm + warning + read_lost + ending_in_loader(), monitor_bytes},
        stop_case{"read_fails_awaiting_the_identifier_ack",
                  loader_failing([](loopback_port& p) { p.fail_read_at = 8; }),
                  prompt + confirm + warning + loader_connected + read_lost + ending_in_loader(),
                  monitor_bytes + greeting_bytes},
        stop_case{"device_vanishes_mid_upload",
                  loader_failing([](loopback_port& p) {
                      p.vanish_after = static_cast<long>((monitor_bytes + greeting_bytes + two_records).size());
                  }),
                  // The error starts on a line of its own, below the progress line.
                  until_upload() + progress(1, 7) + "\n" + read_lost + ending_in_loader(),
                  monitor_bytes + greeting_bytes + two_records},
        stop_case{"write_of_the_interrupt_fails", loader_failing([](loopback_port& p) { p.fail_write_at = 1; }),
                  prompt + confirm + "\a\aError: wrote 0 of 2, got error on port COM1: " + eio +
                      "\n\n\a\aError: wrote interrupt character, got error on port COM1\n" + ending(false) +
                      prompt,
                  ""},
        stop_case{"write_of_a_record_fails", loader_failing([](loopback_port& p) { p.fail_write_at = 6; }),
                  until_upload() + progress(1, 7) + "\n\a\aError: wrote 0 of " +
                      std::to_string(image_lines[2].size() + 1) + ", got error on port COM1: " + eio +
                      "\n\a\aError: wrote FIRMSYNC attention character, got error on port COM1\n" + ending_in_loader(),
                  monitor_bytes + greeting_bytes + sent(image_lines[0])},
        stop_case{"port_cannot_be_opened", loader_failing([](loopback_port& p) { p.open_results = {open_result::cannot_open}; }),
                  prompt + confirm + "\a\aError: cannot open COM port COM1 (loopback): " +
                      std::strerror(ENOENT) + "\n\a\aError: could not open COM port COM1\n" + failed + prompt +
                      prompt,
                  ""},
        stop_case{"port_cannot_be_reopened_for_the_loader",
                  loader_failing([](loopback_port& p) { p.open_results = {open_result::opened, open_result::cannot_open}; }),
                  prompt + confirm + warning + "\a\aError: cannot open COM port COM1 (loopback): " +
                      std::strerror(ENOENT) + "\n\a\aError: could not open COM port COM1\n" + stays_in_loader +
                      failed + prompt,
                  monitor_bytes},
        // ----- a monitor that did not answer the interrupt (another rate):
        // the device is said to be in its loader only once the loader greets
        stop_case{"silent_monitor_and_no_loader", loader(silent_monitor(no_prompt())),
                  prompt + confirm + warning +
                      "\n\a\aError: did not receive the Tarnwicket Firmware prompt!\n"
                      "\nRead #1 got 0 chars\nRead #2 got 0 chars:\n\n" +
                      ending_never_answered(),
                  monitor_bytes},
        stop_case{"silent_monitor_and_port_not_reopened",
                  loader_failing([](loopback_port& p) { p.open_results = {open_result::opened, open_result::cannot_open}; }, silent_monitor()),
                  prompt + confirm + warning + "\a\aError: cannot open COM port COM1 (loopback): " +
                      std::strerror(ENOENT) + "\n\a\aError: could not open COM port COM1\n" + never_answered +
                      failed + prompt,
                  monitor_bytes},
        stop_case{"silent_monitor_then_a_loader_that_fails", loader(silent_monitor(no_sync_ack())),
                  prompt + confirm + warning + "\n\a\aError: did not synchronize with the Tarnwicket!\n" +
                      "\nRead #1 got 0 chars\nRead #2 got 0 chars:\n" + empty_echo + ending_in_loader(),
                  monitor_bytes + "\x16"},
        // The reset never reached the device, which is still in its monitor.
        stop_case{"write_of_the_reset_fails", loader_failing([](loopback_port& p) { p.fail_write_at = 2; }),
                  prompt + confirm + warning + "\a\aError: wrote 0 of 6, got error on port COM1: " + eio +
                      "\n\n\a\aError: wrote reset command, got error on port COM1\n" + ending(false),
                  std::string("\x03\n", 2)}),
    [](const testing::TestParamInfo<stop_case>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------- long uploads

// The warning promises less than 5 minutes; an image that needs more at
// 19200 baud (10 bits a character: each line, its CR and the one-byte reply)
// adds a line with its own estimate, whole seconds rounded up.
TEST(firmware_warning, an_image_over_five_minutes_at_the_loader_rate_says_how_long)
{
    for (unsigned records : {2100u, 2200u}) {
        const std::string hex = make_hex_image(records, 128);
        const std::vector<std::string> lines = split_lines(hex);
        size_t characters = 0;
        for (const std::string& line : lines)
            characters += line.size() + 2;
        const size_t seconds = (characters * 10 + 19199) / 19200;
        std::string expected = warning;
        if (seconds > 300) {
            const std::string promise = "less than 5 minutes.\n";
            expected.insert(expected.find(promise) + promise.size(),
                            "This image will take about " + std::to_string(seconds) + " s (" +
                                std::to_string((seconds + 59) / 60) + " minutes) at 19200 baud.\n");
        }
        loader_options o;
        o.record_replies = {std::string(1, 0x18)};  // fatal at once: the upload itself is not the point
        const update_run run = run_update(hex, loader(o));
        const std::string start = expected_startup() + prompt + confirm + expected + loader_connected;
        EXPECT_EQ(run.out.substr(0, start.size()), start) << records << " records, " << seconds << " s";
    }
}

// ---------------------------------------------------------------- port untouched

struct untouched_case {
    const char* name;
    std::string hex;
    std::string answers;
    std::string out;
    int status;
};

void PrintTo(const untouched_case& c, std::ostream* os) { *os << c.name; }

class firmware_refused : public testing::TestWithParam<untouched_case> {};

TEST_P(firmware_refused, never_touches_the_port)
{
    const untouched_case& c = GetParam();
    temp_dir dir;
    const std::string file = dir.write("fw.hex", c.hex);
    loopback_port port;
    play_loader(port);
    const console_result r = run_console_on(port, "firmware 1 " + file + "\n" + c.answers);
    EXPECT_EQ(r.out, expected_startup() + prompt + confirm + c.out);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(port.opens.empty());
    EXPECT_EQ(port.received, "");
}

INSTANTIATE_TEST_SUITE_P(
    firmware, firmware_refused,
    testing::Values(
        untouched_case{"declined", make_hex_image(1), "n\nx\n", not_updated + prompt, 0},
        untouched_case{"empty_answer", make_hex_image(1), "\nx\n", not_updated + prompt, 0},
        untouched_case{"end_of_input", make_hex_image(1), "", "\n" + not_updated + prompt + "\n", 1},
        untouched_case{"file_fails_verification", ":10010000214601360121470136007EFE09D2190141\n", "y\nx\n",
                       "\a\aError: checksum mismatch (0x01) for line 1 in Firmware file!\n"
                       "\a\aError: Firmware file has some kind of error!\n" +
                           failed + prompt,
                       0}),
    [](const testing::TestParamInfo<untouched_case>& p) { return std::string(p.param.name); });

TEST(firmware_timing, reads_wait_as_the_table_says)
{
    temp_dir dir;
    const std::string file = dir.write("fw.hex", make_hex_image(2));
    loopback_port port;
    play_loader(port);
    auto prog = loopback_program(port);
    prog->timing = program_timing{};
    run_console_on(*prog, port, "firmware 1 " + file + "\ny\n\nx\n");
    // Drain (the monitor's prompt, then a quiet line), the monitor's last
    // words, prompt, sync, identifier (each a long wait and a short one),
    // then one reply per record.
    std::vector<int> expected{100, 100, 50, 20000, 100, 20000, 30, 5000, 200};
    size_t records = 0;
    for (const std::string& line : split_lines(make_hex_image(2)))
        records += line.rfind(':', 0) == 0;
    expected.insert(expected.end(), records, 100);
    EXPECT_EQ(port.read_waits, expected);
}

// After a reply's wait ran out, the line is listened to until it has been
// quiet for late_reply_quiet_ms, whether a late reply came or none at all,
// and only then does the next line go out.
TEST(firmware_timing, a_missed_reply_is_waited_out_before_the_next_line)
{
    temp_dir dir;
    const std::string file = dir.write("fw.hex", make_hex_image(2));
    loopback_port port;
    loader_options o;
    o.late_replies = {{2, ack}};
    o.record_replies = {ack, "", ack, ack};  // the third line goes unanswered
    play_loader(port, o);
    auto prog = loopback_program(port);
    prog->timing = program_timing{};
    const console_result r = run_console_on(*prog, port, "firmware 1 " + file + "\ny\n\nx\n");
    EXPECT_NE(r.out.find(succeeded), std::string::npos) << r.out;
    const std::vector<int> greeting{100, 100, 50, 20000, 100, 20000, 30, 5000, 200};
    std::vector<int> expected = greeting;
    // Record 1; record 2 answered late (then quiet); record 3 unanswered,
    // then its resend; record 4.
    for (int wait : {100, 100, 250, 250, 100, 250, 100, 100})
        expected.push_back(wait);
    EXPECT_EQ(port.read_waits, expected);
}

// The command table refuses firmware while connected: nothing is asked and
// the port is not opened again.
TEST(firmware_command, refused_while_connected)
{
    loopback_port port;
    play_monitor(port);
    const console_result r = run_console_on(port, "connect 3\nfirmware 3 none.hex\ny\nx\n");
    const std::string refused = prompt + "\a\aError: already Connected, Disconnect first!\n";
    ASSERT_NE(r.out.find(refused + prompt + "\a\aError: unknown command: y\n"), std::string::npos) << r.out;
    EXPECT_EQ(port.opens.size(), 1u);
}

}  // namespace
