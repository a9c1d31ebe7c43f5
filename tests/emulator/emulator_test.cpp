// The device emulator driven as a host would drive it: a real tarnwicket-emu
// process, its pseudo-terminal opened, set to a rate in raw mode, written
// and read; what the device received is checked in its --received record.
#include <gtest/gtest.h>

#include "tests/support/emulator.h"
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono;

// The host's end of the line.
class host_port {
public:
    // A failed ASSERT inside open_at returns only from open_at; the failure is recorded, and the
    // constructor still completes.
    host_port(const std::string& path, speed_t rate) : path_(path) { open_at(rate); }
    // If a failed open left -1 here, close simply fails with EBADF.
    ~host_port() { ::close(fd_); }
    // Copies are refused because each copy would close the same descriptor in its destructor.
    host_port(const host_port&) = delete;
    host_port& operator=(const host_port&) = delete;

    // Closes and reopens the port at another rate, as the utility does.
    void reopen(speed_t rate)
    {
        ::close(fd_);
        // open_at applies raw mode at the new rate and flushes pending input, so any unread bytes
        // the device sent before the reopen are discarded.
        open_at(rate);
    }

    void send(const std::string& bytes)
    {
        // The descriptor is non-blocking, so a full pseudo-terminal buffer gives a short write or
        // -1 instead of a wait; the assertion turns either one into a failure and returns from
        // send.
        ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // What arrives: waits up to `first_ms` for a first byte, then keeps
    // reading until the line has been quiet for `quiet_ms` (or for 5 s in
    // all, for a device that never stops).
    std::string receive(int first_ms = 1000, int quiet_ms = 150)
    {
        std::string got;
        // The first poll may wait first_ms for the device to start. After any data arrives, the
        // wait drops to quiet_ms, so a reply split into bursts is joined as long as no gap exceeds
        // quiet_ms.
        int wait = first_ms;
        // The overall cap ends the loop for --chatter, whose line never stays quiet long enough
        // for the quiet timeout.
        auto give_up = steady_clock::now() + seconds(5);
        while (steady_clock::now() < give_up) {
            pollfd p{fd_, POLLIN, 0};
            // A timeout (0) and a poll error (negative) both end the read with what was gathered,
            // so a device that never answers yields "".
            if (poll(&p, 1, wait) <= 0)
                return got;
            char buf[512];
            ssize_t n = read(fd_, buf, sizeof buf);
            // A read that returns nothing is skipped, and the loop polls again within the give_up
            // limit.
            if (n > 0)
                got.append(buf, static_cast<size_t>(n));
            wait = quiet_ms;
        }
        return got;
    }

    // Everything that arrives within `ms`.
    std::string receive_for(int ms)
    {
        std::string got;
        auto end = steady_clock::now() + milliseconds(ms);
        for (;;) {
            // The time left is recomputed on each pass. Unlike in receive, a poll timeout does not
            // end the loop; only the deadline does. For example, with 300 ms and bytes at 50 ms
            // and 250 ms, both are returned.
            int left = static_cast<int>(duration_cast<milliseconds>(end - steady_clock::now()).count());
            pollfd p{fd_, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, left) < 0)
                return got;
            char buf[512];
            ssize_t n = read(fd_, buf, sizeof buf);
            if (n > 0)
                got.append(buf, static_cast<size_t>(n));
        }
    }

    // Exactly `count` bytes, or fewer when the time runs out.
    std::string receive_count(size_t count, int timeout_ms = 2000)
    {
        std::string got;
        auto deadline = steady_clock::now() + milliseconds(timeout_ms);
        while (got.size() < count) {
            int left = static_cast<int>(duration_cast<milliseconds>(deadline - steady_clock::now()).count());
            pollfd p{fd_, POLLIN, 0};
            // A timeout or poll error breaks out early, so the caller sees a string shorter than
            // count.
            if (left <= 0 || poll(&p, 1, left) <= 0)
                break;
            char buf[512];
            // Each read asks for no more than the bytes still wanted, so later bytes stay queued
            // for the next call. exchange and the late-reply test rely on this to pair each reply
            // byte with its own packet or record.
            ssize_t n = read(fd_, buf, std::min(sizeof buf, count - got.size()));
            if (n > 0)
                got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }

private:
    void open_at(speed_t rate)
    {
        // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal.
        // O_NONBLOCK keeps read from blocking, because all waiting is done by poll.
        fd_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd_, 0) << path_;
        termios t{};
        ASSERT_EQ(tcgetattr(fd_, &t), 0);
        // Raw mode turns off echo, line editing, signal characters and newline translation. Bytes
        // such as \x03 and \n therefore reach the device unchanged instead of raising SIGINT or
        // becoming CR LF.
        cfmakeraw(&t);
        // CLOCAL ignores the modem status lines, and CREAD enables the receiver.
        t.c_cflag |= CLOCAL | CREAD;
        // Both directions get the same rate; the tests expect readable text only when it equals
        // the device's current rate.
        cfsetospeed(&t, rate);
        cfsetispeed(&t, rate);
        ASSERT_EQ(tcsetattr(fd_, TCSANOW, &t), 0);
        // Discards input that arrived before this point, so noise produced at an earlier rate
        // cannot leak into the next receive.
        tcflush(fd_, TCIFLUSH);
    }

