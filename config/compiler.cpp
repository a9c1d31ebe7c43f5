// The configuration file compiler: one keyword and its arguments per line,
// applied to the live record in place, stopping at the first faulty line.
#include <cassert>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "angles/angles.h"
#include "common/operator_file.h"
#include "common/prefix_match.h"
#include "common/shown_text.h"
#include "common/source_line.h"
#include "common/text.h"
#include "config/config.h"
#include "serial/baud.h"

namespace {

// Results of a compile.
constexpr int conf_ok = 0;
constexpr int conf_cannot_open = -2;
constexpr int conf_bad_keyword = -7;
constexpr int conf_after_comment = -8;  // also every icon fault
constexpr int conf_bad_argument = -11;

// A file that opens but cannot be read fails like one that does not open.
static_assert(source_cannot_read == conf_cannot_open);

// Where each kind of argument ends. An angle runs to a comma, a tab or a
// comment, since blanks separate its parts ("N 39d 23.7m 33.9c"); the
// latitude of a position written without a comma or tab ends at a blank
// (angle_word). The icon may itself be made of comment characters.
enum class arg_set { plain, standard, text, icon, angle, angle_word };

const char* separators(arg_set set)
{
    switch (set) {
    case arg_set::plain:
        return " \t,";
    case arg_set::standard:
        return "#/; \t,";
    case arg_set::text:
        return "#/;\t";
    case arg_set::angle:
        return "#/;\t,";
    case arg_set::angle_word:
        return "#/; \t,";
    case arg_set::icon:
        break;
    }
    return " \t";
}

struct conf_compile {
    conf_diagnostic& diagnostic;
    std::vector<conf_warning>& warnings;
    station_state& st;
    source_line line;
    int32_t items_processed = 0;  // held at INT32_MAX rather than wrap
    std::string last_argument;    // the line's last argument taken, for the hint of a unit word
};

// Notes a warning on the current line.
void warn(conf_compile& c, conf_warning w)
{
    w.line = c.line.number;
    c.warnings.push_back(std::move(w));
}

// A number written with a leading 0 reads as octal (the file format's
// prefixed numbers), which nobody writing a count of seconds or an altitude
// means. What the same digits are as decimal, when the two readings differ
// ("07" does not); `value` is what was read.
struct decimal_reading {
    bool differs = false;
    int32_t value = 0;   // the digits as decimal
    std::string digits;  // the same, as written without the leading 0s
    std::string suffix;  // what follows the digits (the f of feet)
};

decimal_reading as_decimal(const char* token, int32_t value)
{
    decimal_reading r;
    const char* digits = token + ((token[0] == '-' || token[0] == '+') ? 1 : 0);
    if (digits[0] != '0' || digits[1] < '0' || digits[1] > '9')
        return r;
    const integer_read decimal = read_integer(token, number_form::decimal);
    if (decimal.value == value && !decimal.beyond)
        return r;
    r.differs = true;
    r.value = decimal.value;
    r.suffix = decimal.end != nullptr ? decimal.end : "";
    std::string text = token[0] == '-' ? "-" : "";
    const char* first = digits;
    while (first[0] == '0' && first[1] >= '0' && first[1] <= '9')
        first++;
    text.append(first, decimal.end != nullptr ? decimal.end : first + std::strlen(first));
    r.digits = text;
    return r;
}

// Warns of a number read as octal that differs from its decimal reading.
void note_octal(conf_compile& c, const char* token, int32_t value)
{
    const decimal_reading decimal = as_decimal(token, value);
    if (!decimal.differs)
        return;
    conf_warning w;
    w.kind = conf_warning_kind::octal;
    w.token = token;
    w.accepted = std::to_string(value) + decimal.suffix;
    w.text = decimal.digits + decimal.suffix;
    warn(c, std::move(w));
}

// Notes what failed on the current line and returns `result`.
int fail(conf_compile& c, conf_fault fault, int result)
{
    conf_diagnostic& d = c.diagnostic;
    d.fault = fault;
    d.line = c.line.number;
    d.line_text = c.line.as_read;
    return result;
}

// The same with the argument's name and the word at fault.
int fail(conf_compile& c, conf_fault fault, const char* what, const char* token, int result)
{
    c.diagnostic.what = what;
    c.diagnostic.token = token;
    return fail(c, fault, result);
}

// A value outside the range the keyword takes. When a leading 0 made the
// token octal and its digits as decimal are a value `takes` accepts, the
// message says so ("beacon 010" is 8 seconds, refused; 10 would do).
int out_of_range(conf_compile& c, const char* what, const char* range, int32_t value, const char* token = nullptr,
                 bool (*takes)(int32_t) = nullptr)
{
    c.diagnostic.what = what;
    c.diagnostic.range = range;
    c.diagnostic.value = value;
    if (token != nullptr && takes != nullptr) {
        const decimal_reading decimal = as_decimal(token, value);
        if (decimal.differs && takes(decimal.value)) {
            c.diagnostic.token = token;
            c.diagnostic.octal = decimal.digits;
        }
    }
    return fail(c, conf_fault::out_of_range, conf_bad_argument);
}

// A number beyond the 32-bit range is outside every field's range: refused
// as written, not as the bound the reader stopped at.
int too_wide(conf_compile& c, const char* what, const char* range, const char* token)
{
    c.diagnostic.range = range;
    return fail(c, conf_fault::number_too_wide, what, token, conf_bad_argument);
}

// The keyword's next argument, or nullptr after noting it missing, with
// `result` set. Standard and text arguments that begin after
// a comment character count as missing, with their own result.
const char* take_argument(conf_compile& c, arg_set set, const char* what, int& result)
{
    const char* token = next_word(c.line.words, separators(set));
    const bool commented = set != arg_set::plain && set != arg_set::icon && token != nullptr &&
                           after_comment(c.line, token);
    if (token != nullptr && !commented) {
        c.last_argument = token;
        return token;
    }
    c.diagnostic.what = what;
    result = fail(c, conf_fault::missing_argument,
                  (commented || set == arg_set::icon) ? conf_after_comment : conf_bad_argument);
    return nullptr;
}

// The number a token holds whole (see whole_integer), or false after noting
// the token an invalid argument: a token that is not a number has no value
// to show, so it is shown itself. A number beyond the 32-bit range is
// refused as written against `range` (as an invalid argument without one).
bool whole_number(conf_compile& c, const char* token, number_form form, const char* what, const char* range,
                  int32_t& value)
{
    const bool whole = whole_integer(token, form, value);
    if (whole && !read_integer(token, form).beyond)
        return true;
    if (whole && range != nullptr)
        too_wide(c, what, range, token);
    else
        fail(c, conf_fault::invalid_argument, what, token, conf_bad_argument);
    return false;
}

bool yes(const char* token) { return std::strchr("yY1tTeE", token[0]) != nullptr && token[0] != '\0'; }

// The words a yes/no argument is meant to be written with, each read as it
// reads ("off" is no, as meant); any other word is read by its first letter
// alone, so "on" is no.
bool documented_yes_no(const char* token)
{
    static const char* const words[] = {"y", "yes", "n", "no", "1", "0", "true", "false", "enable", "disable", "off"};
    const size_t n = std::strlen(token);
    for (const char* word : words)
        if (std::strlen(word) == n && equal_ignore_case(token, word, n))
            return true;
    return false;
}

char upper(char ch) { return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch; }

int handle_call(conf_compile& c)
{
    int result = conf_ok;
    const char* call = take_argument(c, arg_set::standard, "Call Sign", result);
    if (call == nullptr)
        return result;
    const size_t n = std::strlen(call);
    // "AB1CDE-10": the SSID has its own keyword.
    const char* dash = std::strchr(call, '-');
    int32_t ssid = 0;
    if (dash != nullptr && dash != call && whole_integer(dash + 1, number_form::decimal, ssid) && dash[1] != '-' &&
        dash[1] != '+') {
        c.diagnostic.value = ssid;
        return fail(c, conf_fault::call_with_ssid, "Call Sign", std::string(call, dash).c_str(), conf_bad_argument);
    }
    if (n > 6) {
        return fail(c, conf_fault::call_too_long, conf_bad_argument);
    }
    // The device puts the call sign into every packet it sends: nothing but
    // letters and digits belongs there (the SSID has its own keyword).
    for (size_t i = 0; i < n; i++) {
        const char ch = call[i];
        if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'))) {
            return fail(c, conf_fault::call_not_alphanumeric, conf_bad_argument);
        }
    }
    char* field = c.st.config.call_sign;
    std::memset(field, 0, sizeof c.st.config.call_sign);
    for (size_t i = 0; i < n; i++)
        field[i] = upper(call[i]);
    return conf_ok;
}

