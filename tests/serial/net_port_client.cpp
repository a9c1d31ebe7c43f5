// A client of the network port in a process of its own, for the tests of
// hostile servers: what it takes from a server is then its own peak memory,
// and its end shows whether anything it started holds the process.
//   net_port_client SCENARIO URL
// opens URL with the port's time limit shortened to 600 ms, does what the
// scenario says, prints what came of it and exits through exit(), as the
// utility does. Scenarios:
//   read             a read of 16 bytes, 1 s
//   drain            a drain (100 ms quiet, 300 ms at most), a purge, then
//                    a read of 16 bytes taking only what has come; says
//                    whether the drain kept to its time
//   long_read        a read of 16 bytes, 10 s
//   silent_resolver  the open alone, with a resolver that never answers
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "console/port_messages.h"
#include "serial/port_net.h"
#include "tests/support/captured.h"

namespace {

std::string worded(const serial_port& port)
{
    captured text;
    print_port_error(text.file(), port.last_error());
    return text.text();
}

std::string read_text(net_port& port, int timeout_ms)
{
    char buf[16];
    const int n = port.read(buf, sizeof buf, timeout_ms);
    return n < 0 ? worded(port) : "read [" + std::string(buf, static_cast<size_t>(n)) + "]";
}

// A resolver that never answers, as a name server that says nothing.
std::string silent_resolve(const std::string&, const std::string&, std::vector<net_endpoint>&)
{
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

std::string run(const std::string& scenario, const char* url)
{
    net_port port(600);
    if (scenario == "silent_resolver")
        port.use_resolver(silent_resolve);
    if (port.open(port_address_of(url), 9600) != open_result::opened)
        return worded(port);
    if (scenario == "read")
        return read_text(port, 1000);
    if (scenario == "long_read")
        return read_text(port, 10000);
    if (scenario == "drain") {
        char buf[64];
        const auto start = std::chrono::steady_clock::now();
        const int drained = port.drain(buf, sizeof buf, 100, 300);
        const auto took = std::chrono::steady_clock::now() - start;
        port.purge();
        return read_text(port, 0) + " drain " + std::to_string(drained) +
               (took < std::chrono::seconds(1) ? " in time" : " late");
    }
    return "unknown scenario " + scenario;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: net_port_client SCENARIO URL\n");
        return 2;
    }
    const std::string said = run(argv[1], argv[2]);
    std::fwrite(said.data(), 1, said.size(), stdout);
    std::exit(0);
}
