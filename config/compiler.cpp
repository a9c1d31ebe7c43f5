// The configuration file compiler: one keyword and its arguments per line,
// applied to the live record in place, stopping at the first faulty line.
#include <cstdint>
#include <cstring>

#include "angles/angles.h"
#include "config/config.h"
#include "serial/baud.h"

namespace {

enum conf_code : int {
    conf_dstar = 2,
    conf_tnc = 3,
    conf_host = 4,
    conf_call = 9,
    conf_ssid = 10,
    conf_position = 11,
    conf_lat = 12,
    conf_lon = 13,
    conf_haltonerr = 16,
    conf_dropmangld = 17,
    conf_fixvalid = 18,
    conf_nsr = 20,
    conf_log = 32,
    conf_dupewin = 34,
    conf_ratelimcall = 35,
    conf_digipath = 36,
    conf_beacon = 37,
    conf_bcomment = 38,
    conf_icon = 39,
    conf_altitude = 41,
};

struct conf_keyword {
    const char* keyword;
    int code;
};

// Tried in this order; a keyword may be shortened to any prefix that no
// other row shares.
const conf_keyword conf_keyword_table[] = {
    {"call", conf_call},           {"ssid", conf_ssid},
    {"position", conf_position},   {"base", conf_position},
    {"lat", conf_lat},             {"lon", conf_lon},
    {"altitude", conf_altitude},   {"log", conf_log},
    {"dropmangld", conf_dropmangld}, {"haltonerr", conf_haltonerr},
    {"fixvalid", conf_fixvalid},   {"host", conf_host},
    {"tnc", conf_tnc},             {"dstar", conf_dstar},
    {"nsr", conf_nsr},             {"dupewin", conf_dupewin},
    {"ratelimcall", conf_ratelimcall}, {"digipath", conf_digipath},
    {"beacon", conf_beacon},       {"icon", conf_icon},
    {"bcomment", conf_bcomment},
};

// Results of a compile.
constexpr int conf_ok = 0;
constexpr int conf_no_name = -1;
constexpr int conf_cannot_open = -2;
constexpr int conf_bad_keyword = -7;
constexpr int conf_after_comment = -8;  // also every icon fault
constexpr int conf_bad_argument = -11;

constexpr const char* comment_chars = "#/;";

// Where each kind of argument ends. Latitudes are read with the plain set
// because '/' and the like are not comment characters there: a value glued
// to one is handed to the angle parser whole, which refuses it. The icon may
// itself be made of comment characters.
enum class arg_set { plain, standard, text, icon };

const char* separators(arg_set set)
{
    switch (set) {
    case arg_set::plain:
        return " \t,";
    case arg_set::standard:
        return "#/; \t,";
    case arg_set::text:
        return "#/;\t";
    case arg_set::icon:
        break;
    }
    return " \t";
}

constexpr size_t line_capacity = 256;  // one read takes at most 255 characters

// One line of the file and the compile's position in it.
struct conf_line {
    char text[line_capacity] = {};       // tokens get NULs written in
    char line_copy[line_capacity] = {};  // the line as read, for messages
    size_t length = 0;
    size_t next = 0;                     // where the next token search starts
    bool has_comment = false;
    size_t comment_start = 0;
};

struct conf_compile {
    FILE* out;
    station_state& st;
    conf_line line;
    int32_t line_number = 0;
    int32_t items_processed = 0;
};

int32_t count_up(int32_t n) { return n < INT32_MAX ? n + 1 : n; }

// Reads at most capacity - 1 characters of the next line, its newline
// included. A CR LF line end reads as LF whatever the platform, so a file
// written on Windows numbers and splits its lines as it would there.
bool read_conf_line(FILE* in, char* buf, size_t capacity)
{
    size_t n = 0;
    while (n + 1 < capacity) {
        int c = std::getc(in);
        if (c == EOF)
            break;
        if (c == '\r') {
            const int following = std::getc(in);
            if (following == '\n')
                c = '\n';
            else if (following != EOF)
                std::ungetc(following, in);
        }
        buf[n++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    buf[n] = '\0';
    return n > 0;
}

// The next token of the line: separators at the search position are
// skipped, the token runs to the next separator (consumed) or the line end.
// `start` receives where the token begins.
char* next_token(conf_line& l, const char* seps, size_t& start)
{
    size_t pos = l.next;
    while (pos < l.length && std::strchr(seps, l.text[pos]) != nullptr)
        pos++;
    if (pos >= l.length) {
        l.next = l.length;
        return nullptr;
    }
    start = pos;
    while (pos < l.length && std::strchr(seps, l.text[pos]) == nullptr)
        pos++;
    if (pos < l.length) {
        l.text[pos] = '\0';
        l.next = pos + 1;
    } else {
        l.next = l.length;
    }
    return l.text + start;
}

void print_missing(conf_compile& c, const char* what)
{
    std::fprintf(c.out, "\a\aError: line %d: missing %s argument: %s\n", static_cast<int>(c.line_number), what,
                 c.line.line_copy);
}

// The keyword's next argument, or nullptr after printing its missing
// message with `result` set. Standard and text arguments that begin after
// a comment character count as missing, with their own result.
char* take_argument(conf_compile& c, arg_set set, const char* what, int& result)
{
    size_t start = 0;
    char* token = next_token(c.line, separators(set), start);
    const bool commented = (set == arg_set::standard || set == arg_set::text) && token != nullptr &&
                           c.line.has_comment && start > c.line.comment_start;
    if (token != nullptr && !commented)
        return token;
    print_missing(c, what);
    result = (commented || set == arg_set::icon) ? conf_after_comment : conf_bad_argument;
    return nullptr;
}

bool is_digit_of(char ch, int base)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0' < base;
    if (base == 16)
        return (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
    return false;
}

int digit_value(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    return (ch | 0x20) - 'a' + 10;
}

struct prefixed_number {
    int32_t value;
    const char* end;  // the first character after the number
};

// Blanks, an optional sign, then "0x" for hexadecimal, a leading 0 for octal,
// else decimal. Values beyond the 32-bit range are held at INT32_MIN or
// INT32_MAX, so every range check refuses them instead of seeing a wrapped
// value that might pass.
prefixed_number read_prefixed(const char* p)
{
    while (*p == ' ' || *p == '\t')
        p++;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        p++;
    }
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && is_digit_of(p[2], 16)) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;
    }
    const int64_t limit = negative ? -static_cast<int64_t>(INT32_MIN) : INT32_MAX;
    int64_t value = 0;
    for (; is_digit_of(*p, base); p++) {
        value = value * base + digit_value(*p);
        if (value > limit)
            value = limit;
    }
    return {static_cast<int32_t>(negative ? -value : value), p};
}