bool ssid_taken(int32_t ssid) { return ssid >= 0 && ssid <= 15; }

int handle_ssid(conf_compile& c)
{
    int result = conf_ok;
    const char* token = take_argument(c, arg_set::standard, "SSID", result);
    if (token == nullptr)
        return result;
    int32_t ssid = 0;
    if (!whole_number(c, token, number_form::prefixed, "SSID", "[0..15]", ssid))
        return conf_bad_argument;
    if (!ssid_taken(ssid)) {
        return out_of_range(c, "SSID", "[0..15]", ssid, token, ssid_taken);
    }
    note_octal(c, token, ssid);
    c.st.config.ssid = static_cast<uint16_t>(ssid);
    return conf_ok;
}

bool is_blank(char ch) { return ch == ' ' || ch == '\t'; }

// The bounds of a station position, in whole degrees.
struct angle_bounds {
    double limit;       // the value may be from -limit to limit
    const char* range;  // as the message shows it
};
constexpr angle_bounds latitude_bounds{90, "[-90..90]"};
constexpr angle_bounds longitude_bounds{180, "[-180..180]"};

// Latitude or longitude through the angle parser into `field`: the whole
// argument up to its separator or a comment, blanks around it dropped (a
// comment may follow after a blank). A value beyond `bounds` names no place
// on the Earth (a swapped pair, a slip of the keyboard) and is refused as
// written, with the bounds of this argument, also when it lies beyond the
// parser's own bound (which is that of every angle, not of a position).
int take_angle(conf_compile& c, arg_set set, const char* what, const angle_bounds& bounds, float& field)
{
    command_line& words = c.line.words;
    while (words.next < words.length && is_blank(words.text[words.next]))
        words.next++;
    int result = conf_ok;
    const char* token = take_argument(c, set, what, result);
    if (token == nullptr)
        return result;
    const char* end = token + std::strlen(token);
    while (end > token && is_blank(end[-1]))
        end--;
    const std::string angle(token, end);
    const angle_read read = dmctodeg(angle.c_str());
    const angle_fault fault = read.diagnostic.fault;
    if (fault != angle_fault::none && fault != angle_fault::degrees_range) {
        c.diagnostic.angle = read.diagnostic;
        c.diagnostic.hint = angle_hint(angle, false);
        return fail(c, conf_fault::invalid_angle, what, angle.c_str(), conf_bad_argument);
    }
    if (fault == angle_fault::degrees_range || !angle_within(read.degrees, -bounds.limit, bounds.limit)) {
        c.diagnostic.range = bounds.range;
        return fail(c, conf_fault::angle_out_of_range, what, angle.c_str(), conf_bad_argument);
    }
    field = static_cast<float>(read.degrees);
    if (read.fraction_and_minutes) {
        conf_warning w;
        w.kind = conf_warning_kind::fraction_and_minutes;
        w.token = angle;
        w.degrees = static_cast<double>(field);
        warn(c, std::move(w));
    }
    return conf_ok;
}

