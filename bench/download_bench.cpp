// Download benchmark: the real tarnwicket sends a configuration and 50 rules
// to tarnwicket-emu running with --pace (bytes take their line time in both
// directions, every packet ACKed at once), at 9600 and at 57600 baud.
//
// At 9600 it also runs the same download through a real ser2net on
// 127.0.0.1 (rfc2217://) serving the emulator, and reports the ratio of its
// wall time to the local one (the goal: within 1.05).
//
// It reports the wall time of the "download" command against the time its
// bytes need on the line (10 bits a byte, both directions) plus the waits the
// procedure itself prescribes, and the utility's CPU time. A report, not a
// pass/fail test: timing on a shared machine is no verdict.
//
//   download_bench [TARNWICKET EMULATOR]
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <memory>

#include "tests/support/net_server.h"
#include "tests/support/process.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int rule_count = 50;
constexpr int rule_size = 28;
constexpr int conf_size = 178;
constexpr int max_data = 60;
constexpr int command_packet = 21;

[[noreturn]] void die(const std::string& why)
{
    std::fprintf(stderr, "download_bench: %s\n", why.c_str());
    std::exit(2);
}

// Reads the child's output until `text` has appeared after position `from`;
// returns the position after it. The other child's output is kept drained.
size_t wait_for(child_process& c, const std::string& text, size_t from, child_process* also = nullptr)
{
    const size_t at = c.wait_for(text, from, 30000, also);
    if (at == std::string::npos)
        die("timed out waiting for \"" + text + "\"; got: " + c.output().substr(from));
    return at;
}

void send(child_process& c, const std::string& line)
{
    if (!c.send(line))
        die("cannot write to the utility");
}

// Nanoseconds the process has run on a CPU (Linux scheduler statistics);
// -1 where the kernel does not provide them.
long long cpu_ns(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/schedstat");
    long long ns = -1;
    if (!(f >> ns))
        return -1;
    return ns;
}

std::string rules_file()
{
    const char* lines[] = {"pass src AB1CD-7", "drop circle 10, 45.5d, -122.75d", "drop dst AB*",
                           "pass destin *", "drop compass NE, 45.5d, -122.75d"};
    std::string s;
    for (int i = 0; i < rule_count; i++)
        s += std::string(lines[i % 5]) + "\n";
    return s;
}

// Packets of a file of `size` bytes, and their bytes on the line.
int data_packets(int size) { return (size + max_data - 1) / max_data; }
int data_bytes(int size) { return size + 4 * data_packets(size); }

struct result {
    long rate;
    double wall_s;
    double line_s;
    double waits_s;
    double cpu_download_s;  // -1 when unknown
    double cpu_total_s;
};

