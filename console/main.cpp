#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include "common/interrupt.h"
#include "common/output_file.h"
#include "common/shown_text.h"
#include "common/version.h"
#include "console/batch.h"
#include "console/interpreter.h"
#include "console/log_filter.h"
#include "console/process_setup.h"
#include "console/station_command.h"

namespace {

// The conventional status of an output error.
constexpr int output_failed_status = 74;

const char usage_text[] =
    "Usage: tarnwicket [--help | --version]\n"
    "       tarnwicket [-y|--yes] [-k|--keep-going] [--strict] [--timestamps]\n"
    "                  [--if-changed] [--json FILE] [--station NAME]\n"
    "                  [-c COMMAND]... [SCRIPT]\n"
    "\n"
    "Compiles Tarnwicket configuration and rules files and talks to the\n"
    "device over a serial port. Commands are read at the \"Command> \" prompt\n"
    "(type help there); at a terminal the line can be edited, Tab completes\n"
    "command words and file names, and the history is kept across runs.\n"
    "\n"
    "With -c or a SCRIPT (\"-\" reads standard input) the commands run in\n"
    "order without a prompt; the run stops at the first that fails, with its\n"
    "exit status: 2 usage, 3 compile, 4 device, 5 transfer or question,\n"
    "6 map, 130 interrupted. ${NAME} in a command is replaced by the\n"
    "environment variable NAME; one that is not set fails the run (status 2).\n"
    "\n"
    "Options:\n"
    "  -h, --help        show this text and exit\n"
    "  -V, --version     show the version and exit\n"
    "  -c COMMAND        run COMMAND as a console line (may be repeated)\n"
    "  -y, --yes         answer yes to the questions of a batch run\n"
    "  -k, --keep-going  run every command; end with the first failure's status\n"
    "  --strict          fail a compile or download that warns (status 3)\n"
    "  --timestamps      start each output line with the local time (ISO 8601)\n"
    "  --if-changed      download and firmware send nothing when the station's\n"
    "                    ledger says it already took exactly that\n"
    "  --json FILE       write the run's result as JSON to FILE at its end\n"
    "                    (\"-\": standard output, the usual text to standard error)\n"
    "  --station NAME    keep the station's ledger under NAME, whatever port\n"
    "                    reaches it (also TARNWICKET_STATION)\n"
    "\n"
    "See tarnwicket(1) for the commands and tarnwicket(5) for the file formats.\n";

// The number of the version text ("Version 2.2b" gives "2.2b").
const char* version_number()
{
    static const char word[] = "Version ";
    return std::strncmp(version_string, word, sizeof word - 1) == 0 ? version_string + sizeof word - 1
                                                                     : version_string;
}

// What standard output was given, once written: false when any of it could
// not be (a full disk, a closed pipe), after saying so on standard error.
bool output_written()
{
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    std::fputs("tarnwicket: error writing standard output\n", stderr);
    return false;
}

int refuse_argument(const char* reason, const char* arg)
{
    std::fprintf(stderr, "tarnwicket: %s: %s\nTry 'tarnwicket --help' for more information.\n", reason,
                 shown_text(arg).c_str());
    return 2;
}

// The options, handled before anything starts: -1 to start the console
// (`batch` tells how), else the status to end with at once. The whole
// command line is checked before anything is printed, so a refused one
// prints nothing on standard output. Options may come before or after
// SCRIPT; "--" ends them.
// A station name refused, from the option or the environment (`where`).
int refuse_station_name(const std::string& name, const std::string& fault, const char* where)
{
    std::fprintf(stderr, "tarnwicket: invalid station name \"%s\"%s: %s\nTry 'tarnwicket --help' for more information.\n",
                 shown_text(name.c_str()).c_str(), where, fault.c_str());
    return 2;
}

int handle_arguments(int argc, char** argv, batch_run& batch, bool& batch_wanted, bool& assume_yes, bool& strict,
                     bool& timestamps, bool& if_changed, const char*& json_file, const char*& station)
{
    enum class action { console, help, version } wanted = action::console;
    const char* wanted_word = nullptr;
    bool options_ended = false;
    bool any_batch_option = false;
    const char* script = nullptr;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        const bool option = !options_ended && arg[0] == '-' && arg[1] != '\0';
        if (option && std::strcmp(arg, "--") == 0) {
            options_ended = true;  // what follows is an argument, whatever it looks like
            continue;
        }
        // --help and --version are the whole command line.
        if (wanted != action::console) {
            const std::string reason = std::string("unexpected argument after ") + wanted_word;
            return refuse_argument(reason.c_str(), arg);
        }
        const bool help = option && (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0);
        const bool version = option && (std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-V") == 0);
        if (help || version) {
            if (script != nullptr)
                return refuse_argument("unexpected argument", script);
            if (any_batch_option || strict || timestamps || if_changed || json_file != nullptr || station != nullptr)
                return refuse_argument("unexpected argument", arg);
            wanted = help ? action::help : action::version;
            wanted_word = arg;
            continue;
        }
        if (option && (std::strcmp(arg, "--yes") == 0 || std::strcmp(arg, "-y") == 0)) {
            assume_yes = true;  // twice is once
            any_batch_option = true;
            continue;
        }
        if (option && (std::strcmp(arg, "--keep-going") == 0 || std::strcmp(arg, "-k") == 0)) {
            batch.keep_going = true;
            any_batch_option = true;
            continue;
        }
        if (option && std::strcmp(arg, "--strict") == 0) {
            strict = true;
            continue;
        }
        if (option && std::strcmp(arg, "--timestamps") == 0) {
            timestamps = true;
            continue;
        }
        if (option && std::strcmp(arg, "--if-changed") == 0) {
            if_changed = true;
            continue;
        }
        if (option && std::strcmp(arg, "--json") == 0) {
            if (i + 1 == argc)
                return refuse_argument("option requires an argument", arg);
            json_file = argv[++i];
            continue;
        }
        if (option && std::strcmp(arg, "--station") == 0) {
            if (i + 1 == argc)
                return refuse_argument("option requires an argument", arg);
            station = argv[++i];
            const std::string fault = station_name_fault(station);
            if (!fault.empty())
                return refuse_station_name(station, fault, "");
            continue;
        }
        if (option && std::strcmp(arg, "-c") == 0) {
            if (i + 1 == argc)
                return refuse_argument("option requires an argument", arg);
            // One -c is one console line: a line end inside it would run
            // as two commands under one name in the log, or none.
            if (std::strpbrk(argv[i + 1], "\r\n") != nullptr)
                return refuse_argument("a -c command cannot hold a line end", argv[i + 1]);
            batch.commands.push_back(argv[++i]);
            any_batch_option = true;
            continue;
        }
        if (option)
            return refuse_argument("unknown option", arg);
        if (script != nullptr)
            return refuse_argument("unexpected argument", arg);
        script = arg;
    }
    switch (wanted) {
    case action::help:
        std::fputs(usage_text, stdout);
        return output_written() ? 0 : output_failed_status;
    case action::version:
        std::printf("tarnwicket %s\n", version_number());
        return output_written() ? 0 : output_failed_status;
    case action::console:
        break;
    }
    if (script != nullptr && !batch.commands.empty()) {
        std::fputs("tarnwicket: -c and a script cannot be given together\n"
                   "Try 'tarnwicket --help' for more information.\n",
                   stderr);
        return 2;
    }
    if (script == nullptr && batch.commands.empty()) {
        if (strict && !any_batch_option) {
            std::fputs("tarnwicket: --strict needs -c or a script\n"
                       "Try 'tarnwicket --help' for more information.\n",
                       stderr);
            return 2;
        }
        // At the prompt the operator sees what is sent and answers for it.
        if (json_file != nullptr && !any_batch_option) {
            std::fputs("tarnwicket: --json needs -c or a script\n"
                       "Try 'tarnwicket --help' for more information.\n",
                       stderr);
            return 2;
        }
        if (if_changed && !any_batch_option) {
            std::fputs("tarnwicket: --if-changed needs -c or a script\n"
                       "Try 'tarnwicket --help' for more information.\n",
                       stderr);
            return 2;
        }
        if (timestamps && !any_batch_option) {
            std::fputs("tarnwicket: --timestamps needs -c or a script\n"
                       "Try 'tarnwicket --help' for more information.\n",
                       stderr);
            return 2;
        }
        if (any_batch_option) {
            std::fputs("tarnwicket: --yes and --keep-going need -c or a script\n"
                       "Try 'tarnwicket --help' for more information.\n",
                       stderr);
            return 2;
        }
        return -1;
    }
    batch_wanted = true;
    if (script == nullptr)
        return -1;
    batch.script_name = shown_text(script);  // it reaches standard error
    if (std::strcmp(script, "-") == 0) {
        batch.script = stdin;
        return -1;
    }
    struct stat st;
    if (stat(script, &st) != 0) {
        std::fprintf(stderr, "tarnwicket: cannot read script %s: %s\n", shown_text(script).c_str(),
                     std::strerror(errno));
        return 2;
    }
    if (S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "tarnwicket: cannot read script %s: it is a directory\n", shown_text(script).c_str());
        return 2;
    }
    // A FIFO opens once its writer does, and is read as it comes.
    batch.script = std::fopen(script, "rb");
    if (batch.script == nullptr) {
        std::fprintf(stderr, "tarnwicket: cannot read script %s: %s\n", shown_text(script).c_str(),
                     std::strerror(errno));
        return 2;
    }
    // Nothing read ahead: input waits are watched on the descriptor.
    std::setvbuf(batch.script, nullptr, _IONBF, 0);
    return -1;
}