// Whether the rest of the line, up to a comment, is two values split by a
// comma or a tab: then blanks may stand inside the latitude too
// ("N 39d 23.7m, W 103d 30m"). Otherwise the latitude ends at the first
// blank, as in "45d30m12.5cN 93d15m4cW".
bool split_by_comma_or_tab(const source_line& line)
{
    const command_line& words = line.words;
    const size_t end = line.comment_start < words.length ? line.comment_start : words.length;
    bool before = false;  // a value stands before the comma or tab found
    bool split = false;
    for (size_t i = words.next; i < end; i++) {
        const char ch = words.text[i];
        if (ch == ',' || ch == '\t')
            split = before;
        else if (ch != ' ')
            before = true;
        if (split && ch != ',' && ch != '\t' && ch != ' ')
            return true;
    }
    return false;
}

int handle_position(conf_compile& c)
{
    const arg_set latitude = split_by_comma_or_tab(c.line) ? arg_set::angle : arg_set::angle_word;
    // The latitude is stored even when the longitude then fails.
    const int result = take_angle(c, latitude, "Station Latitude", latitude_bounds, c.st.config.base_lat);
    if (result != conf_ok)
        return result;
    return take_angle(c, arg_set::angle, "Station Longitude", longitude_bounds, c.st.config.base_lon);
}