result run_one(const std::string& tarnwicket, const std::string& emulator, const std::string& dir,
               long rate, bool through_ser2net = false)
{
    child_process emu({emulator, "--pace"}, {}, false);
    const size_t path_at = wait_for(emu, "port: ", 0);
    const size_t path_end = wait_for(emu, "\n", path_at);
    const std::string port = emu.output().substr(path_at, path_end - 1 - path_at);
    process_options opt;
    opt.cwd = dir;
    opt.env = {"TARNWICKET_COM1=" + port};
    std::unique_ptr<ser2net_process> server;
    std::string port_word = "com1";
    if (through_ser2net) {
        server = std::make_unique<ser2net_process>(port, ser2net_process::mode::rfc2217);
        port_word = server->url();
    }

    child_process tw({tarnwicket}, opt);
    size_t at = wait_for(tw, "Command> ", 0, &emu);
    send(tw, "configure station.cfg\n");
    at = wait_for(tw, "Command> ", at, &emu);
    send(tw, "rules filters.txt\n");
    at = wait_for(tw, "Command> ", at, &emu);
    send(tw, "connect " + port_word + " 9600\n");
    at = wait_for(tw, "Connected at 9600\n", at, &emu);
    at = wait_for(tw, "Command> ", at, &emu);
    if (rate != 9600) {
        send(tw, "baud " + std::to_string(rate) + "\n");
        at = wait_for(tw, "Connected at " + std::to_string(rate) + "\n", at, &emu);
        at = wait_for(tw, "Command> ", at, &emu);
    }

    const long long cpu0 = cpu_ns(tw.pid());
    const auto t0 = clock_type::now();
    send(tw, "download\n");
    const size_t end = wait_for(tw, "Disconnected\n", at, &emu);
    const auto t1 = clock_type::now();
    const long long cpu1 = cpu_ns(tw.pid());
    const std::string printed = tw.output().substr(at, end - at);
    if (printed != "Downloading Configuration succeeded\nDownloading Rules succeeded\nDisconnected\n")
        die("the download did not succeed: " + printed);

    send(tw, "exit\n");
    tw.close_input();
    rusage usage{};
    tw.finish(30000, &usage);
    emu.signal(SIGTERM);
    emu.finish();

    const int rules_size = rule_count * rule_size;
    const int packets = 1 + data_packets(conf_size) + 1 + data_packets(rules_size) + 1;
    const long to_device = 9 + 3 * command_packet + data_bytes(conf_size) + data_bytes(rules_size);
    const long to_host = packets;  // one reply byte each
    result r{};
    r.rate = rate;
    r.wall_s = std::chrono::duration<double>(t1 - t0).count();
    r.line_s = static_cast<double>((to_device + to_host) * 10) / static_cast<double>(rate);
    // The one wait of its own the procedure makes: the read that discards
    // the monitor's reply, 10 ms plus the port's 10 ms and its per-byte term.
    r.waits_s = (10 + 10 + 64 * (10000 / rate)) / 1000.0;
    r.cpu_download_s = cpu0 >= 0 && cpu1 >= 0 ? static_cast<double>(cpu1 - cpu0) / 1e9 : -1;
    r.cpu_total_s = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string tarnwicket = argc > 2 ? argv[1] : TW_TARNWICKET_BINARY;
    const std::string emulator = argc > 2 ? argv[2] : TW_EMULATOR_BINARY;
    char pattern[] = "/tmp/tw-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        die("mkdtemp failed");
    const std::string dir = pattern;
    std::ofstream(dir + "/station.cfg") << "call ab1cde\nbcomment benchmark station\n";
    std::ofstream(dir + "/filters.txt") << rules_file();

    std::printf("Download of the configuration (178 bytes) and %d rules (%d bytes), paced line,\n"
                "immediate ACKs. Budget: line time + 5%% + the procedure's own waits.\n\n",
                rule_count, rule_count * rule_size);
    std::printf("%7s %9s %9s %9s %9s %8s %12s %8s %s\n", "baud", "wall ms", "line ms", "waits ms",
                "budget ms", "over %", "cpu dl ms", "cpu %", "verdict");
    for (long rate : {9600L, 57600L}) {
        const result r = run_one(tarnwicket, emulator, dir, rate);
        const double budget = r.line_s * 1.05 + r.waits_s;
        const double over = (r.wall_s - r.line_s - r.waits_s) / r.line_s * 100.0;
        const double cpu_pct = r.cpu_download_s >= 0 ? r.cpu_download_s / r.wall_s * 100.0 : -1;
        const bool met = r.wall_s <= budget && cpu_pct < 5.0;
        std::printf("%7ld %9.1f %9.1f %9.1f %9.1f %8.2f %12.2f %8.2f %s\n", r.rate, r.wall_s * 1e3,
                    r.line_s * 1e3, r.waits_s * 1e3, budget * 1e3, over, r.cpu_download_s * 1e3,
                    cpu_pct, met ? "within target" : "OVER TARGET");
        std::printf("%7s whole run of the utility (start, compiles, connect, download): cpu %.1f ms\n",
                    "", r.cpu_total_s * 1e3);
        std::printf("summary|download 50 rules at %ld: wall over line time + waits|%.2f %%|< 5 %%\n", r.rate,
                    over);
        std::printf("summary|download 50 rules at %ld: CPU of wall|%.2f %%|< 5 %%\n", r.rate, cpu_pct);
    }
    const result local = run_one(tarnwicket, emulator, dir, 9600);
    const result remote = run_one(tarnwicket, emulator, dir, 9600, true);
    const double ratio = remote.wall_s / local.wall_s;
    std::printf("\nThrough ser2net (rfc2217:// on 127.0.0.1) at 9600: wall %.1f ms, local %.1f ms, ratio %.3f %s\n",
                remote.wall_s * 1e3, local.wall_s * 1e3, ratio, ratio <= 1.05 ? "within target" : "OVER TARGET");
    std::printf("summary|download 50 rules at 9600 through ser2net: wall / local|%.3f|<= 1.05\n", ratio);
    std::string cleanup = "rm -rf '" + dir + "'";
    if (std::system(cleanup.c_str()) != 0)
        std::fprintf(stderr, "download_bench: could not remove %s\n", dir.c_str());
    return 0;
}
