// The batch runner: the -c commands or a script, each line checked, shown
// after the prompt and run through the interpreter's command table as if
// typed; a failure named on standard error.
#include "console/batch.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/env_expand.h"
#include "common/interrupt.h"
#include "common/json_text.h"
#include "common/shown_text.h"
#include "console/input_file.h"
#include "console/interpreter.h"
#include "console/log_filter.h"

namespace {

enum class script_read { line, end, too_long, nul };

// Where the reading of a script stands between its lines. The script is
// read from its descriptor in blocks, as much as is there at each read, and
// its lines are cut from the block here: one read (and one wait) a byte
// would make a long line cost seconds. A read never waits for more than
// what is there, so a FIFO's line runs as soon as it has arrived.
struct script_reader {
    static constexpr size_t block_size = 64 * 1024;

    explicit script_reader(FILE* script) : in(script), block(block_size) {}

    FILE* in;
    bool at_start = true;       // nothing read yet: a byte order mark may come
    bool after_return = false;  // the last line ended with CR: an LF next is its end too
    bool skip_rest = false;     // the last line was refused before its end: the rest is no line
    std::vector<char> block;
    size_t next = 0;  // the next byte of the block to hand out
    size_t end = 0;   // how much of the block holds bytes read
    bool ended = false;  // the end of the script (or a failed read) was met
};

// The next byte of the script, or EOF at its end or once the operator has
// interrupted the wait for it.
int next_script_byte(script_reader& reader)
{
    if (reader.next < reader.end)
        return static_cast<unsigned char>(reader.block[reader.next++]);
    if (reader.ended || !wait_for_input(reader.in))
        return EOF;
    const long got = read_input(reader.in, reader.block.data(), reader.block.size());
    if (got <= 0) {
        reader.ended = true;
        return EOF;
    }
    reader.next = 0;
    reader.end = static_cast<size_t>(got);
    return static_cast<unsigned char>(reader.block[reader.next++]);
}

const char byte_order_mark[] = "\xEF\xBB\xBF";
constexpr size_t byte_order_mark_length = sizeof byte_order_mark - 1;

// One line of a script. LF, CR and CR LF each end a line, whichever editor
// wrote the file; a UTF-8 byte order mark before the first line is no part
// of it. A NUL byte refuses the line: it would cut the command short
// without a word. A line longer than the buffer holds is refused as soon as
// its first byte too many is in, and the rest of it is passed over by the
// next call, never held: a line of megabytes, or a script that never ends
// its line, costs no more than its reading.
script_read read_script_line(script_reader& reader, char* buf, size_t capacity)
{
    int c = EOF;
    if (reader.skip_rest) {
        while ((c = next_script_byte(reader)) != EOF && c != '\n' && c != '\r') {
        }
        if (c == EOF)
            return script_read::end;
        reader.skip_rest = false;
        reader.after_return = c == '\r';
    }
    size_t length = 0;
    bool any = false;
    bool nul = false;
    // The mark is read into the line like any bytes, then dropped whole.
    bool mark_possible = reader.at_start && capacity > byte_order_mark_length;
    reader.at_start = false;
    while ((c = next_script_byte(reader)) != EOF) {
        const bool skipped = reader.after_return && c == '\n';
        reader.after_return = false;
        if (skipped)
            continue;
        any = true;
        if (c == '\n')
            break;
        if (c == '\r') {
            reader.after_return = true;
            break;
        }
        if (c == '\0')
            nul = true;
        if (length + 1 >= capacity) {
            reader.skip_rest = true;
            buf[0] = '\0';
            return script_read::too_long;
        }
        buf[length++] = static_cast<char>(c);
        if (mark_possible && length == byte_order_mark_length) {
            mark_possible = false;
            if (std::memcmp(buf, byte_order_mark, byte_order_mark_length) == 0)
                length = 0;
        }
    }
    if (!any)
        return script_read::end;
    buf[length] = '\0';
    return nul ? script_read::nul : script_read::line;
}

// Nothing to run: blank, or a comment.
bool does_nothing(const char* line)
{
    while (*line == ' ' || *line == '\t')
        line++;
    return *line == '\0' || *line == '#';
}

const char* const nul_line_text = "\a\aError: NUL character in command line\n";
const char* const long_line_reason = "command line longer than 255 characters";
const char* const nul_line_reason = "NUL character in command line";

// Replaces the ${NAME}s of the batch line in `line` (capacity bytes). A
// reference that cannot be replaced (checked ahead for -c and a regular
// file; here for a script read as it comes) is shown with the line as
// written, and its reason kept in `problem` for the failure's line.
command_outcome expand_line(FILE* out, char* line, std::string& problem)
{
    const env_expansion e = expand_environment(line);
    if (!e.ok) {
        std::fprintf(out, "%s%s\n", command_prompt, shown_text(line).c_str());
        problem = shown_text(e.problem.c_str());
        std::fprintf(out, "\a\aError: %s\n", problem.c_str());
        return failure(status_usage, problem.c_str());
    }
    if (e.text.size() > command_line::capacity - 1) {
        std::fprintf(out, "%s%s\n", command_prompt, shown_text(line).c_str());
        std::fputs(long_line_text, out);
        return failure(status_usage, long_line_reason);
    }
    copy_bounded(line, command_line::capacity, e.text.c_str());
    return {};
}

}  // namespace

