// The real tarnwicket against network servers that misbehave: each fault
// ends the command within a bounded time, the utility's peak memory stays
// small whatever the server sends, and a server that refuses a second
// client has its own words shown. Run under Wine too, where the Windows
// build talks to the same servers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/console_texts.h"
#include "tests/support/emulator.h"
#include "tests/support/net_server.h"
#include "tests/support/process.h"
#include "tests/support/transcript.h"
#include "tests/support/wine.h"

namespace {

using steady = std::chrono::steady_clock;

// The most the utility may take, whatever a server sends.
constexpr long peak_limit_kb = 64 * 1024;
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

// The three faults at once, each against its own server: the wait is that
// of the slowest, a server that takes none of the answers it is owed for
// the 5 seconds it is given.
TEST(hostile_server, every_fault_ends_the_connect_with_bounded_memory)
{
    using fault = hostile_server::fault;
    struct run {
        const char* name;
        fault f;
        std::unique_ptr<hostile_server> server;
        std::unique_ptr<child_process> tw;
        std::string valgrind_log;
    };
    std::vector<run> runs;
    runs.push_back({"endless_subnegotiation", fault::endless_subnegotiation, nullptr, nullptr, ""});
    runs.push_back({"data_flood", fault::data_flood, nullptr, nullptr, ""});
    runs.push_back({"option_flood", fault::option_flood, nullptr, nullptr, ""});
    temp_dir dir;
    process_options opt;
    opt.cwd = dir.path();
    opt.env = tarnwicket_env();
    opt.env.push_back(small_quarantine());
    const auto start = steady::now();
    for (run& r : runs) {
        r.server = std::make_unique<hostile_server>(r.f);
        std::vector<std::string> command = tarnwicket_dialogue_command(r.valgrind_log);
        command.insert(command.end(), {"-c", "connect " + r.server->url() + " 9600"});
        r.tw = std::make_unique<child_process>(command, opt, false);
    }
    for (run& r : runs) {
        SCOPED_TRACE(r.name);
        rusage use{};
        const int status = r.tw->finish(60000, &use);
        const double took = std::chrono::duration<double>(steady::now() - start).count();
        check_tarnwicket_log(r.valgrind_log);
        // Under valgrind (the memcheck lane) the memory and the start-up
        // are valgrind's.
        const bool measured = r.valgrind_log.empty();
        const std::string& out = r.tw->output();
        // The device could not be reached: no version came, or the
        // connection was given up.
        EXPECT_EQ(status, 4) << out;
        EXPECT_LT(took, measured ? 9.0 : 30.0) << out;
        if (measured) {
            EXPECT_LT(use.ru_maxrss, peak_limit_kb) << out;
        }
        EXPECT_GT(r.server->flooded(), 1u << 20);
        // Which ends it first, the server taking no more of the answers it
        // is owed or the connect's own wait for the prompt, depends on how
        // fast the utility runs (Wine, valgrind); the port's own test holds
        // the first to its wording.
        std::printf("%s: status %d after %.1f s, peak %ld kB, %llu bytes from the server\n", r.name, status, took,
                    use.ru_maxrss, static_cast<unsigned long long>(r.server->flooded()));
    }
}

// Holds a plain connection to `port` on 127.0.0.1, as another client.
class other_client {
public:
    explicit other_client(int port)
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~other_client() { close(fd_); }
    other_client(const other_client&) = delete;
    other_client& operator=(const other_client&) = delete;
    bool connected() const { return connected_; }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// ser2net configured not to hand the port to a newcomer: the second run is
// refused in the server's own words, with the status of a device that
// could not be reached.
TEST(hostile_server, port_in_use_is_said_in_the_server_words)
{
    emulator_process emu;
    ser2net_process server(emu.port_path(), ser2net_process::mode::rfc2217);
    other_client first(server.port());
    ASSERT_TRUE(first.connected());
    temp_dir dir;
    std::string valgrind_log;
    std::vector<std::string> command = tarnwicket_dialogue_command(valgrind_log);
    command.insert(command.end(), {"-c", "connect " + server.url() + " 9600"});
    process_options opt = tarnwicket_options("", dir.path(), {});
    opt.timeout_seconds = 120;
    const process_result r = run_process(command, opt);
    check_tarnwicket_log(valgrind_log);
    EXPECT_EQ(r.status, 4) << r.out << r.err;
    // A batch run's output in a pipe has no bells.
    EXPECT_NE(r.out.find("Error: cannot open " + server.url() +
                         ": the server refused the connection: Port already in use\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.err, "tarnwicket: -c 1 failed (status 4): the device could not be reached\n");
}

}  // namespace
