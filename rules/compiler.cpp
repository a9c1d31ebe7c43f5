// The rules compiler: one rules file into the rule table, all or nothing.
#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <string>

#include "angles/angles.h"
#include "common/operator_file.h"
#include "common/prefix_match.h"
#include "common/source_line.h"
#include "common/text.h"
#include "rules/decimal.h"
#include "rules/record.h"
#include "rules/rules.h"

namespace {

constexpr const char* word_set = " \t,";           // action word and keyword
constexpr const char* call_sign_set = "#/; \t,";   // a call-sign pattern
constexpr const char* number_set = " \t,";         // radius, compass direction
constexpr const char* coordinate_set = "\t,";      // angles: spaces belong to them
constexpr const char* last_coordinate_set = "#/;\t,";
constexpr const char* range_set = "#/; \t,";       // sector ranges

// One compile in progress.
struct compile_state {
    compile_state(rules_diagnostic& d, std::vector<rules_warning>& w, rules_state& r)
        : diagnostic(d), warnings(w), rules(r)
    {
    }
    rules_diagnostic& diagnostic;
    std::vector<rules_warning>& warnings;
    rules_state& rules;
    source_line line;               // every piece read is numbered, blank and comment lines too
    int accepted_lines = 0;         // records and implicit lines, against the rule limit
    int implicit_lines = 0;
    int slot = 0;                   // where the next record goes
};

// Notes the line's fault, with the argument it concerns and the text or
// number at fault, and returns `code`.
int line_error(const compile_state& c, int code, rules_line_fault fault, const char* what = "",
               const std::string& token = {}, double value = 0)
{
    rules_diagnostic& d = c.diagnostic;
    d.fault = rules_fault::line;
    d.line = c.line.number;
    d.line_text = c.line.as_read;
    d.on_line = fault;
    d.what = what;
    d.token = token;
    d.value = value;
    // Set by the callers whose faults have them.
    d.range = "";
    d.hint.clear();
    d.character = 0;
    return code;
}

// How one argument is read and what is said when it is not there.
struct argument_form {
    const char* separators;
    const char* absent;  // the argument named when there is none
    int absent_code;
    const char* inside_comment;  // ... when a comment stands in its place
    int inside_comment_code;
};

struct value_range {
    double low;
    double high;
    const char* what;   // the argument's name
    const char* range;  // as the operator reads it
    bool sector;        // a sector's angle, worded apart
    int code;
};

// The argument's token, or nullptr after its diagnostic (code in `code`).
const char* take_argument(compile_state& c, const argument_form& a, int& code)
{
    const char* token = next_word(c.line.words, a.separators);
    if (token == nullptr) {
        code = line_error(c, a.absent_code, rules_line_fault::missing, a.absent);
        return nullptr;
    }
    if (after_comment(c.line, token)) {
        code = line_error(c, a.inside_comment_code, rules_line_fault::missing, a.inside_comment);
        return nullptr;
    }
    return token;
}

filter_rule& current_record(compile_state& c) { return c.rules.rule_table[c.slot]; }

void write_header(compile_state& c, uint8_t kind, uint8_t action)
{
    filter_rule& r = current_record(c);
    set_rule_kind(r, kind);
    set_rule_action_mods(r, action);
    // The record's field is 16 bits wide; the diagnostics keep the full count.
    set_rule_line_number(r, static_cast<uint16_t>(c.line.number));
}

std::string trimmed(const char* text)
{
    const char* end = text + std::strlen(text);
    while (*text == ' ')
        text++;
    while (end > text && end[-1] == ' ')
        end--;
    return std::string(text, end);
}

// Checks an angle read by the angle parser against `range` and stores it in
// `slot`. Returns 0 or the code. The range is judged on the value as the
// record keeps it (angle_within), the same rule for every notation; the
// parser's own bound, that of every angle, gives way to the argument's.
int store_angle(compile_state& c, const char* token, const value_range& range, int slot)
{
    const angle_read read = dmctodeg(token);
    const double value = read.degrees;
    const angle_fault fault = read.diagnostic.fault;
    const std::string written = trimmed(token);
    // The argument's name and range go with each of its faults.
    const auto refuse = [&c, &range](rules_line_fault what_is_wrong, const std::string& text, double number) {
        const int code = line_error(c, range.code, what_is_wrong, range.what, text, number);
        c.diagnostic.range = range.range;
        return code;
    };
    const rules_line_fault refused =
        range.sector ? rules_line_fault::sector_angle_refused : rules_line_fault::angle_refused;
    if (fault == angle_fault::degrees_range)
        return refuse(refused, written, 0);
    if (fault != angle_fault::none) {
        // A text the parser refused has no value: it is shown as written,
        // with the accepted form where the slip is a common one.
        const int code = refuse(refused, written, 0);
        c.diagnostic.angle = read.diagnostic;
        c.diagnostic.hint = angle_hint(written, true);
        return code;
    }
    if (!angle_within(value, range.low, range.high))
        return refuse(range.sector ? rules_line_fault::sector_angle_out_of_range : rules_line_fault::angle_out_of_range,
                      {}, value);
    if (read.fraction_and_minutes)
        c.warnings.push_back({c.line.number, written, static_cast<double>(to_rule_float(value))});
    put_rule_float(current_record(c), slot, to_rule_float(value));
    return 0;
}

int take_angle(compile_state& c, const argument_form& a, const value_range& range, int slot)
{
    int code = 0;
    const char* token = take_argument(c, a, code);
    return token == nullptr ? code : store_angle(c, token, range, slot);
}

// What a call-sign pattern may hold: ASCII letters of either case (stored
// as written), digits, and the pattern's own '*' and '-'.
bool is_call_sign_character(char ch)
{
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '*' ||
           ch == '-';
}

int take_call_sign(compile_state& c, uint8_t kind, uint8_t action)
{
    const bool destination = kind == kind_destin;
    const char* token = next_word(c.line.words, call_sign_set);
    if (token == nullptr)
        return destination ? line_error(c, -11, rules_line_fault::missing, "Destination")
                           : line_error(c, -13, rules_line_fault::missing, "Source");
    if (after_comment(c.line, token))
        return destination ? line_error(c, -8, rules_line_fault::missing, "Destination string")
                           : line_error(c, -12, rules_line_fault::missing, "Source string");

    // A pattern is a call sign, maybe cut short by '*' or followed by an
    // SSID: with nothing before its '-' it names no call sign at all.
    if (token[0] == '-')
        return destination ? line_error(c, -11, rules_line_fault::missing, "Destination")
                           : line_error(c, -13, rules_line_fault::missing, "Source");

    // The pattern is matched against the call signs of packets on the air,
    // which hold letters and digits only: anything else (a control
    // character, a byte of UTF-8) would never match and shows as noise in
    // every listing. The SSID's number is judged below.
    // Before a '*' stands a prefix of call signs, letters and digits only:
    // a '-' there ("KD7BAD-*") would be stored and match no call sign.
    const char* star = std::strchr(token, '*');
    const char* dash = std::strchr(token, '-');
    const size_t checked = star == nullptr && dash != nullptr ? static_cast<size_t>(dash - token) : std::strlen(token);
    for (size_t i = 0; i < checked; i++) {
        const bool in_prefix = star != nullptr && token + i < star;
        if (!is_call_sign_character(token[i]) || (in_prefix && token[i] == '-')) {
            const int code = destination
                                 ? line_error(c, -10, rules_line_fault::invalid_character, "Destination", token)
                                 : line_error(c, -11, rules_line_fault::invalid_character, "Source", token);
            c.diagnostic.character = token[i];
            return code;
        }
    }

    write_header(c, kind, action);
    filter_rule& r = current_record(c);
    uint8_t mods = 0;
    if (token[0] == '*') {
        set_rule_action_mods(r, static_cast<uint8_t>(action | mod_wildcard | mod_any));
        return 0;
    }
    size_t length = std::strlen(token);
    if (star != nullptr) {
        mods |= mod_wildcard;
        length = static_cast<size_t>(star - token);
    } else if (dash != nullptr) {
        length = static_cast<size_t>(dash - token);
        // "AB-" is SSID 0; anything else after the '-' is one whole number.
        int32_t ssid = 0;
        if (dash[1] != '\0' && !whole_integer(dash + 1, number_form::decimal, ssid))
            return line_error(c, -9, rules_line_fault::ssid_invalid, "", dash + 1);
        if (read_integer(dash + 1, number_form::decimal).beyond)
            return line_error(c, -9, rules_line_fault::ssid_too_wide, "", dash + 1);
        if (ssid < 0 || ssid > 15)
            return line_error(c, -9, rules_line_fault::ssid_out_of_range, "", {}, ssid);
        mods |= mod_ssid;
        r.bytes[rule_ssid_offset] = static_cast<uint8_t>(ssid);
    }
    set_rule_action_mods(r, static_cast<uint8_t>(action | mods));
    // Counted without the '*' and the SSID; the pattern is shown whole, as
    // written.
    if (length > rule_call_sign_size) {
        return destination ? line_error(c, -10, rules_line_fault::too_long, "Destination", token)
                           : line_error(c, -11, rules_line_fault::too_long, "Source", token);
    }
    // Stored as written, no case change; the rest of the slot stays zero.
    std::memcpy(r.bytes, token, length);
    return 0;
}

int take_circle(compile_state& c, uint8_t action)
{
    static const argument_form radius_arg{number_set, "Radius", -25, "Range", -14};
    static const argument_form lat_arg{coordinate_set, "Latitude", -24, "Latitude", -17};
    static const argument_form lon_arg{last_coordinate_set, "Longitude", -23,
                                       "Longitude", -20};
    static const value_range lat_range{-90, 90, "Latitude", "[-90..90]", false, -19};
    static const value_range lon_range{-180, 180, "Longitude", "[-180..180]", false, -22};

    int code = 0;
    const char* token = take_argument(c, radius_arg, code);
    if (token == nullptr)
        return code;
    write_header(c, kind_circle, action);
    // Judged as the device will hold it: a radius that rounds to 0 in single
    // precision is no radius.
    // The radius ends at a comment glued to it ("5#"). A token that does not
    // begin with a number reads as 0 and is refused as no radius; one with
    // something glued to its number ("10km") is refused as it stands.
    std::string number(token);
    const size_t at = word_position(c.line.words, token);
    if (c.line.comment_start != source_line::no_comment && c.line.comment_start >= at)
        number.resize(std::min(number.size(), c.line.comment_start - at));
    const decimal_read read = read_decimal_token(number.c_str());
    if (read.digits && *read.end != '\0')
        return line_error(c, -16, rules_line_fault::radius_invalid, "", number);
    const double radius = read.value;
    const float stored_radius = to_rule_float(radius);
    if (!(stored_radius > 0))
        return line_error(c, -16, rules_line_fault::radius_not_positive, "", {}, radius);
    put_rule_float(current_record(c), 0, stored_radius);
    if ((code = take_angle(c, lat_arg, lat_range, 1)) != 0)
        return code;
    return take_angle(c, lon_arg, lon_range, 2);
}

int take_compass(compile_state& c, uint8_t action)
{
    static const argument_form dir_arg{number_set, "Compass Direction", -37,
                                       "Direction", -26};
    static const argument_form lat_arg{coordinate_set, "Latitude", -36, "Latitude", -29};
    static const argument_form lon_arg{last_coordinate_set, "Longitude", -35,
                                       "Longitude", -32};
    static const value_range lat_range{-90, 90, "Latitude", "[-90..90]", false, -31};
    static const value_range lon_range{-180, 180, "Longitude", "[-180..180]", false, -34};

    int code = 0;
    const char* token = take_argument(c, dir_arg, code);
    if (token == nullptr)
        return code;
    uint8_t direction = 0;
    const size_t length = std::strlen(token);
    for (int i = 1; i < compass_name_count; i++)
        if (std::strlen(compass_names[i]) == length && equal_ignore_case(token, compass_names[i], length))
            direction = static_cast<uint8_t>(i);
    if (direction == 0)
        return line_error(c, -27, rules_line_fault::compass_invalid, "", token);
    write_header(c, kind_compass, action);
    current_record(c).bytes[0] = direction;
    if ((code = take_angle(c, lat_arg, lat_range, 1)) != 0)
        return code;
    return take_angle(c, lon_arg, lon_range, 2);
}

int take_rectangle(compile_state& c, uint8_t action)
{
    static const argument_form args[4] = {
        {coordinate_set, "Latitude1", -53, "Latitude1", -38},
        {coordinate_set, "Longitude1", -52, "Longitude1", -41},
        {coordinate_set, "Latitude2", -51, "Latitude2", -44},
        {last_coordinate_set, "Longitude2", -50, "Longitude2", -47},
    };
    static const value_range ranges[4] = {
        {-90, 90, "Latitude1", "[-90..90]", false, -40},
        {-180, 180, "Longitude1", "[-180..180]", false, -43},
        {-90, 90, "Latitude2", "[-90..90]", false, -46},
        {-180, 180, "Longitude2", "[-180..180]", false, -49},
    };
    int code = 0;
    const char* token = take_argument(c, args[0], code);
    if (token == nullptr)
        return code;
    write_header(c, kind_rectangle, action);
    // Either corner may come first: no order is imposed on them.
    for (int i = 0; i < 4; i++) {
        if (i > 0 && (token = take_argument(c, args[i], code)) == nullptr)
            return code;
        if ((code = store_angle(c, token, ranges[i], i)) != 0)
            return code;
    }
    return 0;
}

int take_sector(compile_state& c, uint8_t action)
{
    static const argument_form angle1_arg{coordinate_set, "Angle1", -69, "Angle1", -54};
    static const argument_form angle2_arg{coordinate_set, "Angle2", -68, "Angle2", -58};
    static const argument_form inner_arg{range_set, "Inner Range", -67, "Inner Range", -61};
    static const value_range angle1_range{0, 360, "Angle1", "[0..360]", true, -57};
    static const value_range angle2_range{0, 360, "Angle2", "[0..360]", true, -60};

    int code = 0;
    const char* token = take_argument(c, angle1_arg, code);
    if (token == nullptr)
        return code;
    write_header(c, kind_sector, action);
    if ((code = store_angle(c, token, angle1_range, 0)) != 0)
        return code;
    if ((code = take_angle(c, angle2_arg, angle2_range, 1)) != 0)
        return code;

    if ((token = take_argument(c, inner_arg, code)) == nullptr)
        return code;
    // Only a digit may start it, so the inner range is never negative.
    if (token[0] < '0' || token[0] > '9')
        return line_error(c, -62, rules_line_fault::inner_range_invalid);
    double inner = 0;
    if (!whole_decimal(token, inner))
        return line_error(c, -62, rules_line_fault::inner_range_invalid);
    filter_rule& r = current_record(c);
    put_rule_float(r, 2, to_rule_float(inner));

    // The outer range is optional: without it (or with only a comment
    // there) slot 3 stays 0.
    token = next_word(c.line.words, range_set);
    if (token == nullptr || after_comment(c.line, token))
        return 0;
    // Compared as stored: an outer range above the inner one only beyond
    // single precision would reach the device equal to it.
    double outer = 0;
    if (!whole_decimal(token, outer))
        return line_error(c, -66, rules_line_fault::outer_range_invalid, "", token);
    const float stored_outer = to_rule_float(outer);
    if (!(stored_outer > get_rule_float(r, 2)))
        return line_error(c, -66, rules_line_fault::outer_not_above_inner, "", {}, outer);
    put_rule_float(r, 3, stored_outer);
    return 0;
}

// What a line did: a handler returns line_record (0) once its record is
// written, line_implicit for an implicit line, or a negative code after the
// line's diagnostic.
enum line_outcome { line_record = 0, line_implicit = 1, line_ignored = 2 };

// The action word's code goes into the record's low nibble; "implicit" as an
// action stores 16, which reads back as the wildcard modifier.
struct rule_action {
    const char* word;
    uint8_t code;
};

const rule_action rule_actions[] = {
    {"drop", rule_action_drop},
    {"pass", rule_action_pass},
    {"implicit", rule_action_implicit},
};

int take_destin(compile_state& c, uint8_t action) { return take_call_sign(c, kind_destin, action); }

int take_source(compile_state& c, uint8_t action) { return take_call_sign(c, kind_source, action); }

// "<action> implicit" sets the implicit action from the action word;
// "<action> pass" and "<action> drop" set it whatever the action word.
int take_implicit(compile_state& c, uint8_t action)
{
    c.rules.implicit_action = action == rule_action_drop ? implicit_drop : implicit_pass;
    return line_implicit;
}

int take_pass(compile_state& c, uint8_t)
{
    c.rules.implicit_action = implicit_pass;
    return line_implicit;
}

int take_drop(compile_state& c, uint8_t)
{
    c.rules.implicit_action = implicit_drop;
    return line_implicit;
}

struct rule_keyword {
    const char* word;
    int (*handler)(compile_state& c, uint8_t action);
};

// Any abbreviation that begins one row only selects it ("s" begins source,
// src and sector, so it selects none).
const rule_keyword rule_keywords[] = {
    {"implicit", take_implicit}, {"pass", take_pass},       {"drop", take_drop},
    {"destin", take_destin},     {"dst", take_destin},      {"source", take_source},
    {"src", take_source},        {"circle", take_circle},   {"compass", take_compass},
    {"rectangle", take_rectangle}, {"sector", take_sector},
};

// Handles one line already loaded into c.line. Returns the outcome (>= 0)
// or a negative code after the line's diagnostic.
int compile_line(compile_state& c)
{
    const char* token = next_word(c.line.words, word_set);
    if (token == nullptr || is_comment_character(token[0]))
        return line_ignored;

    const prefix_match<rule_action> act = match_prefix(token, rule_actions);
    if (act.outcome == match_outcome::none)
        return line_error(c, -3, rules_line_fault::action_invalid, "", token);
    if (act.outcome == match_outcome::ambiguous)
        return line_error(c, -3, rules_line_fault::action_ambiguous, "", token);
    const uint8_t action = act.row->code;

    token = next_word(c.line.words, word_set);
    if (token == nullptr)
        return line_error(c, -71, rules_line_fault::missing_arguments);
    if (is_comment_character(token[0]))
        return line_error(c, -5, rules_line_fault::missing_command);
    // Before the keyword is matched: once the table is full every further
    // rule line fails here, whatever its keyword.
    if (c.accepted_lines >= rule_limit)
        return line_error(c, -6, rules_line_fault::too_many_rules);

    const prefix_match<rule_keyword> kw = match_prefix(token, rule_keywords);
    if (kw.outcome == match_outcome::ambiguous)
        return line_error(c, -7, rules_line_fault::command_ambiguous, "", token);
    if (kw.outcome == match_outcome::none)
        return line_error(c, -7, rules_line_fault::command_invalid, "", token);
    return kw.row->handler(c, action);
}

// Compiles every line of the open file `f`.
int compile_file(compile_state& c, FILE* f)
{
    const int result = compile_source_lines(f, c.line, c.diagnostic.source, [&c](source_line&) {
        const int outcome = compile_line(c);
        if (outcome == line_record || outcome == line_implicit) {
            c.accepted_lines++;
            if (outcome == line_implicit)
                c.implicit_lines++;
            else
                c.slot++;
        }
        return outcome;
    });
    if (c.diagnostic.source.fault != source_fault::none)
        c.diagnostic.fault = rules_fault::unreadable;
    if (result != 0)
        return result;
    c.rules.rule_count = static_cast<uint16_t>(c.accepted_lines - c.implicit_lines);
    c.rules.rules_processed = true;
    return 0;
}

}  // namespace

rules_result rules_process(rules_state& rules, const char* rfp)
{
    assert(rfp != nullptr);
    rules_result result;
    const opened_file f = open_operator_file(rfp);
    if (f.file == nullptr) {
        rules.last_file_unread = true;
        result.diagnostic.fault = rules_fault::cannot_open;
        result.diagnostic.open = f.failure;
        result.code = -2;
        return result;
    }
    // A compile starts from a clean table once its file is open. A failed
    // one leaves no rule counted, and the implicit action it may have set
    // goes back to what it was: a half-read file must not make the device
    // drop every packet.
    const uint16_t implicit_before = rules.implicit_action;
    rules = rules_state{};
    compile_state c{result.diagnostic, result.warnings, rules};
    result.code = compile_file(c, f.file.get());
    if (result.code != 0) {
        rules.implicit_action = implicit_before;
        rules.last_compile_failed = true;
    }
    result.implicit_lines = c.implicit_lines;
    return result;
}
