// The network port: its address forms, the telnet framing, and whole
// sessions through a real ser2net serving the emulator's pseudo-terminal,
// in telnet (RFC 2217) and in raw mode, with the faults a network brings.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/interrupt.h"
#include "console/port_messages.h"
#include "serial/net_url.h"
#include "serial/port_net.h"
#include "serial/telnet.h"
#include "tests/support/captured.h"
#include "tests/support/emulator.h"
#include "tests/support/net_server.h"
#include "tests/support/process.h"

namespace {

using steady = std::chrono::steady_clock;


// The port's last failure as the console words it.
std::string worded(const serial_port& port)
{
    captured text;
    print_port_error(text.file(), port.last_error());
    return text.text();
}

TEST(net_url, forms_taken_and_refused)
{
    struct row {
        const char* text;
        const char* refusal;  // nullptr: taken
        net_scheme scheme;
        const char* host;
        int port;
    };
    const row rows[] = {
        {"rfc2217://pi-site.example:2217", nullptr, net_scheme::rfc2217, "pi-site.example", 2217},
        {"RFC2217://10.0.0.7:1", nullptr, net_scheme::rfc2217, "10.0.0.7", 1},
        {"tcp://192.168.1.20:65535", nullptr, net_scheme::tcp, "192.168.1.20", 65535},
        {"tcp://[fe80::1:2]:4001", nullptr, net_scheme::tcp, "fe80::1:2", 4001},
        {"rfc2217://[::ffff:10.0.0.1]:2000", nullptr, net_scheme::rfc2217, "::ffff:10.0.0.1", 2000},
        {"socket://host:2000", "unknown scheme (rfc2217:// or tcp:// are known)", net_scheme::tcp, "", 0},
        {"telnet://host:23", "unknown scheme (rfc2217:// or tcp:// are known)", net_scheme::tcp, "", 0},
        {"rfc2217://user@host:2000", "a user or password is not accepted", net_scheme::tcp, "", 0},
        {"rfc2217://user:secret@host:2000", "a user or password is not accepted", net_scheme::tcp, "", 0},
        {"rfc2217://host:2000/ttyS0", "a path is not accepted", net_scheme::tcp, "", 0},
        {"rfc2217://host:2000/", "a path is not accepted", net_scheme::tcp, "", 0},
        {"rfc2217://host:2000?baud=9600", "a query is not accepted", net_scheme::tcp, "", 0},
        {"tcp://host", "the port is missing (HOST:PORT)", net_scheme::tcp, "", 0},
        {"tcp://host:", "the port is missing (HOST:PORT)", net_scheme::tcp, "", 0},
        {"tcp://[::1]", "the port is missing (HOST:PORT)", net_scheme::tcp, "", 0},
        {"tcp://:2000", "the host is missing", net_scheme::tcp, "", 0},
        {"tcp://host:0", "the port is not a number from 1 to 65535", net_scheme::tcp, "", 0},
        {"tcp://host:65536", "the port is not a number from 1 to 65535", net_scheme::tcp, "", 0},
        {"tcp://host:99999999999999999999", "the port is not a number from 1 to 65535", net_scheme::tcp, "", 0},
        {"tcp://host:20x0", "the port is not a number from 1 to 65535", net_scheme::tcp, "", 0},
        {"tcp://[::1:2000", "an IPv6 address without its closing bracket", net_scheme::tcp, "", 0},
        {"tcp://[host]:2000", "not an IPv6 address in the brackets", net_scheme::tcp, "", 0},
        {"tcp://ho\x1bst:2000", "not a host name or address", net_scheme::tcp, "", 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_TRUE(is_net_url(r.text));
        net_address a;
        const char* refusal = parse_net_url(r.text, a);
        if (r.refusal != nullptr) {
            ASSERT_NE(refusal, nullptr);
            EXPECT_STREQ(refusal, r.refusal);
            continue;
        }
        ASSERT_EQ(refusal, nullptr) << refusal;
        EXPECT_EQ(a.scheme, r.scheme);
        EXPECT_EQ(a.host, r.host);
        EXPECT_EQ(a.port, r.port);
    }
    EXPECT_FALSE(is_net_url("COM1"));
    EXPECT_FALSE(is_net_url("/dev/ttyUSB0"));
}

// Escaping, and decoding fed whole and a byte at a time (a command cut
// across two reads must come out the same).
TEST(telnet, data_escaped_and_commands_taken_out)
{
    using namespace telnet;
    std::vector<uint8_t> wire;
    const uint8_t data[] = {0x01, 0xFF, 0xFF, 0x7E, 0xFF};
    escape(data, sizeof data, wire);
    EXPECT_EQ(wire, (std::vector<uint8_t>{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x7E, 0xFF, 0xFF}));
    EXPECT_EQ(subnegotiation(opt_com_port, {cpo_set_baudrate, 0x00, 0x00, 0x4B, 0xFF}),
              (std::vector<uint8_t>{iac, sb, 44, 1, 0x00, 0x00, 0x4B, 0xFF, 0xFF, iac, se}));

    const std::vector<uint8_t> stream{'A',  iac,  iac, 'B', iac, will, opt_binary, iac, 241 /* NOP */, 'C',
                                      iac,  sb,   44,  101, 0,   0,    0x25,       0x80, iac, iac, iac, se,
                                      0xFE, iac,  dont_, 1,  'D'};
    for (bool bytewise : {false, true}) {
        SCOPED_TRACE(bytewise ? "a byte at a time" : "whole");
        decoder d;
        std::vector<uint8_t> out;
        std::vector<event> events;
        if (bytewise)
            for (uint8_t b : stream)
                d.feed(&b, 1, out, events);
        else
            d.feed(stream.data(), stream.size(), out, events);
        EXPECT_EQ(out, (std::vector<uint8_t>{'A', 0xFF, 'B', 'C', 0xFE, 'D'}));
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[0].command, will);
        EXPECT_EQ(events[0].option, opt_binary);
        EXPECT_EQ(events[1].command, sb);
        EXPECT_EQ(events[1].option, opt_com_port);
        EXPECT_EQ(events[1].payload, (std::vector<uint8_t>{101, 0, 0, 0x25, 0x80, 0xFF}));
        EXPECT_EQ(events[2].command, dont_);
        EXPECT_EQ(events[2].option, 1);
        EXPECT_TRUE(d.saw_command());
    }
}

// A subnegotiation longer than any option needs is dropped whole, however
// long it runs; one at the limit is kept, and the data after either flows.
TEST(telnet, overlong_subnegotiation_dropped_whole)
{
    using namespace telnet;
    for (size_t length : {max_subnegotiation, max_subnegotiation + 1, size_t{1} << 20}) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> stream{iac, sb, opt_com_port};
        stream.insert(stream.end(), length, 'S');
        stream.insert(stream.end(), {iac, se, 'D'});
        decoder d;
        std::vector<uint8_t> out;
        std::vector<event> events;
        d.feed(stream.data(), stream.size(), out, events);
        EXPECT_EQ(out, std::vector<uint8_t>{'D'});
        const bool kept = length <= max_subnegotiation;
        ASSERT_EQ(events.size(), kept ? 1u : 0u);
        EXPECT_EQ(d.dropped(), kept ? 0u : 1u);
        if (kept) {
            EXPECT_EQ(events[0].payload.size(), length);
        }
    }
}