int handle_altitude(conf_compile& c)
{
    // 1 / 3.28 as the nearest single-precision value.
    constexpr float feet_to_meters = 0.30487806f;
    int result = conf_ok;
    const char* token = take_argument(c, arg_set::standard, "Altitude", result);
    if (token == nullptr)
        return result;
    const integer_read n = read_integer(token, number_form::prefixed);
    const bool feet = *n.end == 'f' || *n.end == 'F';
    if (!n.digits || *(feet ? n.end + 1 : n.end) != '\0') {
        return fail(c, conf_fault::invalid_argument, "Altitude", token, conf_bad_argument);
    }
    // The field holds 32 bits of meters; a number of feet is held to the
    // same range as written, so no number the reader had to stop is taken.
    if (n.beyond)
        return too_wide(c, "Altitude", "[-2147483648..2147483647]", token);
    int32_t meters = n.value;
    if (feet) {
        // |n| <= 2^31 and the factor is below 1, so the truncated product
        // always fits.
        meters = static_cast<int32_t>(static_cast<double>(n.value) * static_cast<double>(feet_to_meters));
    }
    note_octal(c, token, n.value);
    c.st.config.altitude = meters;
    return conf_ok;
}

int handle_flag(conf_compile& c, uint16_t& field)
{
    int result = conf_ok;
    const char* token = take_argument(c, arg_set::standard, "y | n", result);
    if (token == nullptr)
        return result;
    field = yes(token) ? 1 : 0;
    if (!documented_yes_no(token)) {
        conf_warning w;
        w.kind = conf_warning_kind::yes_no_word;
        w.token = token;
        w.value = field;
        warn(c, std::move(w));
    }
    return conf_ok;
}

int handle_baud(conf_compile& c, uint32_t& field)
{
    int result = conf_ok;
    const char* token = take_argument(c, arg_set::standard, "Baud", result);
    if (token == nullptr)
        return result;
    // A word with no digit at all reads as the rate 0, which get_baud
    // refuses as no rate at all.
    int32_t rate = 0;
    if (std::strpbrk(token, "0123456789") != nullptr && !whole_number(c, token, number_form::decimal, "Baud", nullptr, rate))
        return conf_bad_argument;
    const baud_lookup lookup = get_baud(rate);
    if (lookup.row == nullptr) {
        c.diagnostic.baud = lookup.fault;
        c.diagnostic.value = rate;
        return fail(c, conf_fault::invalid_baud, conf_bad_argument);
    }
    field = static_cast<uint32_t>(rate);
    return conf_ok;
}

