/*
 * Turns the command line into emu_options and checks it before the emulator starts. parse_options
 * walks the words: it maps -h and -V to their long names, and it splits "--name=value" or takes
 * the next word as the value, as option_rows says. Each option then goes to apply_option, which
 * validates the value with the parse_ helpers and stores it; list options append and the others
 * overwrite. --help or --version must be the last word. Otherwise check_paths verifies that every
 * named file or folder can be written, and the result tells the caller to run, stop with success
 * or fail.
 */
#include "emulator/hex.h"
#include "emulator/options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

emu_options::emu_options()
{
    // Each byte starts out mapped to itself, so echo mode echoes bytes unchanged until
    // --echo-change remaps one.
    for (int i = 0; i < 256; i++)
        echo_change[i] = i;
}

namespace {

// States the limits the parsers below enforce, so a changed limit needs this text changed as well.
const char help_text[] =
    "Usage: tarnwicket-emu [options] [DEVICE]\n"
    "\n"
    "Plays a Tarnwicket device: its command monitor, download receiver and\n"
    "firmware loader. Without DEVICE it opens a pseudo-terminal and prints\n"
    "\"port: <path>\" as its first line; point the utility at that path (for\n"
    "example TARNWICKET_COM1=<path>). With DEVICE (a real serial port) it plays\n"
    "the device on that port. It runs until SIGTERM or SIGINT, then writes its\n"
    "files and exits with status 0.\n"
    "\n"
    "Options that name files are checked before anything starts: --save-dir\n"
    "must be a folder that exists and may be written, --save-image, --log and\n"
    "--received files whose folder exists and may be written. Otherwise, as\n"
    "for any option it refuses, the emulator exits with status 2.\n"
    "\n"
    "The line: the device starts at 9600 baud (see --rate), 8N1. On a\n"
    "pseudo-terminal the rate the host set on its side is compared with the\n"
    "device's rate; when they differ, every byte crossing the line in either\n"
    "direction is garbled:\n"
    "byte b becomes 0x80 | (~b & 0x7F), a byte with its top bit set that is\n"
    "never the byte sent and never NUL. The device acts on no garbled byte.\n"
    "\n"
    "General:\n"
    "  --link PATH           also create a symbolic link PATH to the port\n"
    "                        (removed again at exit)\n"
    "  --received FILE       append every byte the device received (after line\n"
    "                        garbling, bit errors and drops) to FILE, raw\n"
    "  --log FILE            write a readable trace of the dialogue to FILE\n"
    "  --pace                pace both directions at the line rate, 10 bits a\n"
    "                        byte: sent bytes leave one character time apart, a\n"
    "                        received byte is handled one character time after\n"
    "                        the previous one at the earliest (for benchmarks)\n"
    "  --rate N              start the monitor at N baud, as a device left there\n"
    "                        by an earlier rate change: 4800, 9600, 19200,\n"
    "                        38400 or 57600 (the rates the utility's connect\n"
    "                        and baud commands use)\n"
    "  --vanish-after N      kill the process at once on the N-th received byte,\n"
    "                        nothing cleaned up, as a device unplugged in the\n"
    "                        middle of a dialogue: the host sees its line hang up\n"
    "  --help (-h)           show this text and exit\n"
    "  --version (-V)        show the emulator's version and exit\n"
    "\n"
    "Command monitor (lines end with \\n; Ctrl-C stops echo mode and clears the\n"
    "line; commands: version, host <rate>, serialtest, download, reset; an\n"
    "empty line brings the prompt \"\\r\\nTarnwi> \"):\n"
    "  --version-text TEXT   the version part of the reply to \"version\"\n"
    "                        (default \"Version 2.2b\"); the full reply is\n"
    "                        \"Tarnwicket digipeater firmware TEXT\\r\\nTarnwi> \"\n"
    "  --no-prompt           never send the prompt \"Tarnwi> \" (so none comes\n"
    "                        after a rate change)\n"
    "  --no-serialtest-banner  enter echo mode without the banner\n"
    "  --echo-change XX=YY   in echo mode, echo byte YY whenever XX is received\n"
    "                        (hexadecimal bytes; may be given several times)\n"
    "  --no-echo             enter echo mode but never echo\n"
    "  --silent              never send anything (monitor, receiver, loader)\n"
    "  --chatter             print status text without pause, forever, at the\n"
    "                        line rate (a device stuck printing)\n"
    "\n"
    "Download receiver (entered on \"download\"; a 0x03 where a packet should\n"
    "begin returns to the monitor; a damaged packet is answered with NAK once\n"
    "the line has been quiet for 50 ms):\n"
    "  --save-dir DIR        on the finish packet write DIR/conf.bin and\n"
    "                        DIR/rules.bin, exactly the bytes assembled\n"
    "  --decode              on the finish packet print what was received,\n"
    "                        field by field, on standard output\n"
    "  --nak N:K             NAK packet N (counted from 1 in each download; a\n"
    "                        resent packet keeps its number) its first K times\n"
    "  --no-reply N          never answer packet N\n"
    "  --bad-reply N:XX      answer packet N with byte XX (hexadecimal)\n"
    "  --bit-errors P        flip one random bit of each received byte with\n"
    "                        probability P (0 to 1), in every mode\n"
    "  --drop-bytes P        lose each received byte with probability P\n"
    "  --seed S              seed of the random line faults (default 1)\n"
    "\n"
    "Firmware loader (entered on \"reset\"; runs at 19200 baud; after the end\n"
    "of file record it restarts into the monitor at 9600):\n"
    "  --save-image FILE     when the end of file record is accepted, write one\n"
    "                        line per accepted data record: \"%08X \" absolute\n"
    "                        address, then the data bytes in upper-case hex\n"
    "  --greet-after MS      send the ENQ prompt MS milliseconds (0 to 60000)\n"
    "                        after the reset (default 300)\n"
    "  --no-enq              never send the ENQ prompt\n"
    "  --enq-buried          send the ENQ inside 15 bytes of other text\n"
    "  --no-sync-ack         do not acknowledge SYN\n"
    "  --no-id-ack           do not acknowledge the identifier\n"
    "  --loader-silent       never answer a record line\n"
    "  --loader-reply N:XX[,XX...]\n"
    "                        answer the N-th distinct record line (a resent\n"
    "                        line keeps its N) with the listed bytes on its\n"
    "                        successive sends, then as usual; may be repeated\n"
    "  --loader-delay N:MS[,MS...]\n"
    "                        answer the N-th distinct record line (a resent\n"
    "                        line keeps its N) MS milliseconds (0 to 60000)\n"
    "                        after its CR, one MS for each of its successive\n"
    "                        sends, then at once; the line is taken and\n"
    "                        programmed when it arrives, and the replies to\n"
    "                        lines after it wait behind the late one (with\n"
    "                        --pace it then takes its character time as any\n"
    "                        byte does); may be repeated\n"
    "  Record replies: 0x06 accepted, 0x11 no ':' at the start, 0x12 bad\n"
    "  checksum, 0x15 not a valid record (hex digits, length, type), 0x17 the\n"
    "  line overflows the 300-byte buffer.\n";

// The rates --rate takes: those a device can have been left at, the ones
// the utility's connect and baud commands switch the monitor to. The
// monitor's "host" command takes more (the whole baud table), but a device
// started at one of those could never be reached by the utility.
const long start_rates[] = {4800, 9600, 19200, 38400, 57600};
// Appended to the error message for a refused --rate value.
const char start_rates_hint[] = " (one of 4800, 9600, 19200, 38400 or 57600)";

bool start_rate_known(long rate)
{
    for (long r : start_rates)
        if (r == rate)
            return true;
    return false;
}

// Accepts a whole decimal number within [min, max] and leaves value untouched otherwise. Empty
// text, trailing characters and values that strtol flags with errno all fail. With 0..60000, "300"
// gives 300, while "300ms" and "70000" fail. Leading blanks and a sign pass, as strtol takes them.
bool parse_int(const char* text, long min, long max, long& value)
{
    if (text == nullptr || *text == '\0')
        return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < min || v > max)
        return false;
    value = v;
    return true;
}