bool yes(const char* token) { return std::strchr("yY1tTeE", token[0]) != nullptr && token[0] != '\0'; }

char upper(char ch) { return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch; }

int handle_call(conf_compile& c)
{
    int result = conf_ok;
    const char* call = take_argument(c, arg_set::standard, "Call Sign", result);
    if (call == nullptr)
        return result;
    const size_t n = std::strlen(call);
    if (n > 6) {
        std::fprintf(c.out, "\a\aError: line %d: invalid Call Sign argument: too long: %s\n",
                     static_cast<int>(c.line_number), c.line.line_copy);
        return conf_bad_argument;
    }
    char* field = c.st.config.call_sign;
    std::memset(field, 0, sizeof c.st.config.call_sign);
    for (size_t i = 0; i < n; i++)
        field[i] = upper(call[i]);
    return conf_ok;
}

int handle_ssid(conf_compile& c)
{
    int result = conf_ok;
    const char* token = take_argument(c, arg_set::standard, "SSID", result);
    if (token == nullptr)
        return result;
    const int32_t ssid = read_prefixed(token).value;
    if (ssid < 0 || ssid > 15) {
        std::fprintf(c.out, "\a\aError: line %d: invalid SSID argument range [0..15]: %d: %s\n",
                     static_cast<int>(c.line_number), static_cast<int>(ssid), c.line.line_copy);
        return conf_bad_argument;
    }
    c.st.config.ssid = static_cast<uint16_t>(ssid);
    return conf_ok;
}

// Latitude or longitude through the angle parser into `field`. The parser
// bounds the value to +-360; nothing narrower is checked here.
int take_angle(conf_compile& c, arg_set set, const char* what, float& field)
{
    int result = conf_ok;
    const char* token = take_argument(c, set, what, result);
    if (token == nullptr)
        return result;
    const double degrees = dmctodeg(c.out, token);
    if (degrees == angle_error) {
        std::fprintf(c.out, "\a\aError: line %d: invalid %s argument: %s: %s\n", static_cast<int>(c.line_number),
                     what, token, c.line.line_copy);
        return conf_bad_argument;
    }
    field = static_cast<float>(degrees);
    return conf_ok;
}

int handle_position(conf_compile& c)
{
    // The latitude is stored even when the longitude then fails.
    const int result = take_angle(c, arg_set::plain, "Station Latitude", c.st.config.base_lat);
    if (result != conf_ok)
        return result;
    return take_angle(c, arg_set::standard, "Station Longitude", c.st.config.base_lon);
}