int handle_dupewin(conf_compile& c)
{
    int result = conf_ok;
    const char* token = take_argument(c, arg_set::standard, "seconds", result);
    if (token == nullptr)
        return result;
    int32_t seconds = 0;
    if (!whole_number(c, token, number_form::decimal, "seconds", "[5..500]", seconds))
        return conf_bad_argument;
    if (seconds < 5 || seconds > 500) {
        return out_of_range(c, "seconds", "[5..500]", seconds);
    }
    c.st.config.dupe_window = static_cast<uint16_t>(seconds);
    return conf_ok;
}

int handle_ratelimcall(conf_compile& c)
{
    int result = conf_ok;
    const char* token = take_argument(c, arg_set::standard, "seconds", result);
    if (token == nullptr)
        return result;
    int32_t seconds = 0;
    if (!whole_number(c, token, number_form::decimal, "seconds", "[0..65535]", seconds))
        return conf_bad_argument;
    if (seconds < 0 || seconds > 65535) {
        return out_of_range(c, "seconds", "[0..65535]", seconds);
    }
    c.st.config.call_rate_limit = static_cast<uint16_t>(seconds);
    return conf_ok;
}

bool beacon_taken(int32_t seconds) { return seconds == 0 || (seconds >= 10 && seconds <= 65535); }

int handle_beacon(conf_compile& c)
{
    int result = conf_ok;
    const char* token = take_argument(c, arg_set::standard, "seconds", result);
    if (token == nullptr)
        return result;
    int32_t seconds = 0;
    if (!whole_number(c, token, number_form::prefixed, "seconds", "[0, 10..65535]", seconds))
        return conf_bad_argument;
    if (!beacon_taken(seconds)) {
        return out_of_range(c, "seconds", "[0, 10..65535]", seconds, token, beacon_taken);
    }
    note_octal(c, token, seconds);
    c.st.config.beacon_interval = static_cast<uint16_t>(seconds);
    return conf_ok;
}

int handle_digipath(conf_compile& c)
{
    int result = conf_ok;
    const char* text = take_argument(c, arg_set::text, "Digi Path", result);
    if (text == nullptr)
        return result;
    station_config& cfg = c.st.config;
    std::memset(cfg.digi_path, 0, sizeof cfg.digi_path);
    int stored = 0;
    const char* p = text;
    while (stored < digi_path_entries) {
        p += std::strspn(p, ", ");
        if (*p == '\0')
            break;
        const size_t n = std::strcspn(p, ", ");
        if (n > static_cast<size_t>(digi_path_entry_size)) {
            c.diagnostic.value = stored + 1;
            return fail(c, conf_fault::digi_path_too_long, "Digi Path", std::string(p, n).c_str(), conf_bad_argument);
        }
        // The path goes into the header of every beacon the device sends.
        for (size_t i = 0; i < n; i++) {
            if (is_control_character(p[i])) {
                c.diagnostic.value = stored + 1;
                return fail(c, conf_fault::digi_path_control, "Digi Path", std::string(p, n).c_str(),
                            conf_bad_argument);
            }
        }
        // Exactly eight characters fill the entry with no terminator.
        for (size_t i = 0; i < n; i++)
            cfg.digi_path[stored][i] = upper(p[i]);
        stored++;
        p += n;
    }
    c.st.digi_path_count = stored;
    const char* rest = p + std::strspn(p, ", ");
    if (stored == digi_path_entries && *rest != '\0') {
        conf_warning w;
        w.kind = conf_warning_kind::digi_path_cut;
        w.token = std::string(rest, std::strcspn(rest, ", "));
        warn(c, std::move(w));
    }
    return conf_ok;
}