// One byte as one or two hexadecimal digits, an optional "0x" before them.
bool parse_hex_byte(const char* text, size_t len, uint8_t& value)
{
    // An optional 0x or 0X prefix, then one or two digits: "0x7f" and "7F" give 0x7F, while "0x"
    // alone and "123" fail. Two digits never exceed 255, so the cast loses nothing.
    if (len >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text += 2;
        len -= 2;
    }
    if (len < 1 || len > 2)
        return false;
    int v = 0;
    for (size_t i = 0; i < len; i++) {
        int d = hex_digit(text[i]);
        if (d < 0)
            return false;
        v = v * 16 + d;
    }
    value = static_cast<uint8_t>(v);
    return true;
}

bool parse_probability(const char* text, double& value)
{
    if (text == nullptr || *text == '\0')
        return false;
    char* end = nullptr;
    double v = std::strtod(text, &end);
    // The negated range test also refuses NaN, which fails every comparison; "1e-3" passes, "1.5"
    // and "0.5x" do not.
    if (*end != '\0' || !(v >= 0.0 && v <= 1.0))
        return false;
    value = v;
    return true;
}

// "N:REST" with N a positive packet or record number.
bool split_number(const char* text, int& number, const char*& rest)
{
    // The number before the first colon must be 1 to 1000000; the text after it, possibly empty,
    // is left to the caller's parser. "3:2" gives 3 and "2"; ":2" and "0:2" fail.
    const char* colon = std::strchr(text, ':');
    if (colon == nullptr)
        return false;
    std::string head(text, static_cast<size_t>(colon - text));
    long n = 0;
    if (!parse_int(head.c_str(), 1, 1000000, n))
        return false;
    number = static_cast<int>(n);
    rest = colon + 1;
    return true;
}