// The emulator behind a real ser2net, in both of its modes.
class through_ser2net : public testing::TestWithParam<ser2net_process::mode> {
protected:
    void TearDown() override { port.close(); }

    // Reads until `want` bytes came or `ms` passed.
    std::string read_for(size_t want, int ms)
    {
        std::string got;
        const auto until = steady::now() + std::chrono::milliseconds(ms);
        while (got.size() < want && steady::now() < until) {
            char buf[512];
            const int n = port.read(buf, static_cast<int>(std::min<size_t>(sizeof buf, want - got.size())), 50);
            if (n < 0)
                break;
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }
    bool send(const std::string& s) { return port.write(s.data(), static_cast<int>(s.size())) == static_cast<int>(s.size()); }

    temp_dir dir;
    emulator_process emu{{"--received", dir.file("received")}};
    ser2net_process server{emu.port_path(), GetParam()};
    net_port port;
};

// Every byte value but NUL (which the line drops) and Ctrl-C (which ends the
// echo test), runs of 0xFF included, reaches the device and comes back.
TEST_P(through_ser2net, every_byte_value_reaches_the_device_and_comes_back)
{
    ASSERT_EQ(port.open(port_address_of(server.url().c_str()), 9600), open_result::opened) << worded(port);
    ASSERT_TRUE(send("\x03" "serialtest\n"));
    const std::string banner = "Begin serial test: end with <ctrl>-c\r\n";
    ASSERT_NE(read_for(200, 5000).find(banner), std::string::npos);
    std::string payload;
    for (int b = 1; b < 256; b++)
        if (b != 3)
            payload += static_cast<char>(b);
    payload += "\xFF\xFF\xFF";
    ASSERT_TRUE(send(payload));
    EXPECT_EQ(read_for(payload.size(), 10000), payload);
    // Ctrl-C ends the echo test without a word; the empty line after it
    // brings the monitor's prompt, which shows that both reached the device
    // before the connection goes.
    ASSERT_TRUE(send("\x03\n"));
    EXPECT_NE(read_for(10, 5000).find("Tarnwi> "), std::string::npos);
    port.close();
    emu.stop();
    const std::string received = read_file_bytes(dir.file("received"));
    ASSERT_GE(received.size(), payload.size() + 2);
    EXPECT_EQ(received.substr(received.size() - payload.size() - 2), payload + "\x03\n");
    EXPECT_EQ(port.last_error().fault, port_fault::none) << worded(port);
}

TEST_P(through_ser2net, a_server_that_goes_away_fails_the_read_at_once)
{
    ASSERT_EQ(port.open(port_address_of(server.url().c_str()), 9600), open_result::opened) << worded(port);
    std::thread killer([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        server.kill();
    });
    char buf[16];
    const auto start = steady::now();
    const int n = port.read(buf, sizeof buf, 10000);
    const double took = ms_since(start);
    killer.join();
    EXPECT_EQ(n, port_failed);
    EXPECT_LT(took, 3000);
    EXPECT_EQ(worded(port), "\a\aError: could not read on " + server.url() + ": the server closed the connection\n");
    // And a write on what is left fails too, never reports success.
    port.close();
    EXPECT_FALSE(port.is_open());
}

INSTANTIATE_TEST_SUITE_P(modes, through_ser2net,
                         testing::Values(ser2net_process::mode::rfc2217, ser2net_process::mode::raw),
                         [](const testing::TestParamInfo<ser2net_process::mode>& i) {
                             return i.param == ser2net_process::mode::rfc2217 ? "rfc2217" : "raw";
                         });

// SET-BAUDRATE reaches the line: the emulator compares the rate the host
// set with its own and garbles every byte when they differ, so the prompt
// comes back whole only at the rate the monitor moved to.
TEST(rfc2217, rate_change_reaches_the_device_line)
{
    emulator_process emu;
    ser2net_process server(emu.port_path(), ser2net_process::mode::rfc2217);
    net_port port;
    const std::string url = server.url();

    ASSERT_EQ(port.open(port_address_of(url.c_str()), 19200), open_result::opened) << worded(port);
    const std::string garbled_probe = "\x03\n";
    ASSERT_EQ(port.write(garbled_probe.data(), 2), 2);
    char buf[64];
    int n = port.read(buf, sizeof buf, 300);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(std::max(n, 0))).find("Tarnwi> "), std::string::npos);

    ASSERT_EQ(port.open(port_address_of(url.c_str()), 9600), open_result::opened) << worded(port);
    const std::string host = "\x03host 19200\n";
    ASSERT_EQ(port.write(host.data(), static_cast<int>(host.size())), static_cast<int>(host.size()));
    (void)port.drain(buf, sizeof buf, 200, 2000);
    ASSERT_EQ(port.open(port_address_of(url.c_str()), 19200), open_result::opened) << worded(port);
    ASSERT_EQ(port.write("\n", 1), 1);
    std::string got;
    for (int i = 0; i < 20 && got.find("Tarnwi> ") == std::string::npos; i++) {
        n = port.read(buf, sizeof buf, 100);
        ASSERT_GE(n, 0);
        got.append(buf, static_cast<size_t>(n));
    }
    EXPECT_NE(got.find("Tarnwi> "), std::string::npos) << got;
    EXPECT_GE(port.round_trip_ms(), 0);
    EXPECT_EQ(port.last_error().fault, port_fault::none) << worded(port);
}