int handle_bcomment(conf_compile& c)
{
    int result = conf_ok;
    const char* text = take_argument(c, arg_set::text, "Beacon Comment", result);
    if (text == nullptr)
        return result;
    // The comment goes out on the air in every beacon.
    for (const char* p = text; *p != '\0'; p++) {
        if (is_control_character(*p)) {
            return fail(c, conf_fault::comment_control, conf_bad_argument);
        }
    }
    char* field = c.st.config.beacon_comment;
    std::memset(field, 0, beacon_comment_size);
    // Longer comments are cut to fit, with the NUL in the last byte.
    copy_bounded(field, beacon_comment_size, text);
    const size_t length = std::strlen(text);
    if (length >= beacon_comment_size) {
        conf_warning w;
        w.kind = conf_warning_kind::comment_cut;
        w.text = field;
        warn(c, std::move(w));
    }
    // The comment characters end the text: ";-)" or a web address would
    // go out on the air cut short.
    const size_t end = word_position(c.line.words, text) + length;
    if (c.line.comment_start == end && end < c.line.as_read_length) {
        conf_warning w;
        w.kind = conf_warning_kind::comment_ended;
        w.text = field;
        w.character = c.line.as_read[end];
        warn(c, std::move(w));
    }
    return conf_ok;
}

int handle_icon(conf_compile& c)
{
    int result = conf_ok;
    const char* icon = take_argument(c, arg_set::icon, "Beacon Icon", result);
    if (icon == nullptr)
        return result;
    const unsigned char table = static_cast<unsigned char>(icon[0]);
    const bool table_ok = table == '/' || table == '\\' || (table >= '0' && table <= '9') ||
                          (table >= 'a' && table <= 'j') || (table >= 'A' && table <= 'Z');
    if (!table_ok) {
        return fail(c, conf_fault::icon_table, conf_after_comment);
    }
    const unsigned char code = static_cast<unsigned char>(icon[1]);
    if (code < '!' || code > '~') {
        return fail(c, conf_fault::icon_code, conf_after_comment);
    }
    c.st.config.beacon_icon = static_cast<uint16_t>(table << 8 | code);
    return conf_ok;
}

using conf_handler = int (*)(conf_compile& c);

struct conf_keyword {
    const char* word;
    conf_handler handler;
    bool free_text = false;  // takes the rest of the line as its text
};

// A keyword may be shortened to any prefix that no other row shares ("d"
// begins dropmangld, dstar and dupewin, so it selects none).
const conf_keyword conf_keywords[] = {
    {"call", handle_call},
    {"ssid", handle_ssid},
    {"position", handle_position},
    {"base", handle_position},
    {"lat", [](conf_compile& c) { return take_angle(c, arg_set::angle, "Station Latitude", latitude_bounds, c.st.config.base_lat);
     }},
    {"lon",
     [](conf_compile& c) {
         return take_angle(c, arg_set::angle, "Station Longitude", longitude_bounds, c.st.config.base_lon);
     }},
    {"altitude", handle_altitude},
    {"log", [](conf_compile& c) { return handle_flag(c, c.st.config.log_port); }},
    {"dropmangld", [](conf_compile& c) { return handle_flag(c, c.st.config.drop_mangled); }},
    {"haltonerr", [](conf_compile& c) { return handle_flag(c, c.st.config.halt_on_error); }},
    {"fixvalid", [](conf_compile& c) { return handle_flag(c, c.st.config.fix_valid); }},
    {"host", [](conf_compile& c) { return handle_baud(c, c.st.config.host_baud); }},
    {"tnc", [](conf_compile& c) { return handle_baud(c, c.st.config.tnc_baud); }},
    {"dstar", [](conf_compile& c) { return handle_baud(c, c.st.config.dstar_baud); }},
    {"nsr", [](conf_compile& c) { return handle_flag(c, c.st.config.nsr_enabled); }},
    {"dupewin", handle_dupewin},
    {"ratelimcall", handle_ratelimcall},
    {"digipath", handle_digipath, true},
    {"beacon", handle_beacon},
    {"icon", handle_icon},
    {"bcomment", handle_bcomment, true},
};