// Comma-separated milliseconds, each from 0 to 60000.
bool parse_ms_list(const char* text, std::vector<int>& values)
{
    // Splits at each comma and parses every item: "500,0" gives {500, 0}. An empty item, as in
    // "5,,6" or after a trailing comma, fails because parse_int refuses empty text.
    while (true) {
        const char* comma = std::strchr(text, ',');
        std::string item = comma != nullptr ? std::string(text, static_cast<size_t>(comma - text)) : text;
        long ms = 0;
        if (!parse_int(item.c_str(), 0, 60000, ms))
            return false;
        values.push_back(static_cast<int>(ms));
        if (comma == nullptr)
            return true;
        text = comma + 1;
    }
}

bool parse_hex_list(const char* text, std::vector<uint8_t>& bytes)
{
    // Split as in parse_ms_list, each item read by parse_hex_byte: "15,0x06" gives {0x15, 0x06}.
    while (true) {
        const char* comma = std::strchr(text, ',');
        size_t len = comma != nullptr ? static_cast<size_t>(comma - text) : std::strlen(text);
        uint8_t b = 0;
        if (!parse_hex_byte(text, len, b))
            return false;
        bytes.push_back(b);
        if (comma == nullptr)
            return true;
        text = comma + 1;
    }
}

enum class opt_kind { flag, value };

struct option_row {
    const char* name;
    opt_kind kind;
};

