// Benchmark: a firmware upload of thousands of records through the real
// tarnwicket against tarnwicket-emu pacing the line at 19200 baud. Reports
// how far the upload's wall time exceeds the time the bytes need on the line,
// and how much CPU the utility spends meanwhile. A report, not a test.
//
//     firmware_upload_bench [data_records]     (default 2000)
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/device/hex_image.h"
#include "tests/support/emulator.h"
#include "tests/support/process.h"

extern char** environ;

namespace {

using clock_type = std::chrono::steady_clock;

constexpr double line_rate = 19200.0;
constexpr double bits_per_byte = 10.0;

// User plus system CPU seconds a live process has used so far.
double process_cpu_seconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long utime = 0;
    unsigned long stime = 0;
    for (int i = 3; fields >> field; i++) {
        if (i == 14)
            utime = std::stoul(field);
        if (i == 15) {
            stime = std::stoul(field);
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct phase_mark {
    double seconds = -1;
    double cpu = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    const unsigned data_records = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 2000;
    temp_dir dir;
    const std::string hex = make_hex_image(data_records);
    const std::string file = dir.write("bench.hex", hex);

    // What the upload must put on the line: every record line and its CR,
    // and the loader's one-byte reply to each.
    unsigned records = 0;
    double line_bytes = 0;
    std::istringstream lines(hex);
    for (std::string line; std::getline(lines, line);) {
        records++;
        line_bytes += static_cast<double>(line.size()) + 1 + 1;
    }
    const double line_seconds = line_bytes * bits_per_byte / line_rate;

    emulator_process emu({"--pace"});
    const std::string env_entry = emu.com_env(1);
    const std::string input = "firmware 1 " + file + "\ny\n\nx\n";

    int in_pipe[2];
    int out_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0)
        return 1;
    const auto started = clock_type::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]})
            close(fd);
        putenv(const_cast<char*>(env_entry.c_str()));
        const std::string binary = tarnwicket_binary();
        execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    if (write(in_pipe[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        return 1;
    close(in_pipe[1]);

    // The upload runs from the blank lines after "Connected" to "Disconnected".
    std::string out;
    phase_mark upload_start;
    phase_mark upload_end;
    for (;;) {
        pollfd p{out_pipe[0], POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0)
            continue;
        char buf[8192];
        const ssize_t n = read(out_pipe[0], buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
        const double now = std::chrono::duration<double>(clock_type::now() - started).count();
        if (upload_start.seconds < 0 && out.find("Connected at 19200\n\n\n") != std::string::npos)
            upload_start = {now, process_cpu_seconds(pid)};
        if (upload_end.seconds < 0 && out.find("Disconnected\n") != std::string::npos)
            upload_end = {now, process_cpu_seconds(pid)};
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double wall = std::chrono::duration<double>(clock_type::now() - started).count();
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    emu.stop();

    const bool succeeded = out.find("Firmware update succeeded!") != std::string::npos;
    const double upload_wall = upload_end.seconds - upload_start.seconds;
    const double upload_cpu = upload_end.cpu - upload_start.cpu;
    std::printf("firmware upload at 19200 baud, paced emulator\n");
    std::printf("  records sent              %u (%u data records of 16 bytes)\n", records, data_records);
    std::printf("  result                    %s\n", succeeded ? "succeeded" : "FAILED");
    std::printf("  line time of the upload   %.2f s (%.0f bytes both ways)\n", line_seconds, line_bytes);
    std::printf("  wall time of the upload   %.2f s\n", upload_wall);
    std::printf("  overhead per record       %.3f ms beyond line time (target < 1 ms)\n",
                (upload_wall - line_seconds) * 1000.0 / records);
    std::printf("  CPU during the upload     %.2f s, %.2f%% of its wall time (target < 5%%)\n", upload_cpu,
                100.0 * upload_cpu / upload_wall);
    std::printf("  whole run                 %.2f s wall, %.3f s CPU (%.2f%%)\n", wall, cpu, 100.0 * cpu / wall);
    return succeeded ? 0 : 1;
}
