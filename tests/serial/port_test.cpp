// The POSIX port layer against a pseudo-terminal whose master end the test
// plays: time-outs, framing, exclusive use and every failure path.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "common/interrupt.h"
#include "console/port_messages.h"
#include "serial/os_port.h"
#include "tests/support/captured.h"
#include "tests/support/console_texts.h"
#include "tests/support/process.h"
#include "tests/support/pty.h"

namespace {

using steady = std::chrono::steady_clock;

const char* const com = "COM5";


class port_on_pty : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("TARNWICKET_COM5", peer.path().c_str(), 1);
    }
    void TearDown() override { port.close(); }

    // The port's calls, with every failure worded into `messages` as the
    // console words it.
    open_result port_open(const char* name, int32_t rate) { return said(port.open(port_address_of(name), rate)); }
    int port_read(void* buf, int size, int timeout_ms) { return said(port.read(buf, size, timeout_ms)); }
    int port_write(const void* buf, int len) { return said(port.write(buf, len)); }
    int port_drain(void* scratch, int size, int timeout_ms, int64_t limit_ms)
    {
        return said(port.drain(scratch, size, timeout_ms, limit_ms));
    }
    int said(int code)
    {
        if (code < 0)
            print_port_error(messages.file(), port.last_error());
        return code;
    }
    open_result said(open_result r)
    {
        if (r != open_result::opened)
            print_port_error(messages.file(), port.last_error());
        return r;
    }

    pty_peer peer;
    captured messages;
    os_port port;
};

TEST_F(port_on_pty, line_is_raw_8n1_without_flow_control)
{
    ASSERT_EQ(port_open(com, 9600), open_result::opened);
    termios t{};
    ASSERT_EQ(tcgetattr(peer.held(), &t), 0);
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS | CLOCAL | CREAD), CS8 | CLOCAL | CREAD);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));

    // Every byte value crosses unchanged both ways (NUL only host to device).
    std::string all;
    for (int b = 0; b < 256; b++)
        all += static_cast<char>(b);
    ASSERT_EQ(port_write(all.data(), 256), 256);
    EXPECT_EQ(peer.receive(), all);
    ASSERT_TRUE(peer.send(all.substr(1)));
    char got[255];
    ASSERT_EQ(port_read(got, 255, 1000), 255);
    EXPECT_EQ(std::string(got, 255), all.substr(1));
    EXPECT_EQ(messages.text(), "");
}

struct deadline_case {
    int32_t rate;
    int size;
    int timeout_ms;
    int expected_ms;  // timeout + 10 + size * (10000 / rate)
};

class read_deadline : public port_on_pty, public testing::WithParamInterface<deadline_case> {};

TEST_P(read_deadline, silent_line_returns_nothing_after_the_whole_time_out)
{
    const deadline_case& c = GetParam();
    ASSERT_EQ(port_open(com, c.rate), open_result::opened);
    std::vector<char> buf(static_cast<size_t>(c.size));
    const auto start = steady::now();
    EXPECT_EQ(port_read(buf.data(), c.size, c.timeout_ms), 0);
    const double elapsed = ms_since(start);
    EXPECT_GE(elapsed, c.expected_ms - 0.5);
    // The lower bound is the exact one; the upper only catches a wait of the
    // wrong size, with room for a machine busy with other tests.
    EXPECT_LT(elapsed, c.expected_ms * 1.5 + 100);
}

INSTANTIATE_TEST_SUITE_P(port, read_deadline,
                         testing::Values(deadline_case{9600, 1, 100, 111},
                                         deadline_case{4800, 100, 50, 260},
                                         deadline_case{57600, 1024, 20, 30},
                                         deadline_case{14400, 10, 40, 50}),
                         [](const testing::TestParamInfo<deadline_case>& p) {
                             return "rate_" + std::to_string(p.param.rate) + "_size_" +
                                    std::to_string(p.param.size);
                         });

TEST_F(port_on_pty, read_returns_once_size_bytes_counted_without_nul)
{
    ASSERT_EQ(port_open(com, 9600), open_result::opened);
    ASSERT_TRUE(peer.send(std::string("a\0b\0\0", 5)));
    // The clock starts before the sender does, so that a busy machine can
    // only make the read look longer, never shorter.
    const auto start = steady::now();
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(peer.send(std::string("c\0de", 4)));
    });
    char got[4];
    const int n = port_read(got, 4, 3000);
    const double elapsed = ms_since(start);
    later.join();
    ASSERT_EQ(n, 4);
    EXPECT_EQ(std::string(got, 4), "abcd");
    EXPECT_GE(elapsed, 99);
    EXPECT_LT(elapsed, 1000);

    // The "e" is still there; NULs alone never make a byte.
    ASSERT_TRUE(peer.send(std::string("\0\0", 2)));
    char rest[2];
    EXPECT_EQ(port_read(rest, 2, 100), 1);
    EXPECT_EQ(rest[0], 'e');
}