// Every option parse_options accepts, and whether it takes a value. A name added here also needs a
// branch in apply_option, except --help and --version, or using it is reported as an invalid
// value.
const option_row option_rows[] = {
    {"--help", opt_kind::flag},          {"--version", opt_kind::flag},
    {"--link", opt_kind::value},
    {"--received", opt_kind::value},     {"--log", opt_kind::value},
    {"--pace", opt_kind::flag},          {"--version-text", opt_kind::value},
    {"--vanish-after", opt_kind::value}, {"--rate", opt_kind::value},
    {"--no-prompt", opt_kind::flag},     {"--no-serialtest-banner", opt_kind::flag},
    {"--echo-change", opt_kind::value},  {"--no-echo", opt_kind::flag},
    {"--silent", opt_kind::flag},        {"--chatter", opt_kind::flag},
    {"--save-dir", opt_kind::value},     {"--decode", opt_kind::flag},
    {"--nak", opt_kind::value},          {"--no-reply", opt_kind::value},
    {"--bad-reply", opt_kind::value},    {"--bit-errors", opt_kind::value},
    {"--drop-bytes", opt_kind::value},   {"--seed", opt_kind::value},
    {"--save-image", opt_kind::value},   {"--no-enq", opt_kind::flag},
    {"--enq-buried", opt_kind::flag},    {"--no-sync-ack", opt_kind::flag},
    {"--no-id-ack", opt_kind::flag},     {"--loader-silent", opt_kind::flag},
    {"--loader-reply", opt_kind::value}, {"--loader-delay", opt_kind::value},
    {"--greet-after", opt_kind::value},
};

// Applies one option; false when its value is not acceptable.
bool apply_option(const std::string& name, const char* value, emu_options& opt)
{
    // Flags arrive with an empty value. A repeated single-valued option overwrites, so the last
    // one counts.
    if (name == "--link") { opt.link_path = value; return true; }
    if (name == "--received") { opt.received_path = value; return true; }
    if (name == "--log") { opt.log_path = value; return true; }
    if (name == "--pace") { opt.pace = true; return true; }
    if (name == "--vanish-after")
        return parse_int(value, 1, 1000000000, opt.vanish_after);
    if (name == "--rate")
        return parse_int(value, 1, 115200, opt.rate) && start_rate_known(opt.rate);
    if (name == "--version-text") { opt.version_text = value; return true; }
    if (name == "--no-prompt") { opt.no_prompt = true; return true; }
    if (name == "--no-serialtest-banner") { opt.no_serialtest_banner = true; return true; }
    if (name == "--no-echo") { opt.no_echo = true; return true; }
    if (name == "--silent") { opt.silent = true; return true; }
    if (name == "--chatter") { opt.chatter = true; return true; }
    if (name == "--save-dir") { opt.save_dir = value; return true; }
    if (name == "--decode") { opt.decode = true; return true; }
    if (name == "--save-image") { opt.save_image = value; return true; }
    if (name == "--no-enq") { opt.no_enq = true; return true; }
    if (name == "--enq-buried") { opt.enq_buried = true; return true; }
    if (name == "--no-sync-ack") { opt.no_sync_ack = true; return true; }
    if (name == "--no-id-ack") { opt.no_id_ack = true; return true; }
    if (name == "--loader-silent") { opt.loader_silent = true; return true; }
    if (name == "--echo-change") {
        // XX=YY, both hex bytes; a later mapping of the same XX replaces an earlier one. 41=42
        // echoes 'B' for every 'A'.
        const char* eq = std::strchr(value, '=');
        uint8_t from = 0, to = 0;
        if (eq == nullptr || !parse_hex_byte(value, static_cast<size_t>(eq - value), from) ||
            !parse_hex_byte(eq + 1, std::strlen(eq + 1), to))
            return false;
        opt.echo_change[from] = to;
        return true;
    }
    if (name == "--nak") {
        packet_nak_fault f;
        const char* rest = nullptr;
        long k = 0;
        // N:K with K from 0; a K of 0 is stored like any other count.
        if (!split_number(value, f.packet, rest) || !parse_int(rest, 0, 1000000, k))
            return false;
        f.times = static_cast<int>(k);
        opt.naks.push_back(f);
        return true;
    }
    if (name == "--no-reply") {
        long n = 0;
        if (!parse_int(value, 1, 1000000, n))
            return false;
        // Packet numbers collect in a list, so several packets may go unanswered.
        opt.no_reply.push_back(static_cast<int>(n));
        return true;
    }
    if (name == "--bad-reply") {
        packet_reply_fault f;
        const char* rest = nullptr;
        if (!split_number(value, f.packet, rest) || !parse_hex_byte(rest, std::strlen(rest), f.reply))
            return false;
        opt.bad_replies.push_back(f);
        return true;
    }
    if (name == "--bit-errors")
        return parse_probability(value, opt.bit_errors);
    if (name == "--drop-bytes")
        return parse_probability(value, opt.drop_bytes);
    if (name == "--seed") {
        char* end = nullptr;
        errno = 0;
        unsigned long long s = std::strtoull(value, &end, 10);
        // strtoull would accept a leading minus and wrap the value, so '-' is refused outright; an
        // empty value and trailing characters fail as well.
        if (*value == '\0' || *value == '-' || *end != '\0' || errno != 0)
            return false;
        opt.seed = s;
        return true;
    }
    if (name == "--loader-reply") {
        loader_reply_fault f;
        const char* rest = nullptr;
        // 3:15,06 gives record 3 the replies 0x15 and then 0x06 on its first two sends.
        if (!split_number(value, f.record, rest) || !parse_hex_list(rest, f.replies))
            return false;
        opt.loader_replies.push_back(f);
        return true;
    }
    if (name == "--greet-after") {
        long ms = 0;
        if (!parse_int(value, 0, 60000, ms))
            return false;
        opt.greet_after_ms = static_cast<int>(ms);
        return true;
    }
    if (name == "--loader-delay") {
        loader_delay_fault f;
        const char* rest = nullptr;
        // 2:500 holds back only the first reply to record 2, by 500 ms.
        if (!split_number(value, f.record, rest) || !parse_ms_list(rest, f.delays))
            return false;
        opt.loader_delays.push_back(f);
        return true;
    }
    // Reached only by a name in option_rows that has no branch above.
    return false;
}

