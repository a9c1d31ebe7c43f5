/*
 * Turns the results of the configuration compiler, the rules compiler and the firmware hex reader
 * into text for the operator on a FILE stream. Each printer switches on a fault enum and writes
 * one message. Open failures, read failures, angle diagnostics and the fraction-and-minutes
 * warning have printers shared by these results, so such a fault reads alike whatever file caused
 * it. Each result prints its warnings first, then either a success count or its single diagnostic.
 * Text that came from a file goes through shown or shown_text before printing, and most errors
 * begin with two '\a' alert characters.
 */
#include "console/file_messages.h"

#include <cstring>
#include <string>

#include "common/interrupt.h"
#include "common/shown_text.h"

namespace {

// Passes the string's size along with its data rather than relying on a terminator, so bytes after
// an embedded NUL still reach shown_text.
std::string shown(const std::string& text) { return shown_text(text.data(), text.size()); }

// Gives the notation's name for the bad_component message; a value outside the three cases gets
// the empty string at the end.
const char* notation_name(angle_notation n)
{
    switch (n) {
    case angle_notation::colon:
        return "Colon";
    case angle_notation::dotted:
        return "Dotted";
    case angle_notation::dmc:
        return "DMC";
    }
    return "";
}

// What a component message shows after the component: the notation's form.
const char* notation_form(angle_notation n)
{
    switch (n) {
    case angle_notation::colon:
        return ": [s][D]DD:MM:SS[.F*]";
    case angle_notation::dotted:
        return ": [s][D]DD.MM.[F*]";
    // DMC has no fixed form, so its bad_component message ends right after the offending text.
    case angle_notation::dmc:
        return "";
    }
    return "";
}

// "Error: line <n>: <what is wrong>: <line>" of the configuration compiler.
void conf_line(FILE* out, const conf_diagnostic& d, const std::string& what_is_wrong)
{
    // The faulty line itself closes every configuration line message, and it too goes through
    // shown.
    std::fprintf(out, "\a\aError: line %d: %s: %s\n", static_cast<int>(d.line), what_is_wrong.c_str(),
                 shown(d.line_text).c_str());
}

void print_conf_diagnostic(FILE* out, const char* name, const conf_diagnostic& d)
{
    // All three strings are built before the switch so any case can splice them in. value is
    // d.value in decimal, for example 9600 gives "9600".
    const std::string what = d.what;
    const std::string token = shown(d.token);
    const std::string value = std::to_string(d.value);
    switch (d.fault) {
    case conf_fault::none:
        return;
    // Open and read failures carry no line of their own, so they go to the printers that the rules
    // and firmware results use as well.
    case conf_fault::cannot_open:
        print_open_failure(out, name, d.open);
        return;
    case conf_fault::unreadable:
        print_source_failure(out, name, d.source);
        return;
    case conf_fault::missing_argument:
        conf_line(out, d, "missing " + what + " argument");
        return;
    case conf_fault::invalid_argument:
        conf_line(out, d, "invalid " + what + " argument: " + token);
        return;
    case conf_fault::invalid_angle:
        // An angle fault prints the parser's detailed message first, then the line message, then a
        // tab-indented hint only when the compiler supplied one.
        print_angle_diagnostic(out, d.angle);
        conf_line(out, d, "invalid " + what + " argument: " + token);
        if (!d.hint.empty())
            std::fprintf(out, "\t%s\n", shown(d.hint).c_str());
        return;
    case conf_fault::invalid_baud:
        // print_baud_fault adds a line only for baud_fault::zero; the line message with the number
        // read follows in every case.
        print_baud_fault(out, d.baud, d.value);
        conf_line(out, d, "invalid Baud argument: " + value);
        return;
    case conf_fault::call_too_long:
        conf_line(out, d, "invalid Call Sign argument: too long");
        return;
    case conf_fault::call_with_ssid:
        conf_line(out, d, "invalid Call Sign argument: the SSID goes apart: call " + token + ", ssid " + value);
        return;
    case conf_fault::call_not_alphanumeric:
        conf_line(out, d, "invalid Call Sign argument: letters and digits only");
        return;
    case conf_fault::out_of_range:
        // A non-empty d.octal means the token was read as an octal number. The tab-indented second
        // line then shows the token, its decimal value, and d.octal as the spelling without the
        // leading zero.
        conf_line(out, d, "invalid " + what + " argument range " + d.range + ": " + value);
        if (!d.octal.empty())
            std::fprintf(out, "\t%s is read as octal, %s: write %s without the leading 0\n", token.c_str(),
                         value.c_str(), shown(d.octal).c_str());
        return;
    case conf_fault::number_too_wide:
        // Numbers too wide to read and out-of-range angles show the token as typed, since there is
        // no value to print.
        conf_line(out, d, "invalid " + what + " argument range " + d.range + ": " + token);
        return;
    case conf_fault::angle_out_of_range:
        conf_line(out, d, "invalid " + what + " argument range " + d.range + ": " + token);
        return;
    case conf_fault::digi_path_too_long:
        conf_line(out, d,
                  "Digi Path[" + value + "]: " + token + " exceeds length " + std::to_string(digi_path_entry_size));
        return;
    case conf_fault::digi_path_control:
        conf_line(out, d, "Digi Path[" + value + "]: " + token + " has a control character");
        return;
    case conf_fault::comment_control:
        conf_line(out, d, "invalid Beacon Comment argument: control character");
        return;
    case conf_fault::icon_table:
        conf_line(out, d, "Icon Symbol ID must be one of / \\ 0..9 a..j A..Z");
        return;
    case conf_fault::icon_code:
        conf_line(out, d, "Icon Code must be in range [!..~]");
        return;
    case conf_fault::ambiguous_keyword:
        conf_line(out, d, "Ambiguous command: " + token);
        return;
    case conf_fault::unknown_keyword:
        conf_line(out, d, "command " + token + " invalid");
        return;
    case conf_fault::unexpected_argument:
        conf_line(out, d, "unexpected argument: " + token);
        return;
    case conf_fault::unit_word:
        conf_line(out, d, "unexpected argument: " + token + ": write " + shown(d.accepted));
        return;
    }
}

// The words of an angle whose degrees have a fraction and that gives
// minutes too, for both compilers.
std::string fraction_and_minutes_warning(const std::string& angle, double degrees)
{
    char value[64];
    // %f gives six decimals, so 12.5 degrees reads "12.500000"; snprintf stops at the buffer size
    // rather than writing past it.
    std::snprintf(value, sizeof value, "%f", degrees);
    return shown(angle) + " is read as " + value +
           ": its minutes add to degrees that have a fraction: write whole degrees with minutes, or degrees alone";
}

void print_conf_warning(FILE* out, const conf_warning& w)
{
    // Every configuration warning begins with the bells and the line number; each case writes only
    // the rest.
    std::fprintf(out, "\a\aWarning: line %d: ", static_cast<int>(w.line));
    switch (w.kind) {
    case conf_warning_kind::octal:
        // w.accepted appears twice, as the value the token was read as and as the first spelling
        // offered; w.text is the second spelling offered.
        std::fprintf(out, "%s is read as octal, %s: write %s, or %s without the leading 0\n", shown(w.token).c_str(),
                     shown(w.accepted).c_str(), shown(w.accepted).c_str(), shown(w.text).c_str());
        return;
    case conf_warning_kind::yes_no_word:
        // Only whether w.value is zero matters: any nonzero value is reported as yes.
        std::fprintf(out, "%s is read as %s: write y, yes, n, no, 1, 0, true, false, enable or disable\n",
                     shown(w.token).c_str(), w.value != 0 ? "yes" : "no");
        return;
    case conf_warning_kind::comment_cut:
        // The limit printed is beacon_comment_size minus one, followed by the stored, shortened
        // text in quotes.
        std::fprintf(out, "beacon comment longer than %d characters, cut to \"%s\"\n",
                     static_cast<int>(beacon_comment_size - 1), shown(w.text).c_str());
        return;
    case conf_warning_kind::comment_ended:
        std::fprintf(out, "beacon comment ends at the comment character '%c': stored as \"%s\": keep # / ; out of it\n",
                     w.character, shown(w.text).c_str());
        return;
    case conf_warning_kind::digi_path_cut:
        // w.token names the first element dropped, and digi_path_entries is the count kept.
        std::fprintf(out, "digipeater path cut to %d elements: %s and after dropped\n", digi_path_entries,
                     shown(w.token).c_str());
        return;
    case conf_warning_kind::fraction_and_minutes:
        std::fprintf(out, "%s\n", fraction_and_minutes_warning(w.token, w.degrees).c_str());
        return;
    }
}

}  // namespace