int handle_altitude(conf_compile& c)
{
    // 1 / 3.28 as the nearest single-precision value.
    constexpr float feet_to_meters = 0.30487806f;
    int result = conf_ok;
    const char* token = take_argument(c, arg_set::standard, "Altitude", result);
    if (token == nullptr)
        return result;
    const prefixed_number n = read_prefixed(token);
    int32_t meters = n.value;
    if (*n.end == 'f' || *n.end == 'F') {
        // |n| <= 2^31 and the factor is below 1, so the truncated product
        // always fits.
        meters = static_cast<int32_t>(static_cast<double>(n.value) * static_cast<double>(feet_to_meters));
    }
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
    return conf_ok;
}

int handle_baud(conf_compile& c, uint32_t& field)
{
    int result = conf_ok;
    const char* token = take_argument(c, arg_set::standard, "Baud", result);
    if (token == nullptr)
        return result;
    const int32_t rate = leading_decimal(token);
    if (get_baud(c.out, rate) == nullptr) {
        std::fprintf(c.out, "\a\aError: line %d: invalid Baud argument: %d: %s\n", static_cast<int>(c.line_number),
                     static_cast<int>(rate), c.line.line_copy);
        return conf_bad_argument;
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
    const int32_t seconds = leading_decimal(token);
    if (seconds < 5 || seconds > 500) {
        std::fprintf(c.out, "\a\aError: line %d: invalid seconds argument range [5..500]: %d: %s\n",
                     static_cast<int>(c.line_number), static_cast<int>(seconds), c.line.line_copy);
        return conf_bad_argument;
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
    const int32_t seconds = leading_decimal(token);
    if (seconds < 0 || seconds > 65535) {
        std::fprintf(c.out, "\a\aError: line %d: invalid seconds argument range [0..%d]: %d: %s\n",
                     static_cast<int>(c.line_number), 65535, static_cast<int>(seconds), c.line.line_copy);
        return conf_bad_argument;
    }
    c.st.config.call_rate_limit = static_cast<uint16_t>(seconds);
    return conf_ok;
}

int handle_beacon(conf_compile& c)
{
    int result = conf_ok;
    const char* token = take_argument(c, arg_set::standard, "seconds", result);
    if (token == nullptr)
        return result;
    const int32_t seconds = read_prefixed(token).value;
    if (seconds != 0 && (seconds < 10 || seconds > 65535)) {
        std::fprintf(c.out, "\a\aError: line %d: invalid seconds argument range [0, %d..%d]: %d: %s\n",
                     static_cast<int>(c.line_number), 10, 65535, static_cast<int>(seconds), c.line.line_copy);
        return conf_bad_argument;
    }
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
    for (const char* p = text; stored < digi_path_entries;) {
        p += std::strspn(p, ", ");
        if (*p == '\0')
            break;
        const size_t n = std::strcspn(p, ", ");
        if (n > static_cast<size_t>(digi_path_entry_size)) {
            std::fprintf(c.out, "\a\aError: line %d: Digi Path[%d]: %.*s exceeds length %d: %s\n",
                         static_cast<int>(c.line_number), stored + 1, static_cast<int>(n), p, digi_path_entry_size,
                         c.line.line_copy);
            return conf_bad_argument;
        }
        // Exactly eight characters fill the entry with no terminator.
        for (size_t i = 0; i < n; i++)
            cfg.digi_path[stored][i] = upper(p[i]);
        stored++;
        p += n;
    }
    c.st.digi_path_count = stored;
    return conf_ok;
}

int handle_bcomment(conf_compile& c)
{
    int result = conf_ok;
    const char* text = take_argument(c, arg_set::text, "Beacon Comment", result);
    if (text == nullptr)
        return result;
    char* field = c.st.config.beacon_comment;
    std::memset(field, 0, beacon_comment_size);
    // Longer comments are cut to fit, with the NUL in the last byte.
    copy_bounded(field, beacon_comment_size, text);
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
        std::fprintf(c.out, "\a\aError: line %d: Icon Symbol ID must be one of / \\ 0..9 a..j A..Z: %s\n",
                     static_cast<int>(c.line_number), c.line.line_copy);
        return conf_after_comment;
    }
    const unsigned char code = static_cast<unsigned char>(icon[1]);
    if (code < '!' || code > '~') {
        std::fprintf(c.out, "\a\aError: line %d: Icon Code must be in range [!..~]: %s\n",
                     static_cast<int>(c.line_number), c.line.line_copy);
        return conf_after_comment;
    }
    c.st.config.beacon_icon = static_cast<uint16_t>(table << 8 | code);
    return conf_ok;
}

int run_handler(conf_compile& c, int code)
{
    station_config& cfg = c.st.config;
    switch (code) {
    case conf_call:
        return handle_call(c);
    case conf_ssid:
        return handle_ssid(c);
    case conf_position:
        return handle_position(c);
    case conf_lat:
        return take_angle(c, arg_set::plain, "Station Latitude", cfg.base_lat);
    case conf_lon:
        return take_angle(c, arg_set::plain, "Station Longitude", cfg.base_lon);
    case conf_altitude:
        return handle_altitude(c);
    case conf_log:
        return handle_flag(c, cfg.log_port);
    case conf_dropmangld:
        return handle_flag(c, cfg.drop_mangled);
    case conf_haltonerr:
        return handle_flag(c, cfg.halt_on_error);
    case conf_fixvalid:
        return handle_flag(c, cfg.fix_valid);
    case conf_nsr:
        return handle_flag(c, cfg.nsr_enabled);
    case conf_host:
        return handle_baud(c, cfg.host_baud);
    case conf_tnc:
        return handle_baud(c, cfg.tnc_baud);
    case conf_dstar:
        return handle_baud(c, cfg.dstar_baud);
    case conf_dupewin:
        return handle_dupewin(c);
    case conf_ratelimcall:
        return handle_ratelimcall(c);
    case conf_digipath:
        return handle_digipath(c);
    case conf_beacon:
        return handle_beacon(c);
    case conf_icon:
        return handle_icon(c);
    case conf_bcomment:
        return handle_bcomment(c);
    default:
        return conf_bad_keyword;  // every row's code has a case above
    }
}

// The row the keyword selects, or nullptr after printing why there is none.
const conf_keyword* match_keyword(conf_compile& c, const char* token)
{
    const size_t n = std::strlen(token);
    const conf_keyword* found = nullptr;
    for (const conf_keyword& row : conf_keyword_table) {
        if (n > std::strlen(row.keyword) || !equal_ignore_case(token, row.keyword, n))
            continue;
        if (found != nullptr) {
            std::fprintf(c.out, "\a\aError: line %d: Ambiguous command: %s: %s\n", static_cast<int>(c.line_number),
                         token, c.line.line_copy);
            return nullptr;
        }
        found = &row;
    }
    if (found == nullptr)
        std::fprintf(c.out, "\a\aError: line %d: command %s invalid: %s\n", static_cast<int>(c.line_number), token,
                     c.line.line_copy);
    return found;
}

// Compiles every line of `in`; 0 at the end of the file, else the first
// fault's result.
int compile_lines(conf_compile& c, FILE* in)
{
    conf_line& l = c.line;
    while (read_conf_line(in, l.text, sizeof l.text)) {
        l.length = std::strlen(l.text);
        if (l.length > 0 && l.text[l.length - 1] == '\n')
            l.text[--l.length] = '\0';
        l.next = 0;
        copy_bounded(l.line_copy, sizeof l.line_copy, l.text);
        c.line_number = count_up(c.line_number);
        const size_t comment = std::strcspn(l.text, comment_chars);
        l.has_comment = comment < l.length;
        l.comment_start = comment;

        size_t start = 0;
        const char* token = next_token(l, separators(arg_set::plain), start);
        if (token == nullptr || std::strchr(comment_chars, token[0]) != nullptr)
            continue;
        const conf_keyword* row = match_keyword(c, token);
        if (row == nullptr)
            return conf_bad_keyword;
        c.items_processed = count_up(c.items_processed);
        const int result = run_handler(c, row->code);
        if (result != conf_ok)
            return result;
    }
    return conf_ok;
}

}  // namespace