    std::string path_;
    int fd_ = -1;
};

// The answer to "version" given at a prompt: the firmware line, then a fresh prompt.
const std::string version_reply = "Tarnwicket digipeater firmware Version 2.2b\r\nTarnwi> ";
// The reply to an empty line; it starts with CR LF, so it begins on a new line.
const std::string prompt = "\r\nTarnwi> ";

// A byte sent at a rate the receiving end does not use, as --help tells.
char garbled(char c)
{
    // Inverts the low seven bits and sets the top bit, so every garbled byte is 0x80 or more and
    // distinct bytes stay distinct. For example, '\n' (0x0A) gives ~0x0A & 0x7F = 0x75, which
    // becomes 0xF5.
    return static_cast<char>(0x80 | (~static_cast<unsigned char>(c) & 0x7F));
}

// ---------------------------------------------------------------- monitor

struct version_case {
    // Becomes the test name suffix through the generator lambda, so it may hold only letters,
    // digits and underscores.
    const char* name;
    std::vector<std::string> args;
    std::string reply;  // to Ctrl-C, an empty line and "version"
};

class version_reply_test : public testing::TestWithParam<version_case> {};

TEST_P(version_reply_test, answers_exactly)
{
    const version_case& c = GetParam();
    emulator_process emu(c.args);
    host_port host(emu.port_path(), B9600);
    host.send("\x03\nversion\n");
    // For the silent case, 400 ms without a first byte is enough to show that nothing comes; the
    // other cases allow 2 s for the reply to start.
    EXPECT_EQ(host.receive(c.reply.empty() ? 400 : 2000), c.reply);
    // stop returns the emulator's exit status.
    EXPECT_EQ(emu.stop(), 0);
}

// The no_prompt case lacks both the prompt after Ctrl-C and the one after the version line.
INSTANTIATE_TEST_SUITE_P(
    emulator, version_reply_test,
    testing::Values(version_case{"plain", {}, prompt + version_reply},
                    version_case{"other_version", {"--version-text", "Version 3"},
                                 prompt + "Tarnwicket digipeater firmware Version 3\r\nTarnwi> "},
                    version_case{"no_prompt", {"--no-prompt"}, "Tarnwicket digipeater firmware Version 2.2b\r\n"},
                    version_case{"silent", {"--silent"}, ""}),
    [](const testing::TestParamInfo<version_case>& i) { return std::string(i.param.name); });

TEST(emulator_monitor, changes_rate_and_prompts_only_at_the_new_rate)
{
    temp_dir dir;
    const std::string link = dir.file("ttyTW");
    emulator_process emu({"--received", dir.file("rx"), "--link", link});
    // The buffer is zero-filled and read with one byte to spare, so the target stays
    // NUL-terminated; readlink adds no terminator.
    char target[256] = {};
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(emu.port_path(), target);

    host_port host(link, B9600);
    host.send("host 19200\n");
    // Gives the emulator time to act on the rate command before the next byte, which is meant to
    // arrive at the old rate.
    std::this_thread::sleep_for(milliseconds(100));
    host.send("\n");  // still at 9600: noise to the device now at 19200
    EXPECT_EQ(host.receive(400), "");
    host.reopen(B19200);
    host.send("\n");
    EXPECT_EQ(host.receive(), prompt);

    // The utility writes the command and reopens at once: both reach the
    // emulator together and must still be told apart.
    host.send("host 38400\n");
    // The reopen follows the write with no pause, which creates the case described in the comment
    // above.
    host.reopen(B38400);
    host.send("\n");
    EXPECT_EQ(host.receive(), prompt);

    EXPECT_EQ(emu.stop(), 0);
    // The record holds every byte in arrival order: the first command, then the newline sent at
    // 9600 as garbled('\n') (0xF5), then the readable newline, then the second command with its
    // newline.
    EXPECT_EQ(read_file_bytes(dir.file("rx")),
              std::string("host 19200\n") + garbled('\n') + "\n" + "host 38400\n\n");
    // The emulator removes its link when it stops.
    EXPECT_NE(access(link.c_str(), F_OK), 0) << "the link outlived the emulator";
}

TEST(emulator_monitor, no_prompt_means_no_prompt_after_a_rate_change)
{
    emulator_process emu({"--no-prompt"});
    host_port host(emu.port_path(), B9600);
    host.send("host 57600\n");
    host.reopen(B57600);
    host.send("\n");
    // With --no-prompt, an empty line at the new rate draws nothing, so 400 ms of silence is
    // expected.
    EXPECT_EQ(host.receive(400), "");
    host.send("version\n");
    // Unlike version_reply, the version line comes with no trailing prompt.
    EXPECT_EQ(host.receive(), "Tarnwicket digipeater firmware Version 2.2b\r\n");
}