void print_open_failure(FILE* out, const char* name, const open_failure& failure)
{
    // A none fault prints nothing, so callers may hand over any result without checking it first.
    switch (failure.fault) {
    case open_fault::none:
        return;
    case open_fault::system:
        // failure.error is an errno value, which strerror turns into the system's message.
        std::fprintf(out, "\a\aError: cannot open %s: %s\n", shown_text(name).c_str(), std::strerror(failure.error));
        return;
    case open_fault::not_disk_file:
        std::fprintf(out, "\a\aError: cannot open %s: not a disk file\n", shown_text(name).c_str());
        return;
    // An interruption is reported through report_interrupt, so it reads the same here as
    // elsewhere.
    case open_fault::interrupted:
        report_interrupt(out);
        return;
    }
}

void print_source_failure(FILE* out, const char* name, const source_failure& failure)
{
    switch (failure.fault) {
    case source_fault::none:
        return;
    case source_fault::unreadable:
        std::fprintf(out, "\a\aError: cannot read %s\n", shown_text(name).c_str());
        return;
    case source_fault::interrupted:
        report_interrupt(out);
        return;
    case source_fault::wide_encoding:
        // failure.encoding names the encoding that was detected and is printed as it is given.
        std::fprintf(out, "\a\aError: %s: file is %s: save it as ASCII or UTF-8\n", shown_text(name).c_str(),
                     failure.encoding);
        return;
    case source_fault::nul_byte:
        std::fprintf(out, "\a\aError: line %d: NUL byte in the line: %s\n", static_cast<int>(failure.line),
                     shown(failure.text).c_str());
        return;
    case source_fault::too_long:
        // The 255-character limit is written into the text; the failure carries only the line
        // number.
        std::fprintf(out, "\a\aError: line %d: line longer than 255 characters\n", static_cast<int>(failure.line));
        return;
    }
}

