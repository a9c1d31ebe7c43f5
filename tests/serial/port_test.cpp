// The POSIX port layer against a pseudo-terminal whose master end the test
// plays: time-outs, framing, exclusive use and every failure path.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "serial/port.h"
#include "tests/support/process.h"

namespace {

using steady = std::chrono::steady_clock;

const char* const com = "COM5";

double ms_since(steady::time_point start)
{
    return std::chrono::duration<double, std::milli>(steady::now() - start).count();
}

// The far end of the line: a pty master. A slave descriptor is held open as
// well, so that the port closing never hangs the master up.
class pty_peer {
public:
    pty_peer()
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        path_ = ptsname(master_);
        held_ = open(path_.c_str(), O_RDWR | O_NOCTTY);
    }
    ~pty_peer() { hang_up(); }
    // The device goes away: both ends the test holds are closed.
    void hang_up()
    {
        if (held_ >= 0)
            close(held_);
        if (master_ >= 0)
            close(master_);
        held_ = master_ = -1;
    }
    pty_peer(const pty_peer&) = delete;
    pty_peer& operator=(const pty_peer&) = delete;

    const std::string& path() const { return path_; }
    int held() const { return held_; }
    void send(const std::string& bytes) const
    {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Everything that arrives within `ms` of quiet.
    std::string receive(int ms = 100) const
    {
        std::string got;
        pollfd p{master_, POLLIN, 0};
        while (poll(&p, 1, ms) > 0) {
            char buf[4096];
            const ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }

private:
    int master_ = -1;
    int held_ = -1;
    std::string path_;
};

// A FILE* whose contents the test reads back.
class captured {
public:
    captured() : file_(open_memstream(&data_, &size_)) {}
    ~captured()
    {
        std::fclose(file_);
        std::free(data_);
    }
    captured(const captured&) = delete;
    captured& operator=(const captured&) = delete;
    FILE* file() const { return file_; }
    std::string text()
    {
        std::fflush(file_);
        return std::string(data_, size_);
    }

private:
    char* data_ = nullptr;
    size_t size_ = 0;
    FILE* file_;
};

class port_on_pty : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("TARNWICKET_COM5", peer.path().c_str(), 1);
        port.out = messages.file();
    }
    void TearDown() override { close_port(port); }

    pty_peer peer;
    captured messages;
    serial_port port;
};

TEST_F(port_on_pty, line_is_raw_8n1_without_flow_control)
{
    ASSERT_EQ(open_port(port, com, 9600), 0);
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
    ASSERT_EQ(write_port(port, com, all.data(), 256), 256);
    EXPECT_EQ(peer.receive(), all);
    peer.send(all.substr(1));
    char got[255];
    ASSERT_EQ(read_port(port, com, got, 255, 1000), 255);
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
    ASSERT_EQ(open_port(port, com, c.rate), 0);
    std::vector<char> buf(static_cast<size_t>(c.size));
    const auto start = steady::now();
    EXPECT_EQ(read_port(port, com, buf.data(), c.size, c.timeout_ms), 0);
    const double elapsed = ms_since(start);
    EXPECT_GE(elapsed, c.expected_ms - 0.5);
    EXPECT_LT(elapsed, c.expected_ms + 40);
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
    ASSERT_EQ(open_port(port, com, 9600), 0);
    peer.send(std::string("a\0b\0\0", 5));
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        peer.send(std::string("c\0de", 4));
    });
    char got[4];
    const auto start = steady::now();
    const int n = read_port(port, com, got, 4, 3000);
    const double elapsed = ms_since(start);
    later.join();
    ASSERT_EQ(n, 4);
    EXPECT_EQ(std::string(got, 4), "abcd");
    EXPECT_GE(elapsed, 99);
    EXPECT_LT(elapsed, 1000);

    // The "e" is still there; NULs alone never make a byte.
    peer.send(std::string("\0\0", 2));
    char rest[2];
    EXPECT_EQ(read_port(port, com, rest, 2, 100), 1);
    EXPECT_EQ(rest[0], 'e');
}

TEST_F(port_on_pty, purge_discards_what_waits)
{
    ASSERT_EQ(open_port(port, com, 19200), 0);
    peer.send("stale");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    purge_port(port);
    char got[5];
    EXPECT_EQ(read_port(port, com, got, 5, 50), 0);
}

