// The Win32 port layer under Wine, against a pseudo-terminal whose master end
// the test plays: the paths the utility's commands cannot reach (refused
// rates, a write cut short, the text of an unknown error code), and a plain
// exchange. Each test runs port_win32_check.exe once and
// compares its whole output and the bytes the device received.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/support/process.h"
#include "tests/support/pty.h"
#include "tests/support/wine.h"

namespace {

const int com_number = 7;
const std::string com = "COM7";

// The device end of the line, as COM7 of the Wine prefix.
class pty_device : public pty_peer {
public:
    pty_device() { wine_link_com(com_number, path()); }
    ~pty_device() { wine_unlink_com_to(path()); }
};

class win32_port : public testing::Test {
protected:
    void SetUp() override
    {
        if (!wine_lane())
            GTEST_SKIP() << "runs in the Wine lane (scripts/wine-lane.sh)";
        const char* check = std::getenv("TW_WINE_PORT_CHECK");
        ASSERT_NE(check, nullptr) << "TW_WINE_PORT_CHECK must name port_win32_check.exe";
        check_ = check;
        device = std::make_unique<pty_device>();
    }

    process_result run_check(const std::string& group)
    {
        std::vector<std::string> argv = wine_command(check_);
        argv.push_back(group);
        argv.push_back(com);
        process_options opt;
        opt.env = tarnwicket_env();
        return run_process(argv, opt);
    }

    std::unique_ptr<pty_device> device;
    std::string check_;
};

TEST_F(win32_port, refused_opens_leave_the_port_closed)
{
    process_result r = run_check("open_errors");
    EXPECT_EQ(r.out,
              "\a\aError: Invalid baud rate 1000\n"
              "rate 1000: -3, closed\n"
              "get_baud: Error: invalid baud: 0\n"
              "\a\aError: Invalid baud rate 0\n"
              "rate 0: -3, closed\n"
              // Wine's text for ERROR_FILE_NOT_FOUND, its line break removed.
              "\a\aError: cannot open COM port COM250: File not found.\n"
              "no such port: -2, closed\n"
              "9600: 0, open\n"
              "rate 9600\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(device->receive(50), "");
}

TEST_F(win32_port, read_returns_what_arrived_when_its_time_is_up)
{
    // The device answers once the program's line is up and it has spoken;
    // the program's 16-byte read then gets 4 bytes at its time-out, and a
    // read with nothing arriving gets none.
    std::string heard;
    std::thread answer([this, &heard] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (heard.find("ping\n") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            heard += device->receive(50);
        EXPECT_TRUE(device->send("pong"));
    });
    process_result r = run_check("read_write");
    answer.join();
    EXPECT_EQ(heard, "ping\n");
    EXPECT_EQ(r.out,
              "open: 0, open\n"
              "write: 5, open\n"
              "read 4: pong\n"
              "read 0\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST_F(win32_port, write_and_the_text_of_an_unknown_error)
{
    process_result r = run_check("write_text");
    EXPECT_EQ(r.out,
              "open: 0, open\n"
              "write: 3, open\n"
              "text of 0x2000ABCD: error 536914893|\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(device->receive(50), "ok\n");
}

TEST_F(win32_port, write_cut_short_by_its_time_out_fails)
{
    // Nobody reads the line: once the pty buffer is full, a write's time-out
    // at 57600 baud (10 ms and 1 ms a byte) ends it with part of its bytes
    // sent.
    process_result r = run_check("short_write");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.out, m,
                                 std::regex("open: 0, open\n"
                                            "\a\aError: wrote ([0-9]+) of 1000, got error on "
                                            "port COM7: ([^\r\n]+)\n"
                                            "write: -3, open\n"
                                            "sent before: ([0-9]+)\n")))
        << r.out;
    const long written = std::stol(m[1].str());
    const long before = std::stol(m[3].str());
    EXPECT_LT(written, 1000);
    EXPECT_GT(before, 0);
    EXPECT_EQ(static_cast<long>(device->receive(50).size()), before + written);
    EXPECT_EQ(r.status, 0);
}

TEST_F(win32_port, long_read_stops_at_an_interruption)
{
    // The read of 20 s is taken in slices, so the flag raised after 300 ms
    // ends it within one; while it is pending nothing goes out.
    process_result r = run_check("interrupted_read");
    EXPECT_EQ(r.out,
              "open: 0, open\n"
              "\a\aError: interrupted by the operator\n"
              "read: -4, open\n"
              "stopped at once\n"
              "write: -4, open\n"
              "read: -4, open\n"
              "read: 0, open\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(device->receive(50), "");
}

}  // namespace