void print_angle_diagnostic(FILE* out, const angle_diagnostic& d)
{
    // Each message matches one fault of the angle parser. Most begin with the bells, but the empty
    // case keeps its dmctodeg prefix without them.
    switch (d.fault) {
    case angle_fault::none:
        return;
    case angle_fault::empty:
        std::fprintf(out, "dmctodeg: Error: invalid param inp\n");
        return;
    case angle_fault::too_many_minus:
        std::fprintf(out, "\a\aError: too man minus signs: %d: only one is allowed\n", d.count);
        return;
    case angle_fault::colon_count:
        std::fprintf(out, "\a\aError: Colon format: must have 2 colons: [s][D]DD:MM:SS[.F*]\n");
        return;
    case angle_fault::colon_periods:
        std::fprintf(out, "\a\aError: Colon format: too many periods: [s][D]DD:MM:SS[.F*]\n");
        return;
    case angle_fault::colon_letters:
        std::fprintf(out, "\a\aError: Colon format: has alpha characters: [s][D]DD:MM:SS[.F*]\n");
        return;
    case angle_fault::bad_component:
        // With the colon or dotted notation, the offending text is followed by that notation's
        // form; with DMC nothing follows it.
        std::fprintf(out, "\a\aError: %s format: invalid %s: %s%s\n", notation_name(d.notation), d.what,
                     shown(d.text).c_str(), notation_form(d.notation));
        return;
    case angle_fault::unrecognized:
        std::fprintf(out, "\a\aError: Unrecognized format: must be one of Dotted, Colon or DMC\n");
        return;
    case angle_fault::dotted_periods:
        // Both of these messages also name the other notation, since the same input could have
        // been meant as either.
        std::fprintf(out, "\a\aError: Dotted format: must have 2 periods: [s][D]DD.MM.[F*]\n"
                          "\tor DMC format must have at least one of [DdMmCc] identifiers\n");
        return;
    case angle_fault::dmc_no_identifier:
        std::fprintf(out, "\a\aError: DMC format must have at least one of [DdMmCc] identifiers\n"
                          "\tor Dotted format: found illegal character: [s][D]DD.MM.[F*]\n");
        return;
    case angle_fault::dmc_minus_and_direction:
        std::fprintf(out, "\a\aError: DMC format: both minus (-) and direction char %c cannot be specified\n",
                     d.direction);
        return;
    case angle_fault::dmc_two_directions:
        std::fprintf(out, "\a\aError: DMC format: both direction chars %c and %c cannot be specified\n", d.direction,
                     d.other_direction);
        return;
    case angle_fault::dmc_repeated:
        std::fprintf(out, "\a\aError: DMC format: already have %s (%f)\n", d.what, d.value);
        return;
    case angle_fault::dmc_invalid_char:
        std::fprintf(out, "\a\aError: DMC format: invalid char: %s (0x%02x)\n", shown(d.text).c_str(),
                     static_cast<unsigned>(static_cast<unsigned char>(d.text[0])));
        return;
    case angle_fault::dmc_unnamed_number:
        std::fprintf(out, "\a\aError: DMC format: no identifier for %s before direction char %c\n",
                     shown(d.text).c_str(), d.direction);
        return;
    case angle_fault::dmc_trailing_number:
        // Worded as when it was taken for a fault of the parser itself; the
        // operator's scripts may look for it.
        std::fprintf(out, "\a\aInternal Error: pointer mismatch\n");
        return;
    case angle_fault::no_digits:
        std::fprintf(out, "\a\aError: no digits in angle: %s\n", shown(d.text).c_str());
        return;
    case angle_fault::seconds_range:
        // The ranges are fixed in the text; d.value is the number read, printed with six decimals.
        std::fprintf(out, "\a\aError: sec %f is out of range [0..59.99]\n", d.value);
        return;
    case angle_fault::minutes_range:
        std::fprintf(out, "\a\aError: min %f is out of range [0..59.99]\n", d.value);
        return;
    case angle_fault::degrees_range:
        std::fprintf(out, "\a\aError: deg %f is out of range [-180..180]\n", d.value);
        return;
    }
}