namespace {

// Names the command at `where` that failed on standard error, after
// everything printed before it has been written: where both go to one
// file, the line follows the command's own messages.
void say_failed(FILE* out, const std::string& where, int status, const char* reason)
{
    settle_log_filter(out);
    std::fprintf(stderr, "tarnwicket: %s failed (status %d): %s\n", where.c_str(), status, reason);
}

// Whether the script can be read twice: a regular file, which is then
// checked whole before anything runs. Standard input, a pipe or a FIFO is
// read once, as it comes, each line checked before it runs.
bool script_rereadable(FILE* script)
{
    return is_regular_file(script);
}

// Why the batch line `line` (not blank, no comment) cannot run as written,
// or "" when it can as far as can be told before the run: too long, before
// or after its ${NAME}s are replaced, a variable that cannot be replaced, an
// unknown or ambiguous command word, a word beyond its command's arguments.
// What only the run can tell (a file, the device) is left to it; a line that
// starts with "." repeats one checked already.
std::string line_refusal(const std::string& line)
{
    if (line.size() > command_line::capacity - 1)
        return long_line_reason;
    const env_expansion e = expand_environment(line);
    if (!e.ok)
        return shown_text(e.problem.c_str());
    if (e.text.size() > command_line::capacity - 1)
        return long_line_reason;
    if (e.text[0] == '.')
        return "";
    command_line cl;
    set_command_line(cl, e.text.c_str());
    const char* word = next_word(cl, word_separators);
    if (word == nullptr)
        return "";
    const prefix_match<command_entry> match = find_command(word);
    switch (match.outcome) {
    case match_outcome::none:
        return "unknown command: " + shown_text(word);
    case match_outcome::ambiguous:
        return "ambiguous command: " + shown_text(word);
    case match_outcome::unique:
        break;
    }
    command_line scratch;
    const char* extra = unexpected_word(*match.row, cl, scratch);
    return extra != nullptr ? "unexpected argument: " + shown_text(extra) : "";
}

// Says on standard error that the command at `where` cannot run as written;
// the status of such a run.
int report_refused(const std::string& where, const std::string& reason)
{
    std::fprintf(stderr, "tarnwicket: %s failed (status %d): %s\n", where.c_str(), status_usage, reason.c_str());
    return status_usage;
}

// Every -c command, or every line of a script that is a regular file (which
// is then read again from its start), checked as line_refusal does:
// status_ok, or status_usage after naming each line that cannot run, before
// anything is printed or sent. Nothing is sent unless every line is known
// whole: a line found too long after the download went out would leave the
// station half done.
int check_ahead(const batch_run& run)
{
    int status = status_ok;
    for (size_t i = 0; i < run.commands.size(); i++) {
        if (does_nothing(run.commands[i].c_str()))
            continue;
        const std::string refused = line_refusal(run.commands[i]);
        if (!refused.empty())
            status = report_refused("-c " + std::to_string(i + 1), refused);
    }
    if (!run.commands.empty() || run.script == nullptr || !script_rereadable(run.script))
        return status;
    script_reader reader{run.script};
    char line[command_line::capacity];
    unsigned long line_number = 0;
    for (script_read got; (got = read_script_line(reader, line, sizeof line)) != script_read::end;) {
        ++line_number;
        const std::string where = run.script_name + " line " + std::to_string(line_number);
        if (got == script_read::too_long)
            status = report_refused(where, long_line_reason);
        else if (got == script_read::nul)
            status = report_refused(where, nul_line_reason);
        else if (!does_nothing(line)) {
            const std::string refused = line_refusal(line);
            if (!refused.empty())
                status = report_refused(where, refused);
        }
    }
    if (interrupt_requested())
        return status;  // the run says so
    // A regular file that cannot be read again is not run half.
    if (!rewind_input(run.script))
        status = status_usage;
    return status;
}

}  // namespace