TEST(emulator_line, mismatched_rates_carry_no_text_either_way)
{
    temp_dir dir;
    {
        emulator_process emu({"--received", dir.file("rx")});
        host_port host(emu.port_path(), B19200);  // the device listens at 9600
        const std::string sent = "\x03\nversion\n";
        host.send(sent);
        // The device hears only garbled bytes, which form no command, so nothing comes back.
        EXPECT_EQ(host.receive(400), "");
        EXPECT_EQ(emu.stop(), 0);
        std::string expected;
        // Each of the ten bytes sent is expected in the record as its garbled form, in the same
        // order.
        for (char c : sent)
            expected += garbled(c);
        EXPECT_EQ(read_file_bytes(dir.file("rx")), expected);
    }
    {
        emulator_process emu({"--chatter"});
        host_port host(emu.port_path(), B19200);
        std::string noise = host.receive_for(300);
        // Guards against an empty capture, which would pass the byte check below without testing
        // anything.
        ASSERT_FALSE(noise.empty());
        for (char c : noise)
            ASSERT_GE(static_cast<unsigned char>(c), 0x80) << "readable byte at a mismatched rate";
        host.reopen(B9600);
        // Once the rates agree, the same unasked stream is readable and contains a status line.
        EXPECT_NE(host.receive_for(300).find("\r\nstat "), std::string::npos);
    }
}

struct echo_case {
    const char* name;
    std::vector<std::string> args;
    std::string banner;
    std::string echo;  // of "@A~"
};

class echo_mode_test : public testing::TestWithParam<echo_case> {};

TEST_P(echo_mode_test, echoes_until_ctrl_c)
{
    const echo_case& c = GetParam();
    emulator_process emu(c.args);
    host_port host(emu.port_path(), B9600);
    host.send("serialtest\n");
    // When no banner is expected, only 300 ms is waited for a first byte.
    EXPECT_EQ(host.receive(c.banner.empty() ? 300 : 1000), c.banner);
    std::string echoed;
    for (char ch : std::string("@A~")) {
        // One byte is sent per write, followed by a one-byte read, so each echo is matched to the
        // byte that caused it. When no echo is expected, each read waits only 200 ms.
        host.send(std::string(1, ch));
        echoed += host.receive_count(1, c.echo.empty() ? 200 : 1000);
    }
    EXPECT_EQ(echoed, c.echo);
    // Ctrl-C leaves echo mode. The expected text shows that it is neither echoed nor followed by a
    // prompt of its own.
    host.send("\x03version\n");
    EXPECT_EQ(host.receive(), version_reply);
}

const std::string banner = "Begin serial test: end with <ctrl>-c\r\n";

// --echo-change takes two hex bytes as FROM=TO: 41=42 turns 'A' into 'B', and 7e=9c turns '~' into
// 0x9C.
INSTANTIATE_TEST_SUITE_P(
    emulator, echo_mode_test,
    testing::Values(echo_case{"plain", {}, banner, "@A~"},
                    echo_case{"changed_byte", {"--echo-change", "41=42"}, banner, "@B~"},
                    echo_case{"changed_to_high_byte", {"--echo-change", "7e=9c"}, banner, "@A\x9c"},
                    echo_case{"no_echo", {"--no-echo"}, banner, ""},
                    echo_case{"no_banner", {"--no-serialtest-banner"}, "", "@A~"}),
    [](const testing::TestParamInfo<echo_case>& i) { return std::string(i.param.name); });

TEST(emulator_line, noise_options_damage_what_the_device_receives)
{
    temp_dir dir;
    const std::string sent = "version\n";
    {
        // --seed fixes the random choices, so the damaged bytes are the same on every run.
        emulator_process emu({"--bit-errors", "1", "--seed", "7", "--received", dir.file("flipped")});
        host_port host(emu.port_path(), B9600);
        host.send(sent);
        // The wait only lets the device finish; the reply is not checked, since the device's input
        // was damaged.
        host.receive(300);
        emu.stop();
        std::string got = read_file_bytes(dir.file("flipped"));
        ASSERT_EQ(got.size(), sent.size());
        for (size_t i = 0; i < sent.size(); i++)
            EXPECT_EQ(__builtin_popcount(static_cast<unsigned char>(got[i] ^ sent[i])), 1) << "byte " << i;
    }
    {
        emulator_process emu({"--drop-bytes", "1", "--received", dir.file("dropped")});
        host_port host(emu.port_path(), B9600);
        host.send(sent);
        // With --drop-bytes 1, nothing reaches the device, so there is no reply and the record
        // stays empty.
        EXPECT_EQ(host.receive(400), "");
        emu.stop();
        EXPECT_EQ(read_file_bytes(dir.file("dropped")), "");
    }
}