void print_baud_fault(FILE* out, baud_fault fault, int32_t rate)
{
    // Only zero has a message here. unknown prints nothing and leaves the report to the caller's
    // own line message.
    switch (fault) {
    case baud_fault::none:
    case baud_fault::unknown:
        return;
    case baud_fault::zero:
        // The int32_t rate is cast to long to match %ld on any platform.
        std::fprintf(out, "get_baud: Error: invalid baud: %ld\n", static_cast<long>(rate));
        return;
    }
}

void print_conf_result(FILE* out, const char* name, const conf_result& result)
{
    // Warnings come first even when the compile failed, so they appear above the error.
    for (const conf_warning& w : result.warnings)
        print_conf_warning(out, w);
    // A zero code prints the item count; otherwise the single diagnostic is printed, and it prints
    // nothing when its fault is none.
    if (result.code == 0)
        std::fprintf(out, "Configuration items processed %d\n", static_cast<int>(result.items_processed));
    else
        print_conf_diagnostic(out, name, result.diagnostic);
}

namespace {

// A character named in a rules diagnostic: itself in quotes where it is
// printable ASCII, else its byte as \xHH.
std::string shown_character(char ch)
{
    const unsigned char byte = static_cast<unsigned char>(ch);
    char text[8];
    // Space, control bytes and bytes from 0x7F up take the hex form. For example 'A' shows as 'A'
    // in quotes, a space as \x20 and byte 0xE9 as \xe9.
    if (byte > 0x20 && byte < 0x7F)
        std::snprintf(text, sizeof text, "'%c'", ch);
    else
        std::snprintf(text, sizeof text, "\\x%02x", static_cast<unsigned>(byte));
    return text;
}

// A number of a rules diagnostic as the messages have always shown it.
std::string shown_number(double value)
{
    char text[64];
    // %f always gives six decimals, so 2.5 reads "2.500000".
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

// What is wrong on a faulty rules line, between "Error: file[line]: " and
// the closing ":".
std::string rules_line_words(const rules_diagnostic& d)
{
    const std::string what = d.what;
    const std::string token = shown(d.token);
    switch (d.on_line) {
    case rules_line_fault::action_invalid:
        return "action " + token + " invalid";
    case rules_line_fault::action_ambiguous:
        return "action " + token + " ambiguous";
    case rules_line_fault::missing_arguments:
        return "missing arguments";
    case rules_line_fault::missing_command:
        return "missing command";
    case rules_line_fault::too_many_rules:
        return "rule limit (" + std::to_string(rule_limit) + ") exceeded";
    case rules_line_fault::command_ambiguous:
        return "Ambiguous command: " + token;
    case rules_line_fault::command_invalid:
        return "command " + token + " invalid";
    case rules_line_fault::missing:
        return "missing " + what;
    case rules_line_fault::invalid_character:
        return what + " has an invalid character " + shown_character(d.character) + ": " + token;
    case rules_line_fault::too_long:
        return what + " is too long: " + token;
    case rules_line_fault::ssid_invalid:
        return "invalid SSID: " + token;
    case rules_line_fault::ssid_too_wide:
        return "invalid SSID range [0..15]: " + token;
    case rules_line_fault::ssid_out_of_range:
        // The cast drops any fraction, so a value of 16.0 is shown as 16.
        return "invalid SSID range [0..15]: " + std::to_string(static_cast<int>(d.value));
    case rules_line_fault::angle_refused:
        // The hint follows after ": " only when the compiler gave one; the sector form below
        // differs only by the comma after what.
        return "invalid " + what + " range " + d.range + ": " + token + (d.hint.empty() ? "" : ": " + shown(d.hint));
    case rules_line_fault::angle_out_of_range:
        return "invalid " + what + " range " + d.range + ": " + shown_number(d.value);
    case rules_line_fault::sector_angle_refused:
        return "invalid " + what + ", range " + d.range + ": " + token + (d.hint.empty() ? "" : ": " + shown(d.hint));
    case rules_line_fault::sector_angle_out_of_range:
        return "invalid " + what + ", range " + d.range + ": " + shown_number(d.value);
    case rules_line_fault::radius_invalid:
        return "invalid Circle Radius: " + token;
    case rules_line_fault::radius_not_positive:
        return "invalid Circle Radius, must be > 0: " + shown_number(d.value);
    case rules_line_fault::compass_invalid:
        return "invalid compass Direction " + token;
    case rules_line_fault::inner_range_invalid:
        return "invalid or missing Inner Range";
    case rules_line_fault::outer_range_invalid:
        return "invalid Outer Range: " + token;
    case rules_line_fault::outer_not_above_inner:
        return "invalid Outer Range, must be > Inner Range: " + shown_number(d.value);
    }
    return "";
}

}  // namespace

void print_rules_result(FILE* out, const char* name, const rules_result& result, const rules_state& rules)
{
    // Each warning is labelled name[line] and uses the same fraction-and-minutes wording as the
    // configuration compiler.
    for (const rules_warning& w : result.warnings)
        std::fprintf(out, "\a\aWarning: %s[%ld]: %s\n", shown_text(name).c_str(), static_cast<long>(w.line),
                     fraction_and_minutes_warning(w.angle, w.degrees).c_str());
    const rules_diagnostic& d = result.diagnostic;
    switch (d.fault) {
    case rules_fault::none:
        // The rule count is read from the rules state after the compile, while the number of
        // implicit lines comes from the result.
        std::fprintf(out, "Rules processed %d, implicit %d\n", static_cast<int>(rules.rule_count),
                     result.implicit_lines);
        return;
    case rules_fault::cannot_open:
        print_open_failure(out, name, d.open);
        return;
    case rules_fault::unreadable:
        print_source_failure(out, name, d.source);
        return;
    case rules_fault::line:
        // This prints nothing unless the line fault came from the angle parser. The error line
        // then ends with a colon, and the faulty line follows on its own line.
        print_angle_diagnostic(out, d.angle);
        std::fprintf(out, "\a\aError: %s[%ld]: %s:\n%s\n", shown_text(name).c_str(), static_cast<long>(d.line),
                     rules_line_words(d).c_str(), shown(d.line_text).c_str());
        return;
    }
}

void print_hex_diagnostic(FILE* out, const char* name, const hex_diagnostic& d)
{
    // The line number is widened to unsigned long once, for the %lu used by every message below.
    const unsigned long line = d.line_no;
    switch (d.result) {
    case hex_result::ok:
        return;
    case hex_result::cannot_open:
        print_open_failure(out, name, d.open);
        return;
    case hex_result::checksum:
        std::fprintf(out, "\a\aError: checksum mismatch (0x%02x) for line %lu in Firmware file!\n", d.value, line);
        return;
    case hex_result::bad_type: {
        // A missing type character shows as a blank.
        std::string type = d.text;
        for (char& ch : type)
            if (ch == '\0')
                ch = ' ';
        std::fprintf(out, "\a\aError: invalid type (%s) for line %lu in Firmware file!\n", shown(type).c_str(), line);
        return;
    }
    case hex_result::length_mismatch:
        std::fprintf(out, "\a\aError: invalid record length (%u) for line %lu in Firmware file!\n", d.value, line);
        return;
    case hex_result::too_long:
        std::fprintf(out, "\a\aError: record length > 128 (%u) for line %lu in Firmware file!\n", d.value, line);
        return;
    case hex_result::offset_boundary:
        std::fprintf(out, "\a\aError: data record offset boundary error for line %lu in Firmware file!\n", line);
        return;
    case hex_result::empty:
        std::fprintf(out, "\a\aError: Firmware file is empty!\n");
        return;
    case hex_result::bad_character:
        std::fprintf(out, "\a\aError: invalid character (0x%02x) for line %lu in Firmware file!\n", d.value, line);
        return;
    case hex_result::no_end_record:
        std::fprintf(out,
                     "\a\aError: no end of file record, file seems cut short (last record %s) for line %lu in "
                     "Firmware file!\n",
                     d.text.c_str(), line);
        return;
    case hex_result::early_end_record:
        std::fprintf(out,
                     "\a\aError: end of file record before the last record (%s) for line %lu in Firmware file!\n",
                     d.text.c_str(), line);
        return;
    case hex_result::type_length:
        std::fprintf(out, "\a\aError: record type %.2s needs %d data bytes, not %u (%s) for line %lu in Firmware file!\n",
                     d.text.c_str() + 7, d.needed, d.value, d.text.c_str(), line);
        return;
    case hex_result::overlap:
        std::fprintf(out, "\a\aError: data record overlaps the one of line %lu (%s) for line %lu in Firmware file!\n",
                     d.earlier, d.text.c_str(), line);
        return;
    case hex_result::wide_encoding:
        std::fprintf(out, "\a\aError: Firmware file is %s: save it as ASCII or UTF-8!\n", d.encoding);
        return;
    case hex_result::nul_byte:
        std::fprintf(out, "\a\aError: NUL byte (%s) for line %lu in Firmware file!\n", shown(d.text).c_str(), line);
        return;
    case hex_result::interrupted:
        report_interrupt(out);
        return;
    }
}