namespace {

// The command table's word of the line run (a "." line has become the
// line it repeats), "" when its word names no command.
std::string command_word(const char* line)
{
    command_line cl;
    set_command_line(cl, line);
    const char* word = next_word(cl, word_separators);
    if (word == nullptr)
        return "";
    const prefix_match<command_entry> match = find_command(word);
    return match.outcome == match_outcome::unique ? match.row->name : "";
}

void add_command(batch_report* report, const program& prog, const std::string& line, const char* run_line_text,
                 const command_outcome& outcome)
{
    if (report == nullptr)
        return;
    command_report c;
    c.line = line;
    c.command = run_line_text != nullptr ? command_word(run_line_text) : "";
    c.status = outcome.status;
    c.reason = outcome.ok() ? "" : outcome.reason;
    if (c.command == "connect" && outcome.ok() && prog.device.connected()) {
        c.rate = static_cast<long>(prog.device.found_at());
        c.version = prog.device.version();
    }
    c.transfer = prog.transfer;
    c.diff = prog.diff;
    report->commands.push_back(std::move(c));
}

void put_member(std::string& out, const char* key, const std::string& text)
{
    out += ", ";
    put_json_string(out, key, json_other_bytes::escaped);
    out += ": ";
    put_json_string(out, text, json_other_bytes::escaped);
}

void put_member(std::string& out, const char* key, long number)
{
    out += ", ";
    put_json_string(out, key, json_other_bytes::escaped);
    out += ": " + std::to_string(number);
}

// null for what is not known, so that every key of a kind is always there.
void put_member_or_null(std::string& out, const char* key, bool known, const std::string& text)
{
    if (known) {
        put_member(out, key, text);
        return;
    }
    out += ", ";
    put_json_string(out, key, json_other_bytes::escaped);
    out += ": null";
}

void put_text_or_null(std::string& out, const std::optional<std::string>& text)
{
    if (text)
        put_json_string(out, *text, json_other_bytes::escaped);
    else
        out += "null";
}

// What a station diff found: "same" and each difference, both null when
// there was nothing to compare (no download on record, nothing compiled,
// a ledger that could not be read).
void put_differences(std::string& out, const diff_facts& diff)
{
    if (!diff.compared) {
        out += ", \"same\": null, \"differences\": null";
        return;
    }
    out += diff.differences.empty() ? ", \"same\": true, \"differences\": [" : ", \"same\": false, \"differences\": [";
    const char* separator = "";
    for (const station_difference& d : diff.differences) {
        out += separator;
        separator = ", ";
        out += "{\"field\": ";
        put_json_string(out, d.field, json_other_bytes::escaped);
        out += ", \"sent\": ";
        put_text_or_null(out, d.sent);
        out += ", \"now\": ";
        put_text_or_null(out, d.now);
        out += "}";
    }
    out += "]";
}

}  // namespace

