// Fault soak: many downloads and firmware uploads in a row, each against a
// fresh emulator whose line flips bits, loses bytes or answers with storms of
// NAKs. Every run must either deliver exactly the bytes a clean run delivers
// (as the device saved them) or say that it failed; none may hang, and none
// may report success for data the device did not get intact.
//
//   fault_soak [--downloads N] [--firmware N] [--seed S] [--jobs J]
//
// Prints the counts and exits 1 when a run hung or reported corrupted data as
// delivered.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/emulator.h"
#include "tests/support/transcript.h"

namespace {

enum class outcome { delivered, reported_failure, corrupted_success, hung, silent_failure };

struct tally {
    std::mutex lock;
    int counts[2][5] = {};  // [download, firmware][outcome]
    double longest_seconds = 0;
    std::vector<std::string> problems;

    void add(bool download, outcome o, double seconds, const std::string& what)
    {
        std::lock_guard<std::mutex> guard(lock);
        counts[download ? 0 : 1][static_cast<int>(o)]++;
        longest_seconds = std::max(longest_seconds, seconds);
        if (o == outcome::corrupted_success || o == outcome::hung || o == outcome::silent_failure)
            problems.push_back(what);
    }
};

struct line_faults {
    std::vector<std::string> args;
    std::string text;
};

// Random line faults for one run: bit errors, lost bytes and a NAK storm on
// one packet, each present or not.
line_faults pick_faults(std::mt19937& rng, int seed, bool download)
{
    const double bit_rates[] = {0, 0, 0.0005, 0.002, 0.01};
    const double drop_rates[] = {0, 0, 0.0005, 0.002};
    line_faults f;
    const double bits = bit_rates[rng() % 5];
    const double drops = drop_rates[rng() % 4];
    f.args = {"--seed", std::to_string(seed)};
    if (bits > 0)
        f.args.insert(f.args.end(), {"--bit-errors", std::to_string(bits)});
    if (drops > 0)
        f.args.insert(f.args.end(), {"--drop-bytes", std::to_string(drops)});
    if (download && rng() % 3 == 0) {
        const std::string storm = std::to_string(1 + rng() % 29) + ":" + std::to_string(1 + rng() % 6);
        f.args.insert(f.args.end(), {"--nak", storm});
    }
    for (const std::string& a : f.args)
        f.text += a + " ";
    return f;
}

struct reference {
    std::string conf, rules, image;
};

const std::string download_script =
    "configure " + source_dir() + "/examples/station.cfg\n"
    "rules " + source_dir() + "/examples/filters.rules\n"
    "connect com1\ndownload\nx\n";
const std::string firmware_script = "firmware 1 " + source_dir() + "/examples/firmware.hex\ny\n\nx\n";

struct run_result {
    process_result utility;
    std::string conf, rules, image;
    double seconds = 0;
};

run_result run_once(const std::vector<std::string>& faults, bool download)
{
    temp_dir dir;
    std::vector<std::string> args{"--save-dir", dir.path(), "--save-image", dir.file("image.txt")};
    args.insert(args.end(), faults.begin(), faults.end());
    emulator_process emu(args);
    run_result r;
    const auto start = std::chrono::steady_clock::now();
    process_options opt;
    opt.stdin_text = download ? download_script : firmware_script;
    opt.env = {emu.com_env(1)};
    // Far beyond every documented wait of a download or an upload: a run
    // still going then has hung.
    opt.timeout_seconds = 180;
    r.utility = run_process({tarnwicket_binary()}, opt);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    emu.stop();
    r.conf = read_file_bytes(dir.file("conf.bin"));
    r.rules = read_file_bytes(dir.file("rules.bin"));
    r.image = read_file_bytes(dir.file("image.txt"));
    return r;
}

outcome judge(const run_result& r, const reference& ref, bool download)
{
    if (r.utility.timed_out)
        return outcome::hung;
    const std::string& out = r.utility.out;
    const bool claimed = download ? out.find("Downloading Rules succeeded\n") != std::string::npos &&
                                        out.find("Download failed") == std::string::npos
                                  : out.find("Firmware update succeeded!") != std::string::npos;
    if (claimed) {
        const bool intact = download ? r.conf == ref.conf && r.rules == ref.rules : r.image == ref.image;
        return intact ? outcome::delivered : outcome::corrupted_success;
    }
    // Not claimed: it must have said so (a connect, download or update error).
    return out.find("Error") != std::string::npos ? outcome::reported_failure : outcome::silent_failure;
}

int option(int argc, char** argv, const char* name, int fallback)
{
    for (int i = 1; i + 1 < argc; i++)
        if (std::strcmp(argv[i], name) == 0)
            return std::atoi(argv[i + 1]);
    return fallback;
}

}  // namespace

int main(int argc, char** argv)
{
    const int downloads = option(argc, argv, "--downloads", 40);
    const int uploads = option(argc, argv, "--firmware", 10);
    const int seed = option(argc, argv, "--seed", 1);
    const int jobs = std::max(1, option(argc, argv, "--jobs", 2));

    reference ref;
    {
        run_result clean = run_once({}, true);
        ref.conf = clean.conf;
        ref.rules = clean.rules;
        run_result clean_fw = run_once({}, false);
        ref.image = clean_fw.image;
        if (ref.conf.size() != 178 || ref.rules.empty() || ref.image.empty()) {
            std::fprintf(stderr, "fault_soak: the clean runs delivered nothing; is the build complete?\n");
            return 2;
        }
    }

    tally t;
    std::atomic<int> next{0};
    const int total = downloads + uploads;
    auto worker = [&]() {
        for (int i = next++; i < total; i = next++) {
            const bool download = i < downloads;
            std::mt19937 rng(static_cast<unsigned>(seed * 7919 + i));
            const line_faults f = pick_faults(rng, seed * 1000 + i, download);
            const run_result r = run_once(f.args, download);
            const outcome o = judge(r, ref, download);
            t.add(download, o, r.seconds, std::string(download ? "download" : "firmware") + " run " +
                                    std::to_string(i) + " with " + f.text);
        }
    };
    std::vector<std::thread> threads;
    for (int j = 0; j < jobs; j++)
        threads.emplace_back(worker);
    for (std::thread& th : threads)
        th.join();

    std::printf("fault soak: %d downloads, %d firmware uploads, seed %d\n", downloads, uploads, seed);
    const char* names[5] = {"delivered intact", "failure reported", "corrupted data as success", "hung",
                            "failed without saying so"};
    std::printf("  %-28s %9s %9s\n", "", "downloads", "firmware");
    for (int o = 0; o < 5; o++)
        std::printf("  %-28s %9d %9d\n", names[o], t.counts[0][o], t.counts[1][o]);
    std::printf("  longest run                 %.1f s\n", t.longest_seconds);
    for (const std::string& p : t.problems)
        std::printf("  PROBLEM: %s\n", p.c_str());
    return t.problems.empty() ? 0 : 1;
}
