// Start-up time of the utility and compile time of the largest files an
// operator can hand it. Reports figures; nothing here passes or fails.
//
// The largest configuration file: every keyword many times over, 20,000
// lines. The largest rules file: the 50 rules the table holds, each of the
// heaviest kind, among 20,000 comment lines.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "config/config.h"
#include "console/file_messages.h"
#include "rules/rules.h"
#include "tests/support/process.h"

namespace {

// Takes the samples by value because it sorts them; with an even count it picks the upper middle,
// so for 30 samples index 15, the 16th smallest, and an empty vector must never be passed.
double median_ms(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <typename F>
double time_ms(F f)
{
    // Wall time on the steady clock, in milliseconds, of the whole call, including anything f
    // starts and waits for.
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The 21 lines are cycled: 20,000 = 952 × 21 + 8, so the first 8 appear 953 times and the rest
// 952.
std::string largest_config()
{
    const char* lines[] = {
        "call AB1CDE", "ssid 7", "position 45d30m12.5cN,93d15m4cW", "altitude 850f", "log y",
        "dropmangld y", "haltonerr n", "fixvalid y", "host 19200", "tnc 19200", "dstar 9600", "nsr n",
        "dupewin 28", "ratelimcall 5", "digipath WIDE1-1,WIDE2-1,WIDE3-3,RELAY,TRACE,ECHO,GATE,LAST",
        "beacon 600", "icon /#", "bcomment A comment of exactly forty-three characters long.",
        "lat 45:30:12.5", "lon -93.15.066", "# a comment line"};
    std::string text;
    for (int i = 0; i < 20000; i++)
        text += std::string(lines[i % (sizeof lines / sizeof lines[0])]) + "\n";
    return text;
}

// One header line, 20,000 comments and 49 rules make the 20,050 lines the report names; the check
// below expects exactly 49.
std::string largest_rules()
{
    std::string text = "drop implicit\n";
    for (int i = 0; i < 20000; i++)
        text += "# comment line " + std::to_string(i) + "\n";
    for (int i = 0; i < 49; i++)
        text += "pass rectangle 45d30m12.5cN, 122d45m3.25cW, 46:30:12.5, -121.45.5\n";
    return text;
}

}  // namespace

int main()
{
    temp_dir dir;
    const std::string cfg = dir.write("largest.cfg", largest_config());
    const std::string rules = dir.write("largest.rules", largest_rules());
    FILE* sink = std::fopen("/dev/null", "w");
    {  // the figures mean nothing unless both files compile whole
        station_state st;
        reset_station_config(st);
        rules_state rs;
        if (conf_process(st, cfg.c_str()).code != 0 || rules_process(rs, rules.c_str()).code != 0 ||
            rs.rule_count != 49) {
            std::fprintf(stderr, "compile_bench: the generated files do not compile\n");
            return 1;
        }
    }
    std::vector<double> startup, conf, rule;
    for (int i = 0; i < 30; i++) {
        process_options opt;
        opt.stdin_text = "x\n";
        // Includes spawning the binary and its whole run on the one input line.
        startup.push_back(time_ms([&] { run_process({tarnwicket_binary()}, opt); }));
    }
    for (int i = 0; i < 30; i++) {
        // Fresh, reset state each round, so no compile sees the previous one's results.
        station_state st;
        reset_station_config(st);
        // The printing of the result, sent to /dev/null, is timed along with the compile.
        conf.push_back(time_ms([&] { print_conf_result(sink, cfg.c_str(), conf_process(st, cfg.c_str())); }));
        rules_state rs;
        rule.push_back(time_ms([&] { print_rules_result(sink, rules.c_str(), rules_process(rs, rules.c_str()), rs); }));
    }
    std::fclose(sink);

    std::printf("start-up and compile times (median of 30)\n");
    std::printf("  start-up to exit                 %8.2f ms\n", median_ms(startup));
    std::printf("  configuration, 20,000 lines      %8.2f ms\n", median_ms(conf));
    std::printf("  rules, 50 rules in 20,050 lines  %8.2f ms\n", median_ms(rule));
    // The summary lines repeat the three medians as '|'-separated fields.
    std::printf("summary|start-up to exit|%.2f ms|\n", median_ms(startup));
    std::printf("summary|compile 20,000-line configuration|%.2f ms|\n", median_ms(conf));
    std::printf("summary|compile 20,050-line rules file|%.2f ms|\n", median_ms(rule));
    return 0;
}