// A silent listener: accepts, says nothing.
class silent_server {
public:
    silent_server()
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(listen(fd_, 4), 0);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~silent_server() { close(fd_); }
    silent_server(const silent_server&) = delete;
    silent_server& operator=(const silent_server&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Each fault of opening ends within its bound, names the address and the
// reason, and leaves the port closed.
TEST(net_port_open, faults_name_the_address_and_the_reason)
{
    silent_server silent;
    const int nobody = free_tcp_port();
    struct row {
        std::string url;
        std::string message;
        double within_ms;
    };
    const row rows[] = {
        {"tcp://127.0.0.1:" + std::to_string(nobody),
         "\a\aError: cannot open tcp://127.0.0.1:" + std::to_string(nobody) +
             ": connection refused (127.0.0.1 port " + std::to_string(nobody) + ")\n",
         1000},
        {"rfc2217://nosuch.invalid:2217",
         "\a\aError: cannot open rfc2217://nosuch.invalid:2217: the name nosuch.invalid does not resolve: ", 6000},
        {"rfc2217://user:pw@127.0.0.1:\x1b[2J",
         "\a\aError: cannot use rfc2217://user:pw@127.0.0.1:\\x1b[2J: a user or password is not accepted\n", 100},
        {"rfc2217://127.0.0.1:" + std::to_string(silent.port()),
         "\a\aError: cannot open rfc2217://127.0.0.1:" + std::to_string(silent.port()) +
             ": not a telnet server: no answer to the RFC 2217 negotiation within 5 seconds\n",
         6500},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.url);
        net_port port;
        const auto start = steady::now();
        EXPECT_NE(port.open(port_address_of(r.url.c_str()), 9600), open_result::opened);
        EXPECT_LT(ms_since(start), r.within_ms);
        EXPECT_FALSE(port.is_open());
        EXPECT_EQ(worded(port).substr(0, r.message.size()), r.message);
    }
    // A raw server is not asked anything: the silent one is a good one.
    net_port port;
    EXPECT_EQ(port.open(port_address_of(("tcp://127.0.0.1:" + std::to_string(silent.port())).c_str()), 9600), open_result::opened) << worded(port);
}

// The operator's interrupt ends a wait on the network as on a line.
TEST(net_port_read, interrupt_ends_the_wait)
{
    install_interrupt_handlers();
    silent_server silent;
    net_port port;
    ASSERT_EQ(port.open(port_address_of(("tcp://127.0.0.1:" + std::to_string(silent.port())).c_str()), 9600), open_result::opened);
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        request_interrupt();
    });
    char buf[4];
    const auto start = steady::now();
    const int n = port.read(buf, sizeof buf, 10000);
    stopper.join();
    EXPECT_EQ(n, port_interrupted);
    EXPECT_LT(ms_since(start), 1000);
    clear_interrupt();
}