std::string report_json(const batch_report& report, int status)
{
    std::string out = "{\"status\": " + std::to_string(status) + ", \"commands\": [";
    const char* separator = "\n";
    for (const command_report& c : report.commands) {
        out += separator;
        separator = ",\n";
        out += "  {\"line\": ";
        put_json_string(out, c.line, json_other_bytes::escaped);
        put_member(out, "command", c.command);
        put_member(out, "status", static_cast<long>(c.status));
        put_member(out, "reason", c.reason);
        if (c.command == "connect") {
            out += ", \"rate\": " + (c.rate != 0 ? std::to_string(c.rate) : std::string("null"));
            put_member_or_null(out, "version", c.rate != 0, c.version);
        }
        if (c.command == "download" || c.command == "firmware") {
            out += c.transfer.sent ? ", \"sent\": true" : ", \"sent\": false";
            put_member_or_null(out, "sha256", c.transfer.known, c.transfer.sha256);
        }
        if (c.command == "station" && c.diff.asked) {
            put_differences(out, c.diff);
            put_member_or_null(out, "sha256", c.transfer.known, c.transfer.sha256);
        }
        out += "}";
    }
    out += report.commands.empty() ? "]}\n" : "\n]}\n";
    return out;
}

int run_batch(program& prog, const batch_run& run, batch_report* report)
{
    FILE* out = prog.out;
    const int checked = check_ahead(run);
    if (checked != status_ok)
        return end_session(prog, checked);
    print_banner(prog);
    int status = status_ok;
    char line_buffer[command_line::capacity];
    char previous_line[command_line::capacity] = "";
    size_t next_command = 0;
    unsigned long line_number = 0;
    std::string where;
    std::string problem;  // the reason of a line whose ${NAME} could not be replaced
    script_reader reader{run.script};
    while (!prog.exit_requested) {
        script_read got = script_read::end;
        if (!run.commands.empty()) {
            if (next_command == run.commands.size())
                break;
            const std::string& command = run.commands[next_command++];
            where = "-c " + std::to_string(next_command);
            got = command.size() > command_line::capacity - 1 ? script_read::too_long : script_read::line;
            copy_bounded(line_buffer, sizeof line_buffer, got == script_read::line ? command.c_str() : "");
        } else {
            got = read_script_line(reader, line_buffer, sizeof line_buffer);
            where = run.script_name + " line " + std::to_string(++line_number);
        }
        if (interrupt_arrives(got == script_read::end ? 100 : 0))
            break;
        if (got == script_read::end)
            break;
        command_outcome outcome;
        prog.transfer = {};
        prog.diff = {};
        std::string reported_line;            // the line as run, for the report
        const char* run_line_text = nullptr;  // what ran through the table
        switch (got) {
        case script_read::too_long:
            std::fprintf(out, "%s\n", command_prompt);
            std::fputs(long_line_text, out);
            outcome = failure(status_usage, long_line_reason);
            break;
        case script_read::nul:
            std::fprintf(out, "%s\n", command_prompt);
            std::fputs(nul_line_text, out);
            outcome = failure(status_usage, nul_line_reason);
            break;
        case script_read::end:  // ended the loop above
        case script_read::line:
            if (does_nothing(line_buffer))
                continue;
            reported_line = line_buffer;
            outcome = expand_line(out, line_buffer, problem);
            if (!outcome.ok())
                break;
            reported_line = line_buffer;
            run_line_text = previous_line;
            // As the error lines quote it: an escape sequence in a script
            // must not drive the terminal that shows the run.
            std::fprintf(out, "%s%s\n", command_prompt, shown_text(line_buffer).c_str());
            outcome = run_line(prog, line_buffer, previous_line);
            break;
        }
        if (interrupt_requested()) {
            // Stopped as it ran: the run's own status and reason name it.
            const int stopped = status_after_interrupt(false);
            add_command(report, prog, reported_line, run_line_text, failure(stopped, interruption_reason()));
            report_interrupt(out);
            break;
        }
        add_command(report, prog, reported_line, run_line_text, outcome);
        if (outcome.ok())
            continue;
        say_failed(out, where, outcome.status, outcome.reason);
        if (status == status_ok)
            status = outcome.status;
        if (!run.keep_going)
            break;
    }
    // An interruption ends the run whatever --keep-going says (the operator
    // asked to stop), and is told as any failure is, so that a log filter
    // for failed commands sees it too.
    if (interrupt_requested()) {
        const int stopped = status_after_interrupt(false);
        say_failed(out, where, stopped, interruption_reason());
        return end_session(prog, stopped);
    }
    return end_session(prog, status);
}
