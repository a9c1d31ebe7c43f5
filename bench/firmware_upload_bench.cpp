// Benchmark: a firmware upload of thousands of records through the real
// tarnwicket against tarnwicket-emu pacing the line at 19200 baud. Reports
// how far the upload's wall time exceeds the time the bytes need on the line,
// and how much CPU the utility spends meanwhile. A report, not a test.
//
//     firmware_upload_bench [data_records]     (default 2000)
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/emulator.h"
#include "tests/support/hex_image.h"
#include "tests/support/process.h"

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

    process_options opt;
    opt.env = {env_entry};
    const auto started = clock_type::now();
    child_process tw({tarnwicket_binary()}, opt);
    if (!tw.send(input))
        return 1;
    tw.close_input();

    // The upload runs from the blank lines after "Connected" to "Disconnected".
    const size_t connected = tw.wait_for("Connected at 19200\n\n\n", 0, 600000);
    const phase_mark upload_start{std::chrono::duration<double>(clock_type::now() - started).count(),
                                  process_cpu_seconds(tw.pid())};
    tw.wait_for("Disconnected\n", connected == std::string::npos ? 0 : connected, 3600000);
    const phase_mark upload_end{std::chrono::duration<double>(clock_type::now() - started).count(),
                                process_cpu_seconds(tw.pid())};
    rusage usage{};
    tw.finish(60000, &usage);
    const std::string& out = tw.output();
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
    std::printf("summary|firmware %u records at 19200: overhead per record|%.3f ms|< 1 ms\n", records,
                (upload_wall - line_seconds) * 1000.0 / records);
    std::printf("summary|firmware %u records at 19200: CPU of wall|%.2f %%|< 5 %%\n", records,
                100.0 * upload_cpu / upload_wall);
    return succeeded ? 0 : 1;
}
