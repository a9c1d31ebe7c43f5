// The firmware update end to end: the real tarnwicket against the real
// tarnwicket-emu on a pseudo-terminal. Whole outputs are compared; only the
// two time fields of the progress line are normalised. The bytes the device
// received and the image its loader programmed are compared too.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

#include "tests/device/hex_image.h"
#include "tests/support/emulator.h"
#include "tests/support/transcript.h"

namespace {

const std::string prompt = "Command> ";
// Asked right after the firmware command; the first answer line decides it, and an empty answer
// takes the bracketed default, as the empty_answer case shows.
const std::string confirm =
    "\a\aWARNING! This will alter the Tarnwicket firmware!\nDo you want to continue (n or y)? [n]: ";
// Printed after a yes; the empty second line of the default answers "y\n\nx\n" is the Enter it
// waits for.
const std::string warning =
    "\n\a\aWARNING! The Tarnwicket Firmware is about to be updated!\n"
    "This will take less than 5 minutes.\n"
    "Do NOT interrupt the process once started!\n"
    "If power is interrupted during this process you may not be able\n"
    "to communicate with the Tarnwicket due to firmware corruption.\n"
    "If this happens correct the power problem and restart this entire process.\n\n"
    "Type the Enter key when you are ready to continue...";
// Printed only once the identifier has gone out: the no-sync test expects output without it, the
// no-identifier test with it.
const std::string connected = "\a\nConnected at 19200\n";
const std::string succeeded =
    "\a\aFirmware update succeeded!\n\nDon't forget to Configure Operating Parameters, Process Rules\n"
    "and Download these to the Tarnwicket!\n";
// Shared by failed uploads and by a firmware file that fails verification.
const std::string failed = "Error: Firmware update failed!\n\tTry again!\n";
const std::string not_updated = "Tarnwicket Firmware will NOT be updated!\n";

// What the device receives before the loader is reached: the interrupt at
// the monitor's rate, then the reset command.
const std::string monitor_bytes = std::string("\x03\n", 2) + "reset\n";
// The no-sync test expects only the first byte received, so the identifier goes out only after
// that byte is acknowledged.
const std::string greeting_bytes = "\x16TaRnWk1.0";

struct update_run {
    // Exit status, stdout and stderr of the tarnwicket run.
    process_result result;
    std::string out;        // stdout with the progress time fields normalised
    std::string received;   // every byte the device received
    std::string image;      // what the loader programmed ("" when it never finished)
    std::string emulator;   // the emulator's own output, for failure messages
};

std::string normalise_times(const std::string& out)
{
    // Matches the CR that rewrites the progress line and both second counts, the first of which
    // may be negative. For example, "\r  12s TTC 3s " becomes "\r#s TTC #s ", which progress()
    // then reproduces.
    static const std::regex times("\r *-?[0-9]+s TTC +[0-9]+s ");
    return std::regex_replace(out, times, "\r#s TTC #s ");
}

update_run run_update(const std::string& hex, const std::vector<std::string>& emulator_args,
                      const std::string& answers = "y\n\nx\n")
{
    temp_dir dir;
    const std::string file = dir.write("fw.hex", hex);
    std::vector<std::string> args{"--received", dir.file("received.bin"), "--save-image",
                                  dir.file("image.txt")};
    args.insert(args.end(), emulator_args.begin(), emulator_args.end());
    emulator_process emu(args);
    update_run run;
    run.result = run_tarnwicket("firmware 1 " + file + "\n" + answers, "", {emu.com_env(1)});
    // Stopped before its files are read, so they are read after it has finished with them.
    emu.stop();
    run.out = normalise_times(run.result.out);
    run.received = read_file_bytes(dir.file("received.bin"));
    run.image = read_file_bytes(dir.file("image.txt"));
    run.emulator = emu.output();
    return run;
}

std::string progress(unsigned acknowledged, unsigned total)
{
    char text[32];
    // One decimal, width 4. For progress(1, 7), 100/7 = 14.285… prints " 14.3%" and the bar has 59
    // * 1 / 7 = 8 '=' (integer division); at 7 of 7 it is "100.0%" with 59.
    std::snprintf(text, sizeof text, "\r#s TTC #s %4.1f%% ", 100.0 * acknowledged / total);
    return text + std::string(59 * acknowledged / total, '=');
}

// Everything printed from the command to the start of the upload.
std::string until_upload() { return prompt + confirm + warning + connected + "\n\n"; }

std::string ending(bool success)
{
    // The failure ending is used for every failed or aborted upload, and it still ends at a
    // prompt.
    return "Disconnected\n" + (success ? succeeded : failed) + prompt;
}

std::vector<std::string> split_lines(const std::string& text)
{
    // Splits on LF and drops one trailing CR, so a CR LF file yields the same lines as an LF file;
    // a final newline adds no empty line.
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Record lines as the loader receives them: CR-terminated, no LF.
std::string sent(const std::string& line, int times = 1)
{
    std::string s;
    for (int i = 0; i < times; i++)
        s += line + "\r";
    return s;
}

void expect_run(const update_run& run, const std::string& out, const std::string& received)
{
    // Expected output always starts with expected_startup(). On a mismatch the emulator's output
    // is printed with the failure. Every case, failed uploads included, expects status 0 and
    // nothing on stderr.
    EXPECT_EQ(run.out, expected_startup() + out) << run.emulator;
    EXPECT_EQ(run.received, received);
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.result.err, "");
}

// ---------------------------------------------------------------- success

struct success_case {
    const char* name;
    std::string hex;
    std::vector<std::string> emulator_args;
};

// Test listings show the case name, not the bytes of the case.
void PrintTo(const success_case& c, std::ostream* os) { *os << c.name; }

class firmware_upload : public testing::TestWithParam<success_case> {};

// Builds the expected output and the bytes the device should receive from the image itself: one
// progress line and one CR-terminated send per record, in file order.
TEST_P(firmware_upload, programs_every_record)
{
    const success_case& c = GetParam();
    const update_run run = run_update(c.hex, c.emulator_args);

    std::string out = until_upload();
    std::string received = monitor_bytes + greeting_bytes;
    unsigned total = 0;
    // A line is a record when it starts with ':' (rfind at 0 tests only the start). Other lines
    // are neither counted nor sent.
    for (const std::string& line : split_lines(c.hex))
        total += line.rfind(':', 0) == 0;
    unsigned acknowledged = 0;
    for (const std::string& line : split_lines(c.hex)) {
        if (line.rfind(':', 0) != 0)
            continue;
        out += progress(++acknowledged, total);
        received += sent(line);
    }
    // After the last progress line comes a single newline, then the ending.
    expect_run(run, out + "\n" + ending(true), received);
    EXPECT_EQ(run.image, programmed_image(c.hex));
    // Ensures the equality above is not two empty strings.
    EXPECT_NE(run.image, "");
}

std::string longest_records_crlf()
{
    // 128 data bytes make ':' + 2 length + 4 address + 2 type + 256 data + 2 checksum = 267
    // characters.
    std::vector<uint8_t> full(128);
    for (size_t i = 0; i < full.size(); i++)
        full[i] = static_cast<uint8_t>(0xA5 ^ i);
    return hex_record(2, 0, {0x10, 0x00}) + "\r\n" + hex_record(0, 0x0100, full) + "\r\n" +
           hex_record(0, 0x0180, {0x7E}) + "\r\n" + hex_record(1, 0, {}) + "\r\n";
}

// Tests are named by each case's name field.
INSTANTIATE_TEST_SUITE_P(
    device, firmware_upload,
    testing::Values(success_case{"example_image", read_file_bytes(source_dir() + "/examples/firmware.hex"), {}},
                    // 267 characters, the longest record verification accepts,
                    // goes out whole; CR LF line ends go out as CR only.
                    success_case{"longest_record_crlf", longest_records_crlf(), {}},
                    success_case{"prompt_among_other_text", make_hex_image(3), {"--enq-buried"}}),
    [](const testing::TestParamInfo<success_case>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------- resends

// Seven records; line 2 is not a record, so record n (n > 1) is on line n + 1.
std::string resend_image()
{
    // Type 4 record, then a non-record line, then five 16-byte records at 0x40, 0x50 … 0x80 filled
    // with 1 … 5, then the end record: 7 records on 8 lines.
    std::string hex = hex_record(4, 0, {0x08, 0x00}) + "\n; not a record\n";
    for (unsigned i = 0; i < 5; i++)
        hex += hex_record(0, 0x40 + 16 * i, std::vector<uint8_t>(16, static_cast<uint8_t>(i + 1))) + "\n";
    return hex + hex_record(1, 0, {}) + "\n";
}

std::string resend_message(const std::string& what, unsigned line)
{
    // Reports the file line, not the record number: record n sits on line n + 1.
    return "\n\a\aError: Firmware updating error: " + what + " on Line " + std::to_string(line) +
           ", resending.\n";
}

TEST(firmware_device, nine_failed_replies_are_resent_and_the_upload_completes)
{
    const std::string hex = resend_image();
    // Each "n:codes" gives record n's replies in order before it is accepted. Records 2 to 6 fail
    // 1 + 2 + 1 + 2 + 3 = 9 times, one short of the limit, and each failure prints a message and
    // sends the same line again.
    const update_run run =
        run_update(hex, {"--loader-reply", "2:00", "--loader-reply", "3:11,11", "--loader-reply", "4:12",
                         "--loader-reply", "5:15,15", "--loader-reply", "6:9c,9c,9c"});
    const std::vector<std::string> l = split_lines(hex);  // l[i] is line i + 1
    const std::string out =
        until_upload() + progress(1, 7) + resend_message("timed out", 3) + progress(2, 7) +
        resend_message("didn't get start character", 4) + resend_message("didn't get start character", 4) +
        progress(3, 7) + resend_message("bad record checksum", 5) + progress(4, 7) +
        resend_message("validation", 6) + resend_message("validation", 6) + progress(5, 7) +
        resend_message("unknown (0x9c)", 7) + resend_message("unknown (0x9c)", 7) +
        resend_message("unknown (0x9c)", 7) + progress(6, 7) + progress(7, 7) + "\n" + ending(true);
    // A record with k failed replies is sent k + 1 times, e.g. record 6 (l[6]) four times.
    expect_run(run, out,
               monitor_bytes + greeting_bytes + sent(l[0]) + sent(l[2], 2) + sent(l[3], 3) + sent(l[4], 2) +
                   sent(l[5], 3) + sent(l[6], 4) + sent(l[7]));
    EXPECT_EQ(run.image, programmed_image(hex));
}

TEST(firmware_device, tenth_failed_reply_ends_the_upload_whatever_its_code)
{
    const std::string hex = resend_image();
    // Five failures on record 2 and five on record 4 reach ten, so the count runs over the whole
    // upload, not per record. Record 4's tenth reply, 17, would abort on its own as buffer full,
    // yet the maximum-errors message is what is printed.
    const update_run run =
        run_update(hex, {"--loader-reply", "2:15,15,15,15,15", "--loader-reply", "4:12,12,12,12,17"});
    const std::vector<std::string> l = split_lines(hex);
    std::string out = until_upload() + progress(1, 7);
    for (int i = 0; i < 5; i++)
        out += resend_message("validation", 3);
    out += progress(2, 7) + progress(3, 7);
    for (int i = 0; i < 4; i++)
        out += resend_message("bad record checksum", 5);
    out += "\n\a\aError: maximum Firmware updating errors (10) encountered- aborting!\n" + ending(false);
    // The tenth failed reply sends nothing more: l[4] goes out once plus four resends.
    expect_run(run, out,
               monitor_bytes + greeting_bytes + sent(l[0]) + sent(l[2], 6) + sent(l[3]) + sent(l[4], 5));
    // The loader never finished, so no image was programmed.
    EXPECT_EQ(run.image, "");
}

struct abort_case {
    const char* name;
    const char* reply;
    std::string message;
};

void PrintTo(const abort_case& c, std::ostream* os) { *os << c.name; }

class firmware_abort : public testing::TestWithParam<abort_case> {};

TEST_P(firmware_abort, ends_on_the_first_such_reply)
{
    const std::string hex = resend_image();
    const update_run run = run_update(hex, {"--loader-reply", std::string("3:") + GetParam().reply});
    const std::vector<std::string> l = split_lines(hex);
    expect_run(run, until_upload() + progress(1, 7) + progress(2, 7) + GetParam().message + ending(false),
               monitor_bytes + greeting_bytes + sent(l[0]) + sent(l[2]) + sent(l[3]));
    EXPECT_EQ(run.image, "");
}

INSTANTIATE_TEST_SUITE_P(
    device, firmware_abort,
    testing::Values(
        abort_case{"buffer_full", "17", "\n\a\aError: Firmware updating error: buffer full on Line 4- aborting!\n"},
        abort_case{"fatal", "18", "\n\a\aError: Firmware updating error: fatal on Line 4- aborting!\n"}),
    [](const testing::TestParamInfo<abort_case>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------- loader greeting

const std::string empty_echo = [] {
    // Twenty "[00] " entries and a newline. It follows the sync and identifier failures, while the
    // missing-prompt failure prints no such line.
    std::string s;
    for (int i = 0; i < 20; i++)
        s += "[00] ";
    return s + "\n";
}();

// Each waits out a loader time-out (20 s, 20 s, 5 s): separate tests, so
// CTest runs them side by side.
TEST(firmware_device, no_loader_prompt)
{
    const update_run run = run_update(make_hex_image(2), {"--no-enq"});
    // Nothing past the monitor bytes reaches the device, because the greeting waits for the loader
    // prompt.
    expect_run(run,
               prompt + confirm + warning +
                   "\n\a\aError: did not receive the Tarnwicket Firmware prompt!\n"
                   "\nRead #1 got 0 chars\nRead #2 got 0 chars:\n\n" +
                   ending(false),
               monitor_bytes);
}

TEST(firmware_device, no_sync_acknowledgement)
{
    const update_run run = run_update(make_hex_image(2), {"--no-sync-ack"});
    expect_run(run,
               prompt + confirm + warning + "\n\a\aError: did not synchronize with the Tarnwicket!\n" +
                   "\nRead #1 got 0 chars\nRead #2 got 0 chars:\n" + empty_echo + "\n" + ending(false),
               monitor_bytes + "\x16");
}

TEST(firmware_device, no_identifier_acknowledgement)
{
    const update_run run = run_update(make_hex_image(2), {"--no-id-ack"});
    // The whole greeting went out and "Connected" was printed before the identifier
    // acknowledgement timed out.
    expect_run(run,
               prompt + confirm + warning + connected +
                   "\n\a\aError: did not receive TaRnWk identifier acknowledgement!\n" +
                   "\nRead #1 got 0 chars\nRead #2 got 0 chars:\n" + empty_echo + "\n" + ending(false),
               monitor_bytes + greeting_bytes);
}

// ---------------------------------------------------------------- port untouched

struct untouched_case {
    // Output expected after the confirmation question.
    const char* name;
    std::string hex;
    std::string answers;
    std::string out;
    // tarnwicket's exit status.
    int status;
};

void PrintTo(const untouched_case& c, std::ostream* os) { *os << c.name; }

class firmware_refused : public testing::TestWithParam<untouched_case> {};

TEST_P(firmware_refused, never_touches_the_port)
{
    const untouched_case& c = GetParam();
    const update_run run = run_update(c.hex, {}, c.answers);
    EXPECT_EQ(run.out, expected_startup() + prompt + confirm + c.out) << run.emulator;
    EXPECT_EQ(run.result.status, c.status);
    // The emulator received not a single byte.
    EXPECT_EQ(run.received, "");
}

// An empty answer counts as no. End of input prints a newline on each side and exits with status
// 1. A file failing verification ends the command after the yes, before the warning, so the device
// receives nothing.
INSTANTIATE_TEST_SUITE_P(
    device, firmware_refused,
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

}  // namespace
