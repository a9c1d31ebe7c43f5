// Ledger benchmark: `station` and `station diff` on the ledger of a
// station a fleet has updated for years: ENTRIES copies (default 150,000,
// one download every five minutes for about a year and a half) of the
// entry a real download of the examples to tarnwicket-emu wrote. It reports
// the wall time and the peak memory of each run of the utility; the ledger
// is read a line at a time, so the memory should not grow with the ledger.
//
// The utility is started from this small process, so its peak memory is
// its own (a large parent would lend the forked child its size).
// A report, not a pass/fail test.
//
//   ledger_bench [ENTRIES [TARNWICKET EMULATOR]]
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace {

[[noreturn]] void die(const std::string& why)
{
    std::fprintf(stderr, "ledger_bench: %s\n", why.c_str());
    std::exit(2);
}

// The one entry a real download writes, in `state`'s ledger of the station named COM1.
std::string one_entry(const std::string& tarnwicket, const std::string& emulator, const std::string& state)
{
    child_process emu({emulator}, {}, false);
    const size_t path_at = emu.wait_for("port: ", 0, 30000);
    const size_t path_end = path_at == std::string::npos ? path_at : emu.wait_for("\n", path_at, 30000);
    if (path_end == std::string::npos)
        die("the emulator did not start: " + emu.output());
    const std::string port = emu.output().substr(path_at, path_end - 1 - path_at);
    process_options opt;
    opt.cwd = source_dir();
    opt.env = {"TARNWICKET_COM1=" + port, "XDG_STATE_HOME=" + state};
    // Named COM1, the station's ledger is the file a COM1 alias kept, which
    // `station COM1` reads below while what COM1 reaches has none of its own.
    const process_result r =
        run_process({tarnwicket, "-y", "--station", "COM1", "-c", "configure examples/station.cfg", "-c",
                     "rules examples/filters.rules", "-c", "connect com1", "-c", "download"},
                    opt);
    if (r.status != 0)
        die("the download failed: " + r.out + r.err);
    return read_file_bytes(state + "/tarnwicket/station-COM1.jsonl");
}

struct measured {
    double wall_s;
    double peak_mb;
};

measured run_station(const std::string& tarnwicket, const std::string& state, const std::string& command)
{
    process_options opt;
    opt.cwd = source_dir();
    opt.env = {"XDG_STATE_HOME=" + state};
    const auto start = std::chrono::steady_clock::now();
    child_process tw({tarnwicket, "-c", "configure examples/station.cfg", "-c", "rules examples/filters.rules",
                      "-c", command},
                     opt, false);
    rusage use{};
    const int status = tw.finish(120000, &use);
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    if (status != 0)
        die(command + " ended with status " + std::to_string(status) + ": " + tw.output());
    return {wall.count(), static_cast<double>(use.ru_maxrss) / 1024.0};
}

}  // namespace

int main(int argc, char** argv)
{
    // The two programs come together or not at all; a lone one would be
    // ignored without a word.
    char* end = nullptr;
    const long entries = argc > 1 ? std::strtol(argv[1], &end, 10) : 150000;
    if (argc == 3 || argc > 4 || entries <= 0 || (end != nullptr && *end != '\0'))
        die("usage: ledger_bench [ENTRIES [TARNWICKET EMULATOR]]");
    const std::string tarnwicket = argc > 3 ? argv[2] : TW_TARNWICKET_BINARY;
    const std::string emulator = argc > 3 ? argv[3] : TW_EMULATOR_BINARY;

    temp_dir one;
    const std::string line = one_entry(tarnwicket, emulator, one.path());
    temp_dir state;
    if (mkdir((state.path() + "/tarnwicket").c_str(), 0700) != 0)
        die("cannot make the state folder");
    {
        std::ofstream ledger(state.path() + "/tarnwicket/station-COM1.jsonl", std::ios::binary);
        for (long i = 0; i < entries; i++)
            ledger << line;
        if (!ledger.flush())
            die("cannot write the ledger");
    }
    std::printf("ledger: %ld entries, %.0f MB\n", entries, static_cast<double>(line.size()) * entries / 1e6);
    for (const char* command : {"station COM1", "station COM1 diff"}) {
        const measured m = run_station(tarnwicket, state.path(), command);
        std::printf("%s: %.2f s, peak memory %.1f MB\n", command, m.wall_s, m.peak_mb);
        std::printf("summary|%s on a ledger of %ld entries: peak memory|%.1f MB|flat\n", command, entries,
                    m.peak_mb);
    }
    return 0;
}