TEST_F(port_on_pty, second_open_is_refused_until_the_first_closes)
{
    ASSERT_EQ(open_port(port, com, 9600), 0);
    captured other_messages;
    serial_port other;
    other.out = other_messages.file();
    EXPECT_EQ(open_port(other, com, 9600), -2);
    EXPECT_FALSE(port_is_open(other));
    EXPECT_EQ(other_messages.text(), std::string("\a\aError: cannot open COM port COM5: ") +
                                         std::strerror(EWOULDBLOCK) + "\n");
    close_port(port);
    EXPECT_EQ(open_port(other, com, 9600), 0);
    close_port(other);
}

struct open_failure {
    const char* label;
    const char* name;
    const char* device;  // "pty" for the peer, "file" for a regular file
    int32_t rate;
    int code;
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
    EXPECT_EQ(open_port(port, c.name, c.rate), c.code);
    EXPECT_FALSE(port_is_open(port));
    EXPECT_EQ(messages.text(), c.message);
    // Nothing of the failed attempt holds the device.
    if (device == peer.path()) {
        EXPECT_EQ(open_port(port, com, 9600), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    port, open_fails,
    testing::Values(
        open_failure{"name_missing", nullptr, "pty", 9600, -1, "open_port: Error: port null argument\n"},
        open_failure{"no_such_device", com, "/nonexistent/ttyX", 9600, -2,
                     std::string("\a\aError: cannot open COM port COM5: ") + std::strerror(ENOENT) + "\n"},
        open_failure{"not_a_serial_device", com, "file", 9600, -3,
                     std::string("\a\aError: could not get comm properties for port COM5: ") +
                         std::strerror(ENOTTY) + "\n"},
        open_failure{"rate_not_in_table", com, "pty", 1000, -3, "\a\aError: Invalid baud rate 1000\n"},
        open_failure{"rate_zero", com, "pty", 0, -3,
                     "get_baud: Error: invalid baud: 0\n\a\aError: Invalid baud rate 0\n"}),
    [](const testing::TestParamInfo<open_failure>& p) { return std::string(p.param.label); });

TEST_F(port_on_pty, write_refuses_bad_parameters_and_sends_nothing)
{
    ASSERT_EQ(open_port(port, com, 9600), 0);
    EXPECT_EQ(write_port(port, nullptr, "x", 1), -1);
    EXPECT_EQ(write_port(port, com, nullptr, 1), -2);
    EXPECT_EQ(write_port(port, com, "x", 0), -1);
    EXPECT_EQ(messages.text(), "write_port: Error: invalid param file port\n"
                               "write_port: Error: invalid param buf ptr\n"
                               "write_port: Error: invalid param len: 0\n");
    EXPECT_EQ(peer.receive(50), "");
}

TEST_F(port_on_pty, write_that_cannot_finish_in_time_fails)
{
    // Nobody reads the master: the line fills up and the 10 ms a write may
    // take at 57600 runs out part way.
    ASSERT_EQ(open_port(port, com, 57600), 0);
    const std::string big(1 << 20, 'z');
    const auto start = steady::now();
    EXPECT_EQ(write_port(port, com, big.data(), static_cast<int>(big.size())), -3);
    const double elapsed = ms_since(start);
    EXPECT_GE(elapsed, 9.5);
    EXPECT_LT(elapsed, 60);
    const std::string text = messages.text();
    const std::string tail = std::string(" of 1048576, got error on port COM5: ") + std::strerror(ETIMEDOUT) + "\n";
    EXPECT_EQ(text.rfind("\a\aError: wrote ", 0), 0u) << text;
    ASSERT_GT(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    purge_port(port);
}

TEST_F(port_on_pty, close_lets_written_bytes_leave_at_the_line_rate)
{
    // 96 bytes at 9600 are 100 ms on a real line; a reopen at another rate
    // must not overtake them.
    ASSERT_EQ(open_port(port, com, 9600), 0);
    const auto start = steady::now();
    ASSERT_EQ(write_port(port, com, std::string(96, 'q').data(), 96), 96);
    close_port(port);
    EXPECT_GE(ms_since(start), 99);
    EXPECT_LT(ms_since(start), 200);
    EXPECT_EQ(peer.receive(), std::string(96, 'q'));
}

TEST(port_death, a_vanished_peer_ends_the_program)
{
    EXPECT_EXIT(
        {
            pty_peer peer;
            setenv("TARNWICKET_COM6", peer.path().c_str(), 1);
            serial_port port;
            if (open_port(port, "COM6", 9600) == 0) {
                peer.hang_up();
                char c;
                read_port(port, "COM6", &c, 1, 1000);
            }
        },
        testing::KilledBySignal(SIGABRT),
        "could not read on COM port COM6: Input/output error\nReturn code 26, system error code 5\n");
}

}  // namespace