TEST_F(port_on_pty, purge_discards_what_waits)
{
    ASSERT_EQ(port_open(com, 19200), open_result::opened);
    ASSERT_TRUE(peer.send("stale"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    port.purge();
    char got[5];
    EXPECT_EQ(port_read(got, 5, 50), 0);
}

// What was written is on its way to the device, purge or not. A pty whose
// other end has not read yet keeps what its buffer cannot hold in a second
// buffer, which a flush of the output drops: a command written just before
// a reopen would never arrive.
TEST_F(port_on_pty, purge_keeps_what_was_written)
{
    ASSERT_EQ(port_open(com, 115200), open_result::opened);
    const std::string bytes(6000, 'w');
    ASSERT_EQ(port_write(bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
    port.purge();
    std::string got;
    for (std::string part; got.size() < bytes.size() && !(part = peer.receive(500)).empty();)
        got += part;
    EXPECT_EQ(got.size(), bytes.size());
}

TEST_F(port_on_pty, second_open_is_refused_until_the_first_closes)
{
    ASSERT_EQ(port_open(com, 9600), open_result::opened);
    captured other_messages;
    os_port other;
    const auto other_open = [&](const char* name) {
        const open_result code = other.open(port_address_of(name), 9600);
        print_port_error(other_messages.file(), other.last_error());
        return code;
    };
    EXPECT_EQ(other_open(com), open_result::cannot_open);
    EXPECT_FALSE(other.is_open());
    // The same device by its path is the same port, and busy too.
    EXPECT_EQ(other_open(peer.path().c_str()), open_result::cannot_open);
    EXPECT_FALSE(other.is_open());
    EXPECT_EQ(other_messages.text(),
              "\a\aError: cannot open COM port COM5 (" + peer.path() + "): in use by another program\n"
              "\a\aError: cannot open COM port " + peer.path() + ": in use by another program\n");
    port.close();
    EXPECT_EQ(other.open(port_address_of(com), 9600), open_result::opened);
    other.close();
}

struct open_failure {
    const char* label;
    const char* name;    // "DEVICE" opens the device by its path
    const char* device;  // "pty" for the peer, "file" for a regular file
    int32_t rate;
    open_result code;
    std::string message;
};

class open_fails : public port_on_pty, public testing::WithParamInterface<open_failure> {};

TEST_P(open_fails, with_its_code_and_message_and_the_port_closed)
{
    const open_failure& c = GetParam();
    temp_dir dir;
    const std::string device = std::strcmp(c.device, "pty") == 0    ? peer.path()
                               : std::strcmp(c.device, "file") == 0 ? dir.write("plain", "x")
                                                                    : c.device;
    setenv("TARNWICKET_COM5", device.c_str(), 1);
    const bool by_path = std::strcmp(c.name, "DEVICE") == 0;
    EXPECT_EQ(port_open(by_path ? device.c_str() : c.name, c.rate), c.code);
    EXPECT_FALSE(port.is_open());
    std::string expected = c.message;
    const size_t at = expected.find("DEVICE");
    if (at != std::string::npos)
        expected.replace(at, 6, device);
    EXPECT_EQ(messages.text(), expected);
    // Nothing of the failed attempt holds the device.
    if (device == peer.path()) {
        EXPECT_EQ(port_open(com, 9600), open_result::opened);
    }
}

INSTANTIATE_TEST_SUITE_P(
    port, open_fails,
    testing::Values(
        open_failure{"no_such_device", com, "/nonexistent/ttyX", 9600, open_result::cannot_open,
                     std::string("\a\aError: cannot open COM port COM5 (DEVICE): ") + std::strerror(ENOENT) +
                         "\n"},
        open_failure{"not_a_serial_device", com, "file", 9600, open_result::cannot_set_up,
                     std::string("\a\aError: cannot open COM port COM5 (DEVICE): not a serial line: ") +
                         std::strerror(ENOTTY) + "\n"},
        // A port given by its path is named once.
        open_failure{"path_missing", "DEVICE", "/nonexistent/ttyX", 9600, open_result::cannot_open,
                     std::string("\a\aError: cannot open COM port DEVICE: ") + std::strerror(ENOENT) + "\n"},
        open_failure{"path_not_a_serial_device", "DEVICE", "file", 9600, open_result::cannot_set_up,
                     std::string("\a\aError: cannot open COM port DEVICE: not a serial line: ") +
                         std::strerror(ENOTTY) + "\n"},
        open_failure{"path_of_a_folder", "DEVICE", "/", 9600, open_result::cannot_open,
                     std::string("\a\aError: cannot open COM port DEVICE: ") + std::strerror(EISDIR) + "\n"},
        open_failure{"rate_not_in_table", com, "pty", 1000, open_result::cannot_set_up, "\a\aError: Invalid baud rate 1000\n"},
        open_failure{"rate_zero", com, "pty", 0, open_result::cannot_set_up,
                     "get_baud: Error: invalid baud: 0\n\a\aError: Invalid baud rate 0\n"}),
    [](const testing::TestParamInfo<open_failure>& p) { return std::string(p.param.label); });

// A link of exactly `length` characters to the pty, in nested folders of
// `dir` (a single name holds at most 255 characters).
std::string link_of_length(const temp_dir& dir, size_t length, const std::string& target)
{
    std::string path = dir.path();
    while (length - path.size() > 200) {
        path += "/" + std::string(150, 'd');
        EXPECT_TRUE(::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST);
    }
    path += "/" + std::string(length - path.size() - 1, 'p');
    EXPECT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    return path;
}

// Names are kept whole or refused: a device path of 255 characters opens and
// is named whole (a reopen by name() finds the same device), one more is
// refused, and TARNWICKET_COMn may name a device by a path of any length.
TEST_F(port_on_pty, long_names_are_kept_whole_or_refused)
{
    temp_dir dir;
    const std::string longest = link_of_length(dir, 255, peer.path());
    ASSERT_EQ(port_open(longest.c_str(), 9600), open_result::opened) << messages.text();
    EXPECT_EQ(std::string(port.name()), longest);
    const std::string name = port.name();
    port.close();
    EXPECT_EQ(port_open(name.c_str(), 19200), open_result::opened) << messages.text();
    port.close();

    const std::string too_long = link_of_length(dir, 256, peer.path());
    EXPECT_EQ(port_open(too_long.c_str(), 9600), open_result::bad_name);
    EXPECT_FALSE(port.is_open());
    EXPECT_EQ(messages.text(),
              "\a\aError: cannot open COM port " + too_long + ": name longer than 255 characters\n");

    const std::string mapped = link_of_length(dir, 700, peer.path());
    setenv("TARNWICKET_COM5", mapped.c_str(), 1);
    ASSERT_EQ(port_open(com, 9600), open_result::opened) << messages.text();
    EXPECT_EQ(std::string(port.device()), mapped);
}

TEST_F(port_on_pty, write_that_cannot_finish_in_time_fails)
{
    // Nobody reads the master and the line is already full (filled through
    // the held slave), so none of the 100 bytes can go: the write's allowance
    // at 57600, 10 ms and 1 ms a byte, runs out.
    ASSERT_EQ(port_open(com, 57600), open_result::opened);
    const int flags = fcntl(peer.held(), F_GETFL);
    ASSERT_EQ(fcntl(peer.held(), F_SETFL, flags | O_NONBLOCK), 0);
    // The kernel moves what the slave wrote on to the master a little after
    // the write, which frees room again: top up until a pause frees nothing.
    const std::string block(1024, 'f');
    for (bool topped_up = true; topped_up;) {
        topped_up = false;
        while (::write(peer.held(), block.data(), block.size()) > 0)
            topped_up = true;
        ASSERT_EQ(errno, EAGAIN);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    const std::string bytes(100, 'z');
    const auto start = steady::now();
    EXPECT_EQ(port_write(bytes.data(), static_cast<int>(bytes.size())), -3);
    const double elapsed = ms_since(start);
    EXPECT_GE(elapsed, 109.5);
    EXPECT_LT(elapsed, 1000);
    const std::string text = messages.text();
    const std::string tail = std::string(" of 100, got error on port COM5: ") + std::strerror(ETIMEDOUT) + "\n";
    EXPECT_EQ(text.rfind("\a\aError: wrote ", 0), 0u) << text;
    ASSERT_GT(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    port.purge();
}

TEST_F(port_on_pty, close_lets_written_bytes_leave_at_the_line_rate)
{
    // 96 bytes at 9600 are 100 ms on a real line; a reopen at another rate
    // must not overtake them.
    ASSERT_EQ(port_open(com, 9600), open_result::opened);
    const auto start = steady::now();
    ASSERT_EQ(port_write(std::string(96, 'q').data(), 96), 96);
    port.close();
    EXPECT_GE(ms_since(start), 99);
    EXPECT_LT(ms_since(start), 200);
    EXPECT_EQ(peer.receive(), std::string(96, 'q'));
}

struct line_time_case {
    int32_t rate;
    int len;  // 100 ms of line time at the rate
};

class write_duration : public port_on_pty, public testing::WithParamInterface<line_time_case> {};

// A reply wait starts when write returns, so write returns only once its
// bytes have crossed the line, also at the rates whose write deadline
// allows no time per character at all.
TEST_P(write_duration, lasts_until_the_bytes_have_left_the_line)
{
    const line_time_case& c = GetParam();
    ASSERT_EQ(port_open(com, c.rate), open_result::opened);
    const std::string bytes(static_cast<size_t>(c.len), 'w');
    const auto start = steady::now();
    ASSERT_EQ(port_write(bytes.data(), c.len), c.len);
    const double elapsed = ms_since(start);
    EXPECT_GE(elapsed, 99.5);
    EXPECT_LT(elapsed, 1000);
    EXPECT_EQ(peer.receive(), bytes);
    EXPECT_EQ(messages.text(), "");
}

INSTANTIATE_TEST_SUITE_P(port, write_duration,
                         testing::Values(line_time_case{4800, 48}, line_time_case{9600, 96},
                                         line_time_case{14400, 144}, line_time_case{57600, 576}),
                         [](const testing::TestParamInfo<line_time_case>& p) {
                             return "rate_" + std::to_string(p.param.rate);
                         });

// SIGINT from another thread after `ms`, as the terminal sends it.
std::thread interrupt_after(int ms)
{
    return std::thread([ms] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        kill(getpid(), SIGINT);
    });
}

class interrupted_port : public port_on_pty {
protected:
    void SetUp() override
    {
        port_on_pty::SetUp();
        install_interrupt_handlers();
        clear_interrupt();
    }
    void TearDown() override
    {
        clear_interrupt();
        port_on_pty::TearDown();
    }
};

TEST_F(interrupted_port, a_long_read_stops_at_once_and_the_port_refuses_until_cleared)
{
    ASSERT_EQ(port_open(com, 9600), open_result::opened);
    // Timed from before the interrupting thread starts its wait, so that the
    // read cannot seem to have ended early on a busy machine.
    const auto start = steady::now();
    std::thread ctrl_c = interrupt_after(100);
    char c;
    EXPECT_EQ(port_read(&c, 1, 20000), port_interrupted);
    const double elapsed = ms_since(start);
    ctrl_c.join();
    EXPECT_GE(elapsed, 99);
    EXPECT_LT(elapsed, 2000);

    // While the interruption is pending nothing more goes out or comes in,
    // and it is reported once.
    ASSERT_TRUE(peer.send("late"));
    EXPECT_EQ(port_write("x", 1), port_interrupted);
    EXPECT_EQ(port_read(&c, 1, 20000), port_interrupted);
    uint8_t scratch[8];
    EXPECT_EQ(port_drain(scratch, sizeof scratch, 100, 2000), port_interrupted);
    EXPECT_EQ(peer.receive(50), "");
    EXPECT_EQ(messages.text(), interrupted_line);

    clear_interrupt();
    char got[4];
    EXPECT_EQ(port_read(got, 4, 1000), 4);
    EXPECT_EQ(std::string(got, 4), "late");
    EXPECT_EQ(port_write("y", 1), 1);
    EXPECT_EQ(peer.receive(), "y");
}

TEST_F(interrupted_port, a_write_waiting_for_its_line_time_and_the_close_after_it_stop_at_once)
{
    // 960 bytes at 9600: one second on the line.
    ASSERT_EQ(port_open(com, 9600), open_result::opened);
    std::thread ctrl_c = interrupt_after(100);
    const std::string bytes(960, 'w');
    const auto start = steady::now();
    EXPECT_EQ(port_write(bytes.data(), 960), port_interrupted);
    port.close();
    const double elapsed = ms_since(start);
    ctrl_c.join();
    EXPECT_LT(elapsed, 600);
    EXPECT_EQ(messages.text(), interrupted_line);
}

class settings_at_close : public port_on_pty, public testing::WithParamInterface<int32_t> {};

// Whatever used the device before finds it as it left it: the termios
// settings found at open come back at close, also after a rate that only
// the second termios interface can set.
TEST_P(settings_at_close, are_the_ones_found_at_open)
{
    termios before{};
    ASSERT_EQ(tcgetattr(peer.held(), &before), 0);
    before.c_lflag |= ICANON | ECHO | ISIG;
    before.c_iflag |= ICRNL | IXON;
    before.c_oflag |= OPOST | ONLCR;
    before.c_cc[VMIN] = 1;
    cfsetispeed(&before, B2400);
    cfsetospeed(&before, B2400);
    ASSERT_EQ(tcsetattr(peer.held(), TCSANOW, &before), 0);
    ASSERT_EQ(tcgetattr(peer.held(), &before), 0);

    ASSERT_EQ(port_open(com, GetParam()), open_result::opened);
    termios during{};
    ASSERT_EQ(tcgetattr(peer.held(), &during), 0);
    EXPECT_EQ(during.c_lflag & ICANON, 0u);
    port.close();

    termios after{};
    ASSERT_EQ(tcgetattr(peer.held(), &after), 0);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    EXPECT_EQ(cfgetispeed(&after), cfgetispeed(&before));
    EXPECT_TRUE(std::equal(after.c_cc, after.c_cc + NCCS, before.c_cc));
}

INSTANTIATE_TEST_SUITE_P(port, settings_at_close, testing::Values(9600, 14400),
                         [](const testing::TestParamInfo<int32_t>& p) {
                             return "rate_" + std::to_string(p.param);
                         });

// An unplugged adapter or a device gone: reads fail with the system's
// reason, the program goes on, and the port can be closed and opened again
// once the device is back.
TEST_F(port_on_pty, a_vanished_peer_is_a_read_failure_not_the_end)
{
    ASSERT_EQ(port_open(com, 9600), open_result::opened);
    peer.hang_up();
    char c;
    const auto start = steady::now();
    EXPECT_EQ(port_read(&c, 1, 1000), port_failed);
    EXPECT_LT(ms_since(start), 500);
    EXPECT_EQ(port_write("x", 1), port_failed);
    EXPECT_EQ(messages.text(), std::string("\a\aError: could not read on COM port COM5: ") +
                                   std::strerror(EIO) + "\n\a\aError: wrote 0 of 1, got error on port COM5: " +
                                   std::strerror(EIO) + "\n");
    port.close();
    EXPECT_FALSE(port.is_open());

    pty_peer again;
    setenv("TARNWICKET_COM5", again.path().c_str(), 1);
    ASSERT_EQ(port_open(com, 9600), open_result::opened);
    ASSERT_TRUE(again.send("back"));
    char got[4];
    EXPECT_EQ(port_read(got, 4, 1000), 4);
}

TEST_F(port_on_pty, a_read_of_a_closed_port_fails_with_a_message)
{
    char c;
    ASSERT_EQ(port_open(com, 9600), open_result::opened);
    port.close();
    EXPECT_EQ(port_read(&c, 1, 10), port_failed);
    EXPECT_EQ(messages.text(), std::string("\a\aError: could not read on COM port COM5: ") +
                                   std::strerror(EBADF) + "\n");
}

}  // namespace

namespace {

// The write allowance a byte gets is rounded up: at the highest rates a
// truncated 20000 / rate would leave nothing but the flat 10 ms, too little
// for a 64-byte packet on a real UART.
TEST(port_timeouts, write_allowance_never_rounds_to_nothing)
{
    const struct {
        int32_t rate;
        int32_t per_byte_ms;
        int64_t packet_ms;  // a 64-byte packet
    } cases[] = {{4800, 5, 330}, {9600, 3, 202}, {19200, 2, 138}, {38400, 1, 74}, {57600, 1, 74},
                 {115200, 1, 74}};
    for (const auto& c : cases) {
        EXPECT_EQ(write_char_time_ms(c.rate), c.per_byte_ms) << c.rate;
        EXPECT_EQ(write_deadline_ms(c.rate, 64), c.packet_ms) << c.rate;
    }
}

}  // namespace