// A second client of a server whose port is taken: the server's own line
// is what the operator reads, not the broken connection it left.
TEST(rfc2217, second_client_is_shown_the_server_refusal)
{
    emulator_process emu;
    ser2net_process server(emu.port_path(), ser2net_process::mode::rfc2217);
    net_port first;
    ASSERT_EQ(first.open(port_address_of(server.url().c_str()), 9600), open_result::opened) << worded(first);
    net_port second;
    const auto start = steady::now();
    EXPECT_NE(second.open(port_address_of(server.url().c_str()), 9600), open_result::opened);
    EXPECT_LT(ms_since(start), 2000);
    EXPECT_FALSE(second.is_open());
    EXPECT_EQ(worded(second),
              "\a\aError: cannot open " + server.url() + ": the server refused the connection: Port already in use\n");
}

// AddressSanitizer keeps freed memory in quarantine (256 MB by default),
// which would be counted as the program's: in a sanitizer build the program
// measured keeps 1 MB of it, and its peak is again its own, give or take
// the sanitizer's few megabytes.
std::string small_quarantine()
{
    const char* options = std::getenv("ASAN_OPTIONS");
    return "ASAN_OPTIONS=" + std::string(options != nullptr ? std::string(options) + ":" : "") +
           "quarantine_size_mb=1";
}