int conf_process(FILE* out, station_state& st, const char* rfp)
{
    if (rfp == nullptr || *rfp == '\0') {
        std::fprintf(out, "conf_process: Error: param rfp is invalid\n");
        return conf_no_name;
    }
    FILE* in = std::fopen(rfp, "r");
    if (in == nullptr) {
        std::fprintf(out, "\a\aError: cannot open %s\n", rfp);
        return conf_cannot_open;
    }
    // The rule fields belong to the rules compiler and survive the reset; an
    // implicit action other than drop becomes pass.
    const uint16_t rule_count = st.config.rule_count;
    const uint16_t implicit_action = st.config.implicit_action;
    reset_station_config(st);
    st.config.rule_count = rule_count;
    st.config.implicit_action = implicit_action == implicit_drop ? implicit_drop : implicit_pass;

    conf_compile c{out, st, {}, 0, 0};
    const int result = compile_lines(c, in);
    if (result == conf_ok) {
        st.config_processed = true;
        std::fprintf(out, "Configuration items processed %d\n", static_cast<int>(c.items_processed));
    }
    std::fclose(in);
    return result;
}

void configure_command(FILE* out, command_line& args, station_state& st)
{
    const char* file_name = next_word(args, file_name_separators);
    if (file_name == nullptr) {
        std::fprintf(out, "\a\aError: missing argument: file_name\n");
        return;
    }
    if (conf_process(out, st, file_name) != 0)
        std::fprintf(out, "\a\aError: Configuration processing failed\n");
}