// Whether `word` is one of `words` (any case).
bool one_of(const char* word, std::initializer_list<const char*> words)
{
    const size_t n = std::strlen(word);
    for (const char* w : words)
        if (std::strlen(w) == n && equal_ignore_case(word, w, n))
            return true;
    return false;
}

// The line as `keyword` takes it when `unit`, a word of a unit, follows its
// number `value` ("altitude 1250 ft" is "altitude 1250f"); empty when
// `unit` is no unit the keyword knows.
std::string accepted_form(const char* keyword, const std::string& value, const char* unit)
{
    const std::string k = keyword;
    if (k == "altitude") {
        if (one_of(unit, {"f", "ft", "feet", "foot"}))
            return k + " " + value + "f";
        if (one_of(unit, {"m", "meter", "meters", "metre", "metres"}))
            return k + " " + value;
    } else if (k == "host" || k == "tnc" || k == "dstar") {
        if (one_of(unit, {"baud", "bd", "bps"}))
            return k + " " + value;
    } else if (k == "beacon" || k == "dupewin" || k == "ratelimcall") {
        if (one_of(unit, {"s", "sec", "secs", "second", "seconds"}))
            return k + " " + value;
    }
    return "";
}

// Compiles one line already loaded into c.line: 0, or the fault's result
// with its diagnostic noted.
int compile_line(conf_compile& c)
{
    const char* token = next_word(c.line.words, separators(arg_set::plain));
    if (token == nullptr || is_comment_character(token[0]))
        return conf_ok;
    const prefix_match<conf_keyword> match = match_prefix(token, conf_keywords);
    if (match.outcome == match_outcome::ambiguous) {
        return fail(c, conf_fault::ambiguous_keyword, "", token, conf_bad_keyword);
    }
    if (match.outcome == match_outcome::none) {
        return fail(c, conf_fault::unknown_keyword, "", token, conf_bad_keyword);
    }
    if (c.items_processed < INT32_MAX)
        c.items_processed++;
    const int result = match.row->handler(c);
    if (result != conf_ok || match.row->free_text)
        return result;
    // A value the keyword does not take would otherwise be dropped without
    // a word ("ssid 5 7", "host 19200 baud"); a comment may follow.
    const char* extra = next_word(c.line.words, separators(arg_set::standard));
    if (extra != nullptr && !after_comment(c.line, extra)) {
        const std::string accepted = accepted_form(match.row->word, c.last_argument, extra);
        if (!accepted.empty()) {
            c.diagnostic.accepted = accepted;
            return fail(c, conf_fault::unit_word, "", extra, conf_bad_argument);
        }
        return fail(c, conf_fault::unexpected_argument, "", extra, conf_bad_argument);
    }
    return conf_ok;
}

}  // namespace

conf_result conf_process(station_state& st, const char* rfp)
{
    assert(rfp != nullptr && *rfp != '\0');
    conf_result result;
    // A compile that fails, its file unread included, is never taken for
    // the operator's configuration by download.
    const opened_file in = open_operator_file(rfp);
    if (in.file == nullptr) {
        st.last_file_unread = true;
        result.diagnostic.fault = conf_fault::cannot_open;
        result.diagnostic.open = in.failure;
        result.code = conf_cannot_open;
        return result;
    }
    st.last_file_unread = false;
    reset_station_config(st);
    conf_compile c{result.diagnostic, result.warnings, st, {}, 0, {}};
    result.code = compile_source_lines(in.file.get(), c.line, result.diagnostic.source,
                                       [&c](source_line&) { return compile_line(c); });
    if (result.diagnostic.source.fault != source_fault::none)
        result.diagnostic.fault = conf_fault::unreadable;
    // From here on the record is no longer what an earlier compile left.
    st.config_processed = result.code == conf_ok;
    st.last_compile_failed = result.code != conf_ok;
    result.items_processed = c.items_processed;
    return result;
}