// The result of --json, written whole at the run's end: to standard output,
// or to FILE by a temporary file and a rename, so a reader never finds half
// of one. A result that cannot be written turns a run that went well into
// an output error.
int write_json(const char* json_file, const std::string& json, int status)
{
    if (std::strcmp(json_file, "-") == 0) {
        std::fwrite(json.data(), 1, json.size(), stdout);
        return status;
    }
    const output_result w = write_output_file(json_file, json);
    switch (w.outcome) {
    case output_result::step::done:
        return status;
    case output_result::step::not_a_file:
        std::fprintf(stderr, "tarnwicket: cannot write %s: it is %s\n", shown_text(json_file).c_str(),
                     output_kind_text(w.kind));
        break;
    case output_result::step::not_replaced:
    case output_result::step::failed:
        std::fprintf(stderr, "tarnwicket: cannot write %s: %s\n", shown_text(json_file).c_str(),
                     shown_text(w.reason.c_str()).c_str());
        break;
    }
    return status == 0 ? output_failed_status : status;
}

}  // namespace

int main(int argc, char** argv)
{
    prepare_standard_streams();
    // Prompts, progress dots and the rewriting progress line must appear at
    // once, and nothing may be lost if the program ends abnormally.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    batch_run batch;
    bool batch_wanted = false;
    bool assume_yes = false;
    bool strict = false;
    bool timestamps = false;
    bool if_changed = false;
    const char* json_file = nullptr;
    const char* station = nullptr;
    const int early = handle_arguments(argc, argv, batch, batch_wanted, assume_yes, strict, timestamps, if_changed,
                                       json_file, station);
    if (early >= 0)
        return early;
    // The option names the station over the environment; a variable set
    // empty names none, as an unset one.
    std::string station_name = station != nullptr ? station : "";
    const char* station_env = std::getenv("TARNWICKET_STATION");
    if (station == nullptr && station_env != nullptr && station_env[0] != '\0') {
        station_name = station_env;
        const std::string fault = station_name_fault(station_name);
        if (!fault.empty())
            return refuse_station_name(station_name, fault, " in TARNWICKET_STATION");
    }
    prepare_input_waits();
    // Ctrl-C stops the operation in progress, not the program; SIGTERM,
    // SIGHUP and the other signals that would end it end it once the port
    // is closed; a closed output never stops it.
    install_interrupt_handlers();
    static program prog;  // large (port buffer, rule table): keep it off the stack
    prog.station_name = station_name;
    int status = 0;
    if (batch_wanted) {
        prog.answers = assume_yes ? answer_source::batch_yes : answer_source::batch_no;
        prog.strict = strict;
        prog.if_changed = if_changed;
        // A batch run's output read later from a file or a pipe: no bells,
        // progress as whole lines, and the time of each line when asked.
        // At a terminal the run looks as the console does, stamped if asked.
        // With the JSON result on standard output, the usual text goes to
        // standard error, where it cannot spoil the object.
        const bool json_out = json_file != nullptr && std::strcmp(json_file, "-") == 0;
        FILE* text = json_out ? stderr : stdout;
        prog.out = text;
        const bool log = !output_is_terminal();
        prog.progress_lines = log;
        if (log || timestamps)
            prog.out = open_log_filter(text, {log, timestamps});
        batch_report report;
        status = run_batch(prog, batch, json_file != nullptr ? &report : nullptr);
        // Everything the run wrote reaches its stream before the filter is
        // released, so the checks below see its failures too.
        if (prog.out != text)
            close_log_filter(prog.out);
        prog.out = stdout;
        if (json_file != nullptr)
            status = write_json(json_file, report_json(report, status), status);
    } else {
        status = run_console(prog);
    }
    release_interrupt_wake();
    // Output nobody could read (a full disk, a closed pipe) must not pass for
    // a session that went well: say so once, where it can still be seen.
    // A session that failed on its own keeps its status, which says more
    // (a download that failed into `| head -1` is still 5); 74 stands for
    // a session that would otherwise end as it should: 0, or 1 at the end
    // of the input at the prompt. An interruption's status stays too.
    if (std::ferror(stdout)) {
        std::fputs("tarnwicket: error writing standard output\n", stderr);
        if (status == 0 || status == 1)
            status = output_failed_status;
    }
    // Ended by a signal, the program says so to its parent the usual way.
    end_by_signal(ending_signal());
    return status;
}
