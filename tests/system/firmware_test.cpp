// The firmware update end to end: the real tarnwicket against the real
// tarnwicket-emu on a pseudo-terminal. Every loader reply, time-out and port
// fault is checked in tests/console against the scripted loader; these cases
// prove the real port, the rate change to the loader and the emulator agree
// with it. Whole outputs are compared; only the two time fields of the
// progress line are normalised. The bytes the device received and the image
// its loader programmed are compared too.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/console_texts.h"
#include "tests/support/emulated_run.h"
#include "tests/support/firmware_dialogue.h"
#include "tests/support/hex_image.h"
#include "tests/support/transcript.h"
#include "tests/support/wine.h"

namespace {

using namespace firmware_dialogue;

// The update of `file` (in `dir`, where the emulator's files go too).
emulated_run run_upload(const temp_dir& dir, const std::string& file,
                          const std::vector<std::string>& emulator_args, const std::string& answers = "y\n\nx\n")
{
    emulated_run run = run_emulated(dir, "firmware 1 " + file + "\n" + answers, emulator_args);
    run.result.out = normalise_times(run.result.out);
    return run;
}

emulated_run run_update(const std::string& hex, const std::vector<std::string>& emulator_args,
                          const std::string& answers = "y\n\nx\n")
{
    temp_dir dir;
    return run_upload(dir, dir.write("fw.hex", hex), emulator_args, answers);
}

void expect_run(const emulated_run& run, const std::string& out, const std::string& received)
{
    EXPECT_EQ(run.result.out, expected_startup() + out) << run.emulator_output;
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

// A clean upload of `hex`: every record sent once and acknowledged, in
// order, and programmed once.
void expect_uploaded_once(const emulated_run& run, const std::string& hex)
{
    std::string out = until_upload();
    std::string received = monitor_bytes + greeting_bytes;
    unsigned total = 0;
    for (const std::string& line : split_lines(hex))
        total += line.rfind(':', 0) == 0;
    unsigned acknowledged = 0;
    for (const std::string& line : split_lines(hex)) {
        if (line.rfind(':', 0) != 0)
            continue;
        out += progress(++acknowledged, total);
        received += sent(line);
    }
    expect_run(run, out + "\n" + ending(true), received);
    EXPECT_EQ(run.image, programmed_image(hex));
    EXPECT_NE(run.image, "");
}

TEST_P(firmware_upload, programs_every_record)
{
    const success_case& c = GetParam();
    expect_uploaded_once(run_update(c.hex, c.emulator_args), c.hex);
}

INSTANTIATE_TEST_SUITE_P(
    device, firmware_upload,
    testing::Values(success_case{"example_image", read_file_bytes(source_dir() + "/examples/firmware.hex"), {}},
                    // 267 characters, the longest record verification accepts,
                    // goes out whole; CR LF line ends go out as CR only.
                    success_case{"prompt_among_other_text", make_hex_image(3), {"--enq-buried"}}),
    [](const testing::TestParamInfo<success_case>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------- resends

TEST(firmware_device, nine_failed_replies_are_resent_and_the_upload_completes)
{
    const std::string hex = resend_image();
    const emulated_run run =
        run_update(hex, {"--loader-reply", "2:00", "--loader-reply", "3:11,11", "--loader-reply", "4:12",
                         "--loader-reply", "5:15,15", "--loader-reply", "6:9c,9c,9c"});
    expect_run(run, nine_resends_output(), nine_resends_received());
    EXPECT_EQ(run.image, programmed_image(hex));
}

// ---------------------------------------------------------------- late replies

// `records` data records of 128 bytes, the longest the loader takes: 268
// characters with the CR, 140 ms on the line at 19200.
std::string longest_records_image(unsigned records)
{
    std::string hex = hex_record(4, 0, {0x08, 0x01}) + "\n";
    for (unsigned r = 0; r < records; r++) {
        std::vector<uint8_t> data(128);
        for (size_t i = 0; i < data.size(); i++)
            data[i] = static_cast<uint8_t>(r * 37 + i);
        hex += hex_record(0, 128 * r, data) + "\n";
    }
    return hex + hex_record(1, 0, {}) + "\n";
}

// Replies later than the 100 ms reply wait, from a loader still busy: each
// belongs to the line already sent, so no line goes out twice and none is
// programmed twice. With --pace a 128-byte record's reply is late anyway
// when the port's write returns before the bytes have left the line.
struct late_case {
    const char* name;
    std::string hex;
    std::vector<std::string> emulator_args;
};

void PrintTo(const late_case& c, std::ostream* os) { *os << c.name; }

class firmware_late_reply : public testing::TestWithParam<late_case> {};

TEST_P(firmware_late_reply, acknowledges_the_line_already_sent)
{
    const late_case& c = GetParam();
    expect_uploaded_once(run_update(c.hex, c.emulator_args), c.hex);
}

INSTANTIATE_TEST_SUITE_P(
    device, firmware_late_reply,
    testing::Values(late_case{"example_image",
                              read_file_bytes(source_dir() + "/examples/firmware.hex"),
                              {"--loader-delay", "2:150", "--loader-delay", "3:200", "--loader-delay", "40:180",
                               "--loader-delay", "82:150"}},
                    late_case{"longest_records_paced",
                              longest_records_image(6),
                              {"--pace", "--loader-delay", "3:60", "--loader-delay", "6:100"}}),
    [](const testing::TestParamInfo<late_case>& p) { return std::string(p.param.name); });

TEST(firmware_device, a_late_refusal_resends_that_record_once)
{
    const std::string hex = resend_image();
    // Record 4 (line 5) is refused with "bad checksum", 200 ms late.
    const emulated_run run = run_update(hex, {"--loader-reply", "4:12", "--loader-delay", "4:200"});
    const std::vector<std::string> l = split_lines(hex);
    const std::string out = until_upload() + progress(1, 7) + progress(2, 7) + progress(3, 7) +
                            resend_message("bad record checksum", 5) + progress(4, 7) + progress(5, 7) +
                            progress(6, 7) + progress(7, 7) + "\n" + ending(true);
    expect_run(run, out,
               monitor_bytes + greeting_bytes + sent(l[0]) + sent(l[2]) + sent(l[3]) + sent(l[4], 2) +
                   sent(l[5]) + sent(l[6]) + sent(l[7]));
    EXPECT_EQ(run.image, programmed_image(hex));
}

// ---------------------------------------------------------------- the port by its path

// Adapters are best named by their stable link (a by-id path), far longer
// than a COM name. The reset sends the device into its loader; the port is
// then reopened by the whole path at the loader's rate, or the device would
// wait in its loader for nothing.
TEST(firmware_device, uploads_through_a_long_by_id_link)
{
    if (wine_lane())
        GTEST_SKIP() << "the Windows build names every port COMn";
    temp_dir dir;
    const std::string by_id = dir.file("serial/by-id");
    ASSERT_EQ(::mkdir(dir.file("serial").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(by_id.c_str(), 0700), 0);
    // The command line holds 255 characters: "firmware ", the path, " fw.hex".
    std::string link = by_id + "/usb-Maker_Serial_Bridge_Controller_";
    link += std::string(230 - link.size() - std::string("-if00-port0").size(), 'X') + "-if00-port0";
    ASSERT_EQ(link.size(), 230u);
    const std::string hex = read_file_bytes(source_dir() + "/examples/firmware.hex");
    dir.write("fw.hex", hex);
    const emulated_run run = run_emulated(dir, "firmware " + link + " fw.hex\ny\n\nx\n", {"--link", link});
    emulated_run normalised = run;
    normalised.result.out = normalise_times(run.result.out);
    expect_uploaded_once(normalised, hex);
}

// ---------------------------------------------------------------- a device at another rate

// What the device hears of bytes sent at another rate than its own, as the
// emulator documents it: every byte turned into one with its top bit set.
std::string garbled(const std::string& sent)
{
    std::string out;
    for (unsigned char b : sent)
        out += static_cast<char>(0x80 | (~b & 0x7F));
    return out;
}

// The monitor keeps a rate set with baud after the connection ends: the
// update's interrupt and reset reach it as noise, its monitor never answers,
// and it is not said to be in its loader. The device indeed still answers
// at the rate it was left at.
TEST(firmware_device, a_device_left_at_another_rate_is_not_said_to_be_in_its_loader)
{
    temp_dir dir;
    dir.write("fw.hex", make_hex_image(2));
    const emulated_run run = run_emulated(
        dir, "connect com1\nbaud 4800\ndisconnect\nfirmware 1 fw.hex\ny\n\nconnect com1 4800\nx\n", {});
    // disconnect reminds the operator of the rate baud left the device at.
    EXPECT_EQ(run.result.out,
              expected_startup() + prompt + connected(9600) + prompt + rate_changed(4800) + prompt +
                  "Disconnected\n" + still_at(4800, 9600) + prompt + confirm + warning +
                  "\n\a\aError: did not receive the Tarnwicket Firmware prompt!\n"
                  "\nRead #1 got 0 chars\nRead #2 got 0 chars:\n\n" +
                  "Disconnected\n" + never_answered + failed + prompt + connected(4800) + prompt)
        << run.emulator_output;
    const std::string handshake = "\x03\nversion\n";
    EXPECT_EQ(run.received, handshake + "host 4800\n\n" + garbled(monitor_bytes) + handshake);
    EXPECT_EQ(run.image, "");
    EXPECT_EQ(run.result.status, 0);
}

// ---------------------------------------------------------------- a pipe

// Writes `text` into the FIFO `path` once a reader has opened it; gives up
// after 60 s without one, so a utility that never opens it cannot hang the
// test.
void feed_fifo(const std::string& path, const std::string& text)
{
    int fd = -1;
    for (int tries = 0; tries < 6000 && fd < 0; tries++) {
        fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (fd < 0)
        return;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

// A file that can be read only once (firmware 1 <(make-image) in a shell):
// what the check read is what goes out, all of it.
TEST(firmware_device, a_pipe_is_read_once_and_uploaded_whole)
{
    if (wine_lane())
        GTEST_SKIP() << "a FIFO is a POSIX file; the Windows build is not given one";
    const std::string hex = read_file_bytes(source_dir() + "/examples/firmware.hex");
    temp_dir dir;
    const std::string fifo = dir.file("image.hex");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer(feed_fifo, fifo, hex);
    const emulated_run run = run_upload(dir, fifo, {});
    writer.join();
    expect_uploaded_once(run, hex);
}

}  // namespace