TEST(emulator_line, pace_takes_the_line_time)
{
    emulator_process emu({"--pace"});
    host_port host(emu.port_path(), B9600);
    host.send("serialtest\n");
    ASSERT_EQ(host.receive(), banner);
    const std::string block(96, 'U');
    // The clock starts before the write, so the measured time covers the 96 bytes going in and
    // their echoes coming back.
    auto start = steady_clock::now();
    host.send(block);
    EXPECT_EQ(host.receive_count(block.size(), 5000), block);
    // 96 characters in, the last echo out: at least 97 character times of
    // about 1.04 ms at 9600 baud.
    EXPECT_GE(duration_cast<milliseconds>(steady_clock::now() - start).count(), 100);
}

// --------------------------------------------------------------- receiver

uint16_t crc_ccitt_aug(const std::string& bytes)
{
    // The direct form, register start 0x1D0F: the same value as the device's
    // augmented register over the packet with two zero bytes.
    uint16_t crc = 0x1D0F;
    // Bits are processed most significant first. Each byte is XORed into the high half of the
    // register; then each of eight shifts XORs in 0x1021 when the bit shifted out was set. No
    // final XOR or reflection is applied.
    for (unsigned char b : bytes) {
        crc ^= static_cast<uint16_t>(b << 8);
        for (int i = 0; i < 8; i++)
            crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

std::string packet(const std::string& payload)
{
    // The length counts its own two bytes and the two CRC bytes as well as the payload. A 60-byte
    // payload gives 64, sent high byte first as 0x00 0x40.
    size_t n = payload.size() + 4;
    std::string p;
    p += static_cast<char>(n >> 8);
    p += static_cast<char>(n & 0xFF);
    p += payload;
    // The CRC covers the length bytes and the payload and is appended high byte first.
    uint16_t crc = crc_ccitt_aug(p);
    p += static_cast<char>(crc >> 8);
    p += static_cast<char>(crc & 0xFF);
    return p;
}

std::string command(const std::string& name, const std::string& size)
{
    // The name is padded with NULs to 12 bytes and the size text to 5, giving a 17-byte payload.
    // With packet's four bytes that makes 21, the 0x15 that opens conf_command; an empty size
    // becomes five NULs.
    std::string payload = name + std::string(12 - name.size(), '\0') + size + std::string(5 - size.size(), '\0');
    return packet(payload);
}

// Sends each packet and collects the one reply byte it brings ("" when none).
std::string exchange(host_port& host, const std::vector<std::string>& packets)
{
    std::string replies;
    for (const std::string& p : packets) {
        host.send(p);
        // Exactly one byte is read per packet, so a packet with no reply within 1 s only makes the
        // result shorter.
        replies += host.receive_count(1, 1000);
    }
    return replies;
}

TEST(emulator_receiver, acknowledges_good_packets_and_saves_the_files)
{
    temp_dir dir;
    emulator_process emu({"--save-dir", dir.path(), "--decode"});
    host_port host(emu.port_path(), B9600);

    // 178 bytes, the size announced in the conf command, sent below in pieces of 60, 60 and 58
    // bytes.
    std::string conf(178, '\0');
    conf[0] = '\x00', conf[1] = '\x4B';  // host_baud 19200
    // The explicit length keeps the embedded NUL, where a plain literal would stop.
    conf.replace(24, 7, std::string("AB1CDE\0", 7));
    conf[46] = 28;                        // dupe_window
    conf[64] = 'd';                       // implicit_action drop
    conf[66] = 1;                         // rule_count
    std::string rule = std::string("AB1CD\0\x07\0\0\0\0\0", 12) + std::string(12, '\0') + "\x33\x48\x03\x00";
    rule.resize(28);

    // The literal is split so that a hex escape cannot run on into the next character ("\x15c"
    // would read as one escape); the length 21 keeps every NUL.
    const std::string conf_command("\x00\x15" "conf\0\0\0\0\0\0\0\0" "178\0\0" "\x4F\xED", 21);
    // Checks the hand-made bytes against the helpers, so a change to packet or crc_ccitt_aug fails
    // here before any exchange.
    ASSERT_EQ(command("conf", "178"), conf_command);
    std::string damaged = packet(conf.substr(60, 60));
    // Index 10 is payload byte 8. Flipping one of its bits without recomputing the CRC makes the
    // packet fail its check.
    damaged[10] ^= 0x04;
    // Declares a length of 3, less than the four bytes that the length and CRC fields take on
    // their own.
    const std::string too_short("\x00\x03\x01", 3);

    host.send("download\n");
    // Nine packets draw nine replies. The damaged and too-short packets get 0x15; the same second
    // piece is then resent whole and accepted, so the saved conf is unbroken.
    EXPECT_EQ(exchange(host, {conf_command, packet(conf.substr(0, 60)), damaged, too_short,
                              packet(conf.substr(60, 60)), packet(conf.substr(120)), command("rules", "28"),
                              packet(rule), command("-cestfini-", "")}),
              "\x06\x06\x15\x15\x06\x06\x06\x06\x06");
    // After the end packet the device is back in the monitor and answers without a leading prompt.
    host.send("version\n");  // back in the monitor
    EXPECT_EQ(host.receive(), version_reply);

    EXPECT_EQ(emu.stop(), 0);
    EXPECT_EQ(read_file_bytes(dir.file("conf.bin")), conf);
    EXPECT_EQ(read_file_bytes(dir.file("rules.bin")), rule);
    // --decode writes the decoded fields to the emulator's output, which emulator_process
    // captures.
    const std::string& out = emu.output();
    for (const char* line : {"  host_baud               19200\n", "  call_sign               \"AB1CDE\"\n",
                             "  dupe_window             28\n", "  implicit_action         0x0064 ('d')\n",
                             "rules: 28 bytes, 1 rule\n",
                             "  rule 1: line 3, source (51), action pass (0x48), call \"AB1CD\", ssid 7\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "in:\n" << out;
}

struct reply_case {
    const char* name;
    std::vector<std::string> args;
    std::string replies;  // to the conf command sent up to six times, then the conf data
};

class reply_fault_test : public testing::TestWithParam<reply_case> {};

TEST_P(reply_fault_test, answers_as_told)
{
    const reply_case& c = GetParam();
    emulator_process emu(c.args);
    host_port host(emu.port_path(), B9600);
    host.send("download\n");
    std::string replies;
    // Six sends cover nak_five_times: five replies of 0x15, then 0x06 on the sixth send. Any reply
    // other than 0x15, or no reply, ends the loop.
    for (int send = 0; send < 6; send++) {  // resent while NAKed
        host.send(command("conf", "178"));
        std::string r = host.receive_count(1, 400);
        replies += r;
        if (r != "\x15")
            break;
    }
    // The content of this data packet does not matter; only its reply byte does.
    host.send(packet(std::string(60, 'c')));
    replies += host.receive_count(1, 400);
    EXPECT_EQ(replies, c.replies);
}

// With --nak 1:2 the command gets 15 15 then 06, and the data gets 06. With --nak 2:1 only the
// data is NAKed. With --no-reply 2 the data packet gets nothing, so one byte arrives.
INSTANTIATE_TEST_SUITE_P(
    emulator, reply_fault_test,
    testing::Values(reply_case{"none", {}, "\x06\x06"},
                    reply_case{"nak_twice", {"--nak", "1:2"}, "\x15\x15\x06\x06"},
                    reply_case{"nak_five_times", {"--nak", "1:5"}, "\x15\x15\x15\x15\x15\x06\x06"},
                    reply_case{"nak_later_packet", {"--nak", "2:1"}, "\x06\x15"},
                    reply_case{"no_reply", {"--no-reply", "2"}, "\x06"},
                    reply_case{"bad_reply", {"--bad-reply", "1:9c"}, "\x9c\x9c"}),
    [](const testing::TestParamInfo<reply_case>& i) { return std::string(i.param.name); });

// ----------------------------------------------------------------- loader

std::string hex_record(unsigned type, unsigned offset, const std::vector<unsigned>& data)
{
    // The record header: data count, offset high and low bytes, then type.
    std::vector<unsigned> bytes{static_cast<unsigned>(data.size()), offset >> 8, offset & 0xFF, type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned sum = 0;
    std::string line = ":";
    char hex[4];
    for (unsigned b : bytes) {
        std::snprintf(hex, sizeof hex, "%02X", b & 0xFF);
        line += hex;
        sum += b;
    }
    // The checksum is the two's complement of the low byte of the sum. For example, hex_record(4,
    // 0, {0x00, 0x01}) sums to 7 and ends in F9: ":020000040001F9".
    std::snprintf(hex, sizeof hex, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return line + hex;
}

// Resets the device into its loader and reopens at 19200, as the utility does.
std::string enter_loader(host_port& host)
{
    // Brings the monitor to a prompt first; that reply is read and dropped.
    host.send("\x03\n");
    host.receive(300);
    host.send("reset\n");
    // Lets the device read "reset" at 9600 before the host changes rate.
    std::this_thread::sleep_for(milliseconds(50));
    // The reopen flushes what arrived at 9600, so only the loader's output at 19200 is returned.
    host.reopen(B19200);
    return host.receive(2000, 150);
}

TEST(emulator_loader, answers_each_record_and_saves_the_image)
{
    temp_dir dir;
    emulator_process emu({"--save-image", dir.file("image")});
    host_port host(emu.port_path(), B9600);
    EXPECT_EQ(enter_loader(host), "\x05");
    host.send("\x16");
    EXPECT_EQ(host.receive_count(1), "\x06");
    host.send("TaRnWk1.0");
    EXPECT_EQ(host.receive_count(1), "\x06");

    // Faulty lines draw their own reply bytes: a missing ':' gives 0x11, a checksum one too high
    // (E3 for E2) gives 0x12, a count of 5 over four data bytes or a 'G' gives 0x15, and a
    // 300-digit line gives 0x17.
    struct {
        std::string line;
        const char* reply;
    } records[] = {
        {hex_record(4, 0, {0x00, 0x01}), "\x06"},
        {hex_record(0, 0x0010, {0x01, 0x02, 0x03, 0x04}), "\x06"},
        {"0400100001020304E2", "\x11"},
        {":0400100001020304E3", "\x12"},
        {":0500100001020304E2", "\x15"},
        {":04001000010203G4E2", "\x15"},
        {":" + std::string(300, '0'), "\x17"},
        {hex_record(2, 0, {0x20, 0x00}), "\x06"},
        {hex_record(0, 0x0020, {0xAB, 0xCD}), "\x06"},
        {hex_record(5, 0, {0, 0, 1, 0}), "\x06"},
        {":00000001FF", "\x06"},
    };
    for (const auto& r : records) {
        host.send(r.line + "\r");
        EXPECT_EQ(host.receive_count(1, 1000), r.reply) << r.line;
    }
    // After the end record the loader restarts into the monitor at 9600, so the host follows.
    host.reopen(B9600);  // the loader restarted into the monitor
    host.send("version\n");
    EXPECT_EQ(host.receive(), version_reply);
    EXPECT_EQ(emu.stop(), 0);
    // Absolute addresses: linear base 0x0001 << 16 plus 0x0010 gives 00010010, and segment 0x2000
    // × 16 plus 0x0020 gives 00020020. The faulty lines left nothing.
    EXPECT_EQ(read_file_bytes(dir.file("image")), "00010010 01020304\n00020020 ABCD\n");
}

TEST(emulator_loader, fault_options)
{
    const std::string record = hex_record(0, 0, {1, 2, 3, 4});
    {
        emulator_process emu({"--enq-buried"});
        host_port host(emu.port_path(), B9600);
        std::string prompt_text = enter_loader(host);
        EXPECT_EQ(prompt_text.size(), 15u);
        size_t at = prompt_text.find('\x05');
        // With 15 bytes, the 0x05 must be neither the first nor the last byte.
        EXPECT_TRUE(at != std::string::npos && at > 0 && at < 14) << at;
    }
    {
        // A later greeting: nothing for the first half second at 19200.
        emulator_process emu({"--greet-after", "900"});
        host_port host(emu.port_path(), B9600);
        host.send("\x03\n");
        host.receive(300);
        host.send("reset\n");
        std::this_thread::sleep_for(milliseconds(50));
        host.reopen(B19200);
        // receive_for is used, so the whole 500 ms window is shown to be silent.
        EXPECT_EQ(host.receive_for(500), "");
        EXPECT_EQ(host.receive(2000), "\x05");
    }
    {
        emulator_process emu({"--no-enq"});
        host_port host(emu.port_path(), B9600);
        EXPECT_EQ(enter_loader(host), "");
        host.send("\x16");  // a loader that never prompted still syncs
        EXPECT_EQ(host.receive_count(1), "\x06");
    }
    {
        emulator_process emu({"--no-sync-ack", "--no-id-ack"});
        host_port host(emu.port_path(), B9600);
        EXPECT_EQ(enter_loader(host), "\x05");
        host.send("\x16");
        // Neither the sync byte nor the identity is acknowledged, yet the record below is still
        // answered.
        EXPECT_EQ(host.receive(300), "");
        host.send("TaRnWk1.0");
        EXPECT_EQ(host.receive(300), "");
        host.send(record + "\r");
        EXPECT_EQ(host.receive_count(1), "\x06");
    }
    {
        // As the expected bytes show, record 2 sent four times draws 0x12, 0x11 and 0x9C, then the
        // normal 0x06, while "1:06" gives record 1 its usual reply.
        emulator_process emu({"--loader-reply", "2:12,11,9c", "--loader-reply", "1:06"});
        host_port host(emu.port_path(), B9600);
        EXPECT_EQ(enter_loader(host), "\x05");
        host.send("\x16TaRnWk1.0");
        EXPECT_EQ(host.receive_count(2), "\x06\x06");
        std::string replies;
        host.send(record + "\r");
        replies += host.receive_count(1);
        for (int send = 0; send < 4; send++) {
            // The same record is resent each time, so each send counts as record 2 again.
            host.send(hex_record(0, 4, {5, 6, 7, 8}) + "\r");
            replies += host.receive_count(1);
        }
        EXPECT_EQ(replies, "\x06\x12\x11\x9c\x06");
    }
    {
        emulator_process emu({"--loader-silent"});
        host_port host(emu.port_path(), B9600);
        EXPECT_EQ(enter_loader(host), "\x05");
        host.send("\x16TaRnWk1.0");
        EXPECT_EQ(host.receive_count(2), "\x06\x06");
        host.send(record + "\r");
        EXPECT_EQ(host.receive(300), "");
    }
}

// A loader that answers a record late: the reply comes no sooner than the
// delay after the line, the replies to later lines come after it, and every
// record is still programmed once, in order.
struct late_case {
    const char* name;
    std::vector<std::string> args;
    bool wait_for_each;  // or send the next line before the late reply came
};

// Makes gtest show the case name instead of the struct's bytes.
void PrintTo(const late_case& c, std::ostream* os) { *os << c.name; }

class late_reply_test : public testing::TestWithParam<late_case> {};

TEST_P(late_reply_test, comes_after_the_delay_and_programs_each_record_once)
{
    const late_case& c = GetParam();
    const int delay_ms = 400;  // on record 2; --loader-delay 3:0 changes nothing
    temp_dir dir;
    std::vector<std::string> args{"--save-image", dir.file("image"), "--loader-delay", "2:" + std::to_string(delay_ms),
                                  "--loader-delay", "3:0"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    emulator_process emu(args);
    host_port host(emu.port_path(), B9600);
    ASSERT_EQ(enter_loader(host), "\x05");
    host.send("\x16TaRnWk1.0");
    ASSERT_EQ(host.receive_count(2), "\x06\x06");

    // Linear base 0x0800, two adjacent four-byte data records and the end record.
    const std::vector<std::string> records{hex_record(4, 0, {0x08, 0x00}), hex_record(0, 0x0100, {1, 2, 3, 4}),
                                           hex_record(0, 0x0104, {5, 6, 7, 8}), ":00000001FF"};
    std::vector<long> reply_ms;  // from sending each line to its reply
    std::string replies;
    if (c.wait_for_each) {
        for (const std::string& r : records) {
            auto sent = steady_clock::now();
            host.send(r + "\r");
            replies += host.receive_count(1, 3000);
            reply_ms.push_back(duration_cast<milliseconds>(steady_clock::now() - sent).count());
        }
    } else {
        host.send(records[0] + "\r");
        replies += host.receive_count(1, 3000);
        auto sent = steady_clock::now();
        // Records 2 to 4 go out in one write, so they reach the loader while record 2's reply is
        // still held back.
        host.send(records[1] + "\r" + records[2] + "\r" + records[3] + "\r");
        // Only the first reply byte is taken, so its time is when the earliest reply came.
        replies += host.receive_count(1, 3000);
        reply_ms.push_back(duration_cast<milliseconds>(steady_clock::now() - sent).count());
        replies += host.receive_count(2, 3000);
    }
    EXPECT_EQ(replies, "\x06\x06\x06\x06");
    if (c.wait_for_each) {
        ASSERT_EQ(reply_ms.size(), 4u);
        EXPECT_GE(reply_ms[1], delay_ms);
        for (size_t i : {0u, 2u, 3u})
            EXPECT_LT(reply_ms[i], delay_ms) << "record " << i + 1 << " answered late too";
    } else {
        ASSERT_EQ(reply_ms.size(), 1u);
        EXPECT_GE(reply_ms[0], delay_ms) << "a later reply overtook the late one";
    }
    // Any byte here would be a second reply to a record.
    EXPECT_EQ(host.receive(200), "") << "a record was answered twice";
    EXPECT_EQ(emu.stop(), 0);
    // Base 0x0800 << 16 plus offsets 0x0100 and 0x0104 give these two lines, each record
    // programmed once and in order.
    EXPECT_EQ(read_file_bytes(dir.file("image")), "08000100 01020304\n08000104 05060708\n");
}

INSTANTIATE_TEST_SUITE_P(
    emulator, late_reply_test,
    testing::Values(late_case{"host_waits", {}, true}, late_case{"next_line_sent_meanwhile", {}, false},
                    late_case{"paced_host_waits", {"--pace"}, true},
                    late_case{"paced_next_line_sent_meanwhile", {"--pace"}, false}),
    [](const testing::TestParamInfo<late_case>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- options

TEST(emulator_options, help_names_every_option_and_bad_options_are_refused)
{
    process_result help = run_process({emulator_binary(), "--help"}, {});
    EXPECT_EQ(help.status, 0);
    // Each option must appear after two spaces and before a space, so "  --version " cannot be
    // satisfied by the line for --version-text.
    for (const char* option :
         {"--link", "--received", "--log", "--pace", "--rate", "--help", "--version", "--version-text", "--no-prompt",
          "--no-serialtest-banner", "--echo-change", "--no-echo", "--silent", "--chatter", "--save-dir", "--decode",
          "--nak", "--no-reply", "--bad-reply", "--bit-errors", "--drop-bytes", "--seed", "--save-image", "--no-enq",
          "--greet-after", "--enq-buried", "--no-sync-ack", "--no-id-ack", "--loader-silent", "--loader-reply",
          "--loader-delay"})
        EXPECT_NE(help.out.find(std::string("  ") + option + " "), std::string::npos) << option;

    EXPECT_EQ(run_process({emulator_binary(), "-h"}, {}).out, help.out);
    for (const char* version : {"--version", "-V"}) {
        const process_result r = run_process({emulator_binary(), version}, {});
        EXPECT_EQ(r.status, 0) << version;
        EXPECT_EQ(r.out, "tarnwicket-emu 2.2b\n") << version;
        EXPECT_EQ(r.err, "") << version;
    }

    // Examples: --nak 3 lacks the count part, --loader-delay 0:100 names record 0, and 60001 is
    // refused for both delays. bad[1] labels a failure.
    for (std::vector<std::string> bad : {std::vector<std::string>{"-x"}, {"--nak", "3"}, {"--bit-errors", "1.5"},
                                         {"--echo-change", "4G=41"}, {"--frobnicate"}, {"--no-reply"},
                                         {"--loader-delay", "2"}, {"--loader-delay", "0:100"},
                                         {"--loader-delay", "2:100,"}, {"--loader-delay", "2:60001"},
                                         {"--greet-after", "60001"}, {"--greet-after", "-1"},
                                         {"--rate", "9601"}, {"--rate", "38400x"},
                                         // help and version end the command line
                                         {"--help", "--pace"}, {"-V", "/dev/null"}, {"--version", "--"},
                                         // after "--" only a DEVICE, which comes once
                                         {"--", "/dev/null", "--pace"}, {"/dev/null", "--", "-x"}}) {
        bad.insert(bad.begin(), emulator_binary());
        process_result r = run_process(bad, {});
        EXPECT_EQ(r.status, 2) << bad[1];
        EXPECT_EQ(r.out, "") << bad[1];
        EXPECT_NE(r.err, "") << bad[1];
    }
}

// The monitor starts only at a rate the utility's connect can reach: one of
// the baud table that the utility never switches to would leave a device
// nothing could talk to.
TEST(emulator_options, rate_is_one_the_utility_connects_at)
{
    for (const char* rate : {"110", "14400", "56000", "115200", "9601"}) {
        const process_result r = run_process({emulator_binary(), "--rate", rate}, {});
        EXPECT_EQ(r.status, 2) << rate;
        EXPECT_EQ(r.out, "") << rate;
        // The message names the refused value and lists the five accepted rates.
        EXPECT_EQ(r.err, std::string("tarnwicket-emu: invalid value for --rate: ") + rate +
                             " (one of 4800, 9600, 19200, 38400 or 57600)\n");
    }
    // Each accepted rate passes the options (the version, being the last
    // word, then ends the run).
    for (const char* rate : {"4800", "9600", "19200", "38400", "57600"})
        EXPECT_EQ(run_process({emulator_binary(), "--rate", rate, "--version"}, {}).status, 0) << rate;
}

// After "--" a word that starts with '-' is the DEVICE, not an option.
TEST(emulator_options, double_dash_ends_the_options)
{
    temp_dir dir;
    process_options opt;
    // An empty working directory makes sure "-absent" does not exist.
    opt.cwd = dir.path();
    const process_result r = run_process({emulator_binary(), "--", "-absent"}, opt);
    // Status 1, not the usage status 2: parsing succeeded, and opening the device failed.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("tarnwicket-emu: cannot open -absent: ") + std::strerror(ENOENT) + "\n");
}

// Help or a version that could not be written ends with the status of an
// output error, and says so.
TEST(emulator_options, a_failed_write_of_help_or_version_ends_with_status_74)
{
    for (const char* option : {"--help", "-V"}) {
        process_options opt;
        // The paths reach bash through the environment and are quoted in the script, so spaces in
        // them do no harm.
        opt.env = {"EMU=" + emulator_binary(), std::string("OPTION=") + option};
        // /dev/full makes every write to standard output fail with ENOSPC.
        const process_result r = run_process({"/bin/bash", "-c", "\"$EMU\" \"$OPTION\" > /dev/full"}, opt);
        EXPECT_EQ(r.err, "tarnwicket-emu: error writing standard output\n") << option;
        EXPECT_EQ(r.status, 74) << option;
    }
}

// A path the emulator could not write is refused at its start, like any bad
// option, rather than when the download or upload it would keep has ended.
TEST(emulator_options, unwritable_paths_are_refused_at_start)
{
    temp_dir dir;
    const std::string file = dir.write("file", "");
    const std::string missing = dir.path() + "/missing";
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--save-dir", missing}, "--save-dir " + missing + ": No such file or directory"},
        {{"--save-dir=" + file}, "--save-dir " + file + ": Not a directory"},
        {{"--save-image", missing + "/image.txt"}, "--save-image " + missing + "/image.txt: No such file or directory"},
        {{"--save-image", dir.path()}, "--save-image " + dir.path() + ": Is a directory"},
        {{"--log", file + "/emu.log"}, "--log " + file + "/emu.log: Not a directory"},
        {{"--received", missing + "/rx.bin"}, "--received " + missing + "/rx.bin: No such file or directory"},
    };
    // Every case must end with status 2, no standard output, and the option, the path and the
    // system's error text. The "--save-dir=" case shows that the joined form is checked the same
    // way.
    for (const auto& c : cases) {
        std::vector<std::string> argv = c.args;
        argv.insert(argv.begin(), emulator_binary());
        const process_result r = run_process(argv, {});
        EXPECT_EQ(r.status, 2) << c.err;
        EXPECT_EQ(r.out, "") << c.err;
        EXPECT_EQ(r.err, "tarnwicket-emu: " + c.err + "\n");
    }
}

}  // namespace