// What a client did in a process of its own (net_port_client), so that
// its peak memory is its own: its time, that peak, and what it said.
struct client_run {
    double ms = 0;
    long peak_kb = 0;
    std::string said;
    int status = -1;
};

client_run run_client(const std::string& scenario, const std::string& url)
{
    const auto start = steady::now();
    process_options opt;
    opt.env = {small_quarantine()};
    child_process client({NET_PORT_CLIENT, scenario, url}, opt, false);
    client_run run;
    rusage use{};
    run.status = client.finish(20000, &use);  // a client that hangs is killed, and the test fails
    run.ms = ms_since(start);
    run.peak_kb = use.ru_maxrss;
    run.said = client.output();
    return run;
}

// The limit on the memory the utility may take from any server.
constexpr long peak_limit_kb = 64 * 1024;
// The port's time limit in net_port_client, shortened from 5 s so that
// each fault shows in well under a second.
constexpr int short_answer_ms = 600;

// Servers that misbehave after a good negotiation: each ends what the port
// is doing within its bound, data never extending a wait, and the port
// holds a bounded amount whatever the server sends.
TEST(net_port_hostile, each_fault_ends_in_bounded_time_and_memory)
{
    using fault = hostile_server::fault;
    struct row {
        const char* name;
        fault f;
        const char* scenario;  // what net_port_client does
        std::string said;
        double within_ms;
    };
    const row rows[] = {
        // Everything after the opening is payload, dropped: reads go on and
        // find nothing.
        {"endless_subnegotiation", fault::endless_subnegotiation, "read", "read []", 2500},
        // The purge at the end of the opening and the drain each stop at
        // their time; a read takes what it asked for.
        {"data_flood", fault::data_flood, "drain", "read [UUUUUUUUUUUUUUUU] drain 0 in time", 3000},
        // The refusals pile up unread: the server is given up.
        {"option_flood", fault::option_flood, "long_read",
         "\a\aError: could not read on {url}: the server takes no more data\n", 3000},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        hostile_server server(r.f);
        const std::string url = server.url();
        const client_run run = run_client(r.scenario, url);
        std::string said = r.said;
        if (const size_t at = said.find("{url}"); at != std::string::npos)
            said.replace(at, 5, url);
        EXPECT_EQ(run.said, said);
        EXPECT_EQ(run.status, 0);
        EXPECT_LT(run.ms, r.within_ms);
        EXPECT_LT(run.peak_kb, peak_limit_kb);
        // The server really flooded: more than every limit of the port.
        EXPECT_GT(server.flooded(), 4 * net_pending_limit);
        std::printf("%s: %.0f ms, peak %ld kB, %llu bytes from the server\n", r.name, run.ms, run.peak_kb,
                    static_cast<unsigned long long>(server.flooded()));
    }
}

// A resolver that never answers, as a name server that says nothing.
std::string silent_resolve(const std::string&, const std::string&, std::vector<net_endpoint>&)
{
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

// The resolution is abandoned at the time limit, and the program that gave
// up on it ends at once, its resolver still stuck; Ctrl-C ends the wait at
// once.
TEST(net_port_resolve, silent_resolver_is_abandoned)
{
    const client_run run = run_client("silent_resolver", "rfc2217://station.example:2217");
    EXPECT_EQ(run.said, "\a\aError: cannot open rfc2217://station.example:2217: the name station.example does not "
                        "resolve within 600 ms\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_LT(run.ms, short_answer_ms + 400);
    EXPECT_LT(run.peak_kb, peak_limit_kb);

    install_interrupt_handlers();
    net_port port;
    port.use_resolver(silent_resolve);
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        request_interrupt();
    });
    const auto start = steady::now();
    EXPECT_EQ(port.open(port_address_of("rfc2217://station.example:2217"), 9600), open_result::interrupted);
    const double took = ms_since(start);
    stopper.join();
    clear_interrupt();
    EXPECT_LT(took, 400);
    EXPECT_FALSE(port.is_open());
}

}  // namespace