// Why `dir` cannot take new files, or "" when it can.
std::string folder_fault(const std::string& dir)
{
    // A folder takes new files when it exists, is a directory, and grants both write and search
    // permission, which creating an entry needs. The reason comes back as strerror text.
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0)
        return std::strerror(errno);
    if (!S_ISDIR(st.st_mode))
        return std::strerror(ENOTDIR);
    if (access(dir.c_str(), W_OK | X_OK) != 0)
        return std::strerror(errno);
    return "";
}

// Why `path` cannot be written as a file, or "" when it can: its folder
// must take files, and the path itself, where it exists, must be a file
// that may be written.
std::string file_fault(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    // The folder is whatever comes before the last slash: "log.txt" gives ".", "/log" gives "/",
    // "out/run/log" gives "out/run".
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string fault = folder_fault(dir);
    if (!fault.empty())
        return fault;
    struct stat st {};
    // When stat fails, as for a file not created yet, the path is accepted on the strength of its
    // folder.
    if (stat(path.c_str(), &st) != 0)
        return "";
    if (S_ISDIR(st.st_mode))
        return std::strerror(EISDIR);
    if (access(path.c_str(), W_OK) != 0)
        return std::strerror(errno);
    return "";
}

// The files are written at the end of a download or an upload, or all along
// (the log): a path that cannot be written must stop the emulator at its
// start, not make a test or an operator find out after the whole transfer.
bool check_paths(const emu_options& opt, FILE* err)
{
    // References into opt, not copies; the first unusable path is reported and ends the check.
    const struct {
        const char* option;
        const std::string& path;
        bool folder;
    } paths[] = {
        {"--save-dir", opt.save_dir, true},
        {"--save-image", opt.save_image, false},
        {"--log", opt.log_path, false},
        {"--received", opt.received_path, false},
    };
    for (const auto& p : paths) {
        if (p.path.empty())
            continue;
        const std::string fault = p.folder ? folder_fault(p.path) : file_fault(p.path);
        if (!fault.empty()) {
            std::fprintf(err, "tarnwicket-emu: %s %s: %s\n", p.option, p.path.c_str(), fault.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

// The emulator is released with the utility and carries its version.
const char emulator_version[] = "2.2b";

void print_help(FILE* out)
{
    std::fputs(help_text, out);
}

// Words are handled left to right and each option is applied as soon as it is read, so parsing
// stops at the first bad word.
parse_result parse_options(int argc, char** argv, emu_options& opt, FILE* out, FILE* err)
{
    // --help or --version, once seen: the last word of the command line.
    std::string shown;
    bool options_ended = false;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (!shown.empty()) {
            std::fprintf(err, "tarnwicket-emu: unexpected argument after %s: %s\n", shown.c_str(), argv[i]);
            return parse_result::failed;
        }
        // A word is an option only before "--" and only when it has at least two characters and
        // starts with '-'; "-" alone is taken as DEVICE.
        const bool option = !options_ended && arg.size() >= 2 && arg[0] == '-';
        if (option && arg == "--") {
            options_ended = true;  // a DEVICE whose name starts with '-' follows
            continue;
        }
        if (option && arg == "-h")
            arg = "--help";
        else if (option && arg == "-V")
            arg = "--version";
        else if (option && arg[1] != '-') {
            std::fprintf(err, "tarnwicket-emu: unknown option %s (see --help)\n", arg.c_str());
            return parse_result::failed;
        }
        if (!option) {
            if (!opt.device.empty()) {
                std::fprintf(err, "tarnwicket-emu: only one DEVICE may be given: %s\n", argv[i]);
                return parse_result::failed;
            }
            opt.device = arg;
            continue;
        }
        std::string name = arg;
        const char* value = nullptr;
        size_t eq = arg.find('=');
        if (eq != std::string::npos) {
            name = arg.substr(0, eq);
            // The value points into argv itself, just after the first '='; "--nak=" gives an empty
            // value, not a missing one.
            value = argv[i] + eq + 1;
        }
        const option_row* row = nullptr;
        for (const option_row& r : option_rows)
            if (name == r.name)
                row = &r;
        if (row == nullptr) {
            std::fprintf(err, "tarnwicket-emu: unknown option %s (see --help)\n", name.c_str());
            return parse_result::failed;
        }
        if (row->kind == opt_kind::flag && value != nullptr) {
            std::fprintf(err, "tarnwicket-emu: %s takes no value\n", name.c_str());
            return parse_result::failed;
        }
        if (row->kind == opt_kind::value && value == nullptr) {
            if (i + 1 >= argc) {
                std::fprintf(err, "tarnwicket-emu: %s needs a value\n", name.c_str());
                return parse_result::failed;
            }
            // Without '=', the next word is taken as the value as it stands, even one starting
            // with '-': "--log --pace" logs to a file named --pace.
            value = argv[++i];
        }
        if (name == "--help" || name == "--version") {
            // The word as typed (-h or --help, -V or --version) is kept. Any later word fails, so
            // it must come last; the words before it have already been applied and checked.
            shown = argv[i];
            continue;
        }
        if (!apply_option(name, value != nullptr ? value : "", opt)) {
            std::fprintf(err, "tarnwicket-emu: invalid value for %s: %s%s\n", name.c_str(),
                         value != nullptr ? value : "", name == "--rate" ? start_rates_hint : "");
            return parse_result::failed;
        }
    }
    // Help and version return before check_paths, so file options given with them are never
    // checked.
    if (!shown.empty()) {
        if (shown == "--help" || shown == "-h")
            print_help(out);
        else
            std::fprintf(out, "tarnwicket-emu %s\n", emulator_version);
        // Help nobody received (a full disk, a closed pipe) is no success.
        if (std::fflush(out) != 0 || std::ferror(out)) {
            std::fprintf(err, "tarnwicket-emu: error writing standard output\n");
            return parse_result::output_failed;
        }
        return parse_result::help_shown;
    }
    // Paths are checked only once every option is in, and only when the emulator is about to run.
    return check_paths(opt, err) ? parse_result::run : parse_result::failed;
}
