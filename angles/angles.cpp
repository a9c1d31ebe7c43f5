#include "angles/angles.h"

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>


namespace {

constexpr double seconds_to_degrees = 0.0002777777777777778;  // 1/3600
constexpr double minutes_to_degrees = 0.016666666666666666;   // 1/60

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A number as the notations write it: [sign]digits, and with `fraction`
// also [.digits]. Reading stops at the first other character or at `end`,
// whichever comes first; no digits give 0. `end` of the result tells the
// caller where it stopped: a component is used whole or not at all.
//
// Written by hand rather than with the C library so that nothing else slips
// in (exponents, hexadecimal, "inf", locale decimal points), and so that a
// number is read straight from the text, whatever its length, without a
// work buffer. Up to 19 significant digits are kept exactly; typical angle
// texts (a few digits each side of the point) come out correctly rounded.
// Anything beyond the float range is held at the largest float, so it is
// refused by the range checks like any other value that is too big.
struct number_read {
    float value = 0.0f;
    bool minus = false;         // a '-' sign was written
    bool digits = false;        // at least one digit was read
    const char* end = nullptr;  // the first character not taken
};

number_read read_number(const char* p, const char* end, bool fraction)
{
    number_read r;
    if (p < end && (*p == '+' || *p == '-')) {
        r.minus = *p == '-';
        p++;
    }
    uint64_t mantissa = 0;
    int significant = 0;
    int64_t scale = 0;  // value = mantissa x 10^scale
    for (; p < end && is_digit(*p); p++) {
        r.digits = true;
        if (significant < 19) {
            mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
            if (mantissa != 0)
                significant++;
        } else {
            scale++;
        }
    }
    if (fraction && p < end && *p == '.') {
        for (p++; p < end && is_digit(*p); p++) {
            r.digits = true;
            if (significant < 19) {
                mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
                if (mantissa != 0)
                    significant++;
                scale--;
            }
        }
    }

    static const double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr uint64_t exact_limit = uint64_t{1} << 53;
    double v = static_cast<double>(mantissa);
    if (mantissa == 0) {
        v = 0.0;
    } else if (mantissa <= exact_limit && scale >= -22 && scale <= 22) {
        // Both operands exact: one correctly rounded operation.
        v = scale < 0 ? v / powers[-scale] : v * powers[scale];
    } else if (scale > 0) {
        for (int64_t i = 0; i < scale && v <= FLT_MAX; i++)
            v *= 10.0;
    } else {
        for (int64_t i = 0; i < -scale && v != 0.0; i++)
            v /= 10.0;
    }
    if (v > FLT_MAX)
        v = FLT_MAX;
    r.value = static_cast<float>(r.minus ? -v : v);
    r.end = p;
    return r;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// One component of an angle, [begin, end): empty (it counts as 0) or a
// number that takes every character of it. Otherwise returns false with a
// bad_component diagnostic: "4 5", "30.5" where no fraction is allowed,
// "1.2.3", "3*0", or a lone sign are refused rather than read up to their
// first odd character.
bool read_component(angle_diagnostic& d, const char* begin, const char* end, bool fraction,
                    angle_notation notation, const char* what, number_read& r)
{
    r = read_number(begin, end, fraction);
    if (begin == end || (r.end == end && r.digits))
        return true;
    d.fault = angle_fault::bad_component;
    d.notation = notation;
    d.what = what;
    d.text.assign(begin, end);
    return false;
}

bool fail(angle_diagnostic& d, angle_fault fault)
{
    d.fault = fault;
    return false;
}

struct classification {
    int minus = 0;
    int colons = 0;
    int periods = 0;
    int letters = 0;
};

classification classify(const char* inp)
{
    classification c;
    for (const char* p = inp; *p != '\0'; p++) {
        if (*p == '-')
            c.minus++;
        else if (*p == ':')
            c.colons++;
        else if (*p == '.')
            c.periods++;
        else if (is_letter(*p))
            c.letters++;
    }
    return c;
}

// First character of `inp` that is one of `set`, or '\0'.
char first_of(const char* inp, const char* set)
{
    const char* p = std::strpbrk(inp, set);
    return p != nullptr ? *p : '\0';
}

// The three components as read, before they are combined.
struct components {
    float degrees = 0.0f;
    float minutes = 0.0f;
    float seconds = 0.0f;
    bool negative = false;  // degrees written with '-', or a south/west letter
    bool digits = false;    // some component has a digit
    bool fraction_and_minutes = false;  // see angle_read
};

bool read_colon(angle_diagnostic& d, const char* inp, const classification& c, components& v)
{
    if (c.colons != 2)
        return fail(d, angle_fault::colon_count);
    if (c.periods > 1)
        return fail(d, angle_fault::colon_periods);
    if (c.letters > 0)
        return fail(d, angle_fault::colon_letters);
    // Blanks around the text are allowed, none inside it.
    const char* begin = inp;
    const char* end = inp + std::strlen(inp);
    while (begin < end && is_blank(*begin))
        begin++;
    while (end > begin && is_blank(end[-1]))
        end--;
    const char* first = std::strchr(begin, ':');
    const char* second = std::strchr(first + 1, ':');
    const angle_notation colon = angle_notation::colon;
    number_read degrees, minutes, seconds;
    if (!read_component(d, begin, first, false, colon, "degrees", degrees) ||
        !read_component(d, first + 1, second, false, colon, "minutes", minutes) ||
        !read_component(d, second + 1, end, true, colon, "seconds", seconds))
        return false;
    v.degrees = degrees.value;
    v.negative = degrees.minus;
    v.minutes = minutes.value;
    v.seconds = seconds.value;
    v.digits = degrees.digits || minutes.digits || seconds.digits;
    return true;
}

bool read_dotted(angle_diagnostic& d, const char* inp, const classification& c, components& v)
{
    if (c.periods == 0)
        return fail(d, angle_fault::unrecognized);
    if (c.periods != 2)
        return fail(d, angle_fault::dotted_periods);
    const char* begin = inp;
    const char* end = inp + std::strlen(inp);
    while (begin < end && is_blank(*begin))
        begin++;
    while (end > begin && is_blank(end[-1]))
        end--;
    const char* first = std::strchr(begin, '.');
    // The second period is the minutes' own decimal point.
    number_read degrees, minutes;
    if (!read_component(d, begin, first, false, angle_notation::dotted, "degrees", degrees) ||
        !read_component(d, first + 1, end, true, angle_notation::dotted, "minutes", minutes))
        return false;
    v.degrees = degrees.value;
    v.negative = degrees.minus;
    v.minutes = minutes.value;
    v.digits = degrees.digits || minutes.digits;
    return true;
}

bool read_dmc(angle_diagnostic& d, const char* inp, const classification& c, components& v)
{
    if (std::strpbrk(inp, "DdMmCc") == nullptr)
        return fail(d, angle_fault::dmc_no_identifier);
    const char north_east = first_of(inp, "NnEe");
    const char south_west = first_of(inp, "SsWw");
    if (c.minus > 0) {
        const char direction = north_east != '\0' ? north_east : south_west;
        if (direction != '\0') {
            d.direction = direction;
            return fail(d, angle_fault::dmc_minus_and_direction);
        }
    } else if (north_east != '\0' && south_west != '\0') {
        d.direction = north_east;
        d.other_direction = south_west;
        return fail(d, angle_fault::dmc_two_directions);
    }

    bool have_degrees = false;
    bool have_minutes = false;
    bool have_seconds = false;
    bool degrees_minus = false;
    const char* pending = inp;  // start of the characters no identifier has taken yet
    const char* p = inp;
    // The number before an identifier, blanks around it dropped.
    const auto component = [&](const char* letter, const char* what, number_read& r) {
        const char* begin = pending;
        const char* end = letter;
        while (begin < end && is_blank(*begin))
            begin++;
        while (end > begin && is_blank(end[-1]))
            end--;
        if (!read_component(d, begin, end, true, angle_notation::dmc, what, r))
            return false;
        v.digits = v.digits || r.digits;
        return true;
    };
    for (; *p != '\0'; p++) {
        const char ch = *p;
        if (is_digit(ch) || ch == '.' || ch == '+' || ch == '-' || ch == ' ' || ch == '\t')
            continue;
        if (ch == 'D' || ch == 'd') {
            if (have_degrees) {
                d.what = "degrees";
                d.value = static_cast<double>(v.degrees);
                return fail(d, angle_fault::dmc_repeated);
            }
            number_read degrees;
            if (!component(p, "degrees", degrees))
                return false;
            v.degrees = degrees.value;
            degrees_minus = degrees.minus;
            have_degrees = true;
        } else if (ch == 'M' || ch == 'm') {
            if (have_minutes) {
                d.what = "minutes";
                d.value = static_cast<double>(v.minutes);
                return fail(d, angle_fault::dmc_repeated);
            }
            number_read minutes;
            if (!component(p, "minutes", minutes))
                return false;
            v.minutes = minutes.value;
            have_minutes = true;
        } else if (ch == 'C' || ch == 'c') {
            if (have_seconds) {
                d.what = "seconds";
                d.value = static_cast<double>(v.seconds);
                return fail(d, angle_fault::dmc_repeated);
            }
            number_read seconds;
            if (!component(p, "seconds", seconds))
                return false;
            v.seconds = seconds.value;
            have_seconds = true;
        } else if (std::strchr("NnEeSsWw", ch) == nullptr) {
            d.text.assign(p, 1);
            return fail(d, angle_fault::dmc_invalid_char);
        } else {
            // A direction letter names no component, so a number right
            // before it would belong to none ("12d34W", "1e5d", "3m.74w"):
            // refused rather than dropped.
            const char* begin = pending;
            const char* end = p;
            while (begin < end && is_blank(*begin))
                begin++;
            while (end > begin && is_blank(end[-1]))
                end--;
            if (begin != end) {
                d.text.assign(begin, end);
                d.direction = ch;
                return fail(d, angle_fault::dmc_unnamed_number);
            }
        }
        pending = p + 1;
    }
    // A number after the last identifier ("12d34") belongs to none.
    if (pending != p)
        return fail(d, angle_fault::dmc_trailing_number);
    v.negative = degrees_minus || south_west != '\0';
    v.fraction_and_minutes = have_minutes && v.degrees != std::trunc(v.degrees);
    return true;
}

}  // namespace

namespace {

// The degrees of `inp`, or angle_error after filling `d`.
double to_degrees(const char* inp, angle_diagnostic& d, bool& fraction_and_minutes)
{
    if (*inp == '\0') {
        d.fault = angle_fault::empty;
        return angle_error;
    }
    const classification c = classify(inp);
    if (c.minus > 1) {
        d.fault = angle_fault::too_many_minus;
        d.count = c.minus;
        return angle_error;
    }
    components v;
    bool ok;
    if (c.colons > 0)
        ok = read_colon(d, inp, c, v);
    else if (c.letters == 0)
        ok = read_dotted(d, inp, c, v);
    else
        ok = read_dmc(d, inp, c, v);
    if (!ok)
        return angle_error;
    if (!v.digits) {
        d.fault = angle_fault::no_digits;
        d.text = inp;
        return angle_error;
    }

    if (!(v.seconds > -60.0f && v.seconds < 60.0f)) {
        d.fault = angle_fault::seconds_range;
        d.value = static_cast<double>(v.seconds);
        return angle_error;
    }
    if (!(v.minutes > -60.0f && v.minutes < 60.0f)) {
        d.fault = angle_fault::minutes_range;
        d.value = static_cast<double>(v.minutes);
        return angle_error;
    }
    // Minutes and seconds keep their own signs: a minus written on one of them
    // subtracts only that component.
    const double fraction = static_cast<double>(v.seconds) * seconds_to_degrees +
                            static_cast<double>(v.minutes) * minutes_to_degrees;
    const double degrees = static_cast<double>(v.degrees);
    const double result = v.negative ? -(std::fabs(degrees) + fraction) : degrees + fraction;
    // 360, not the 180 the message names: sector angles of the rules go to
    // 360. Each caller checks its own range after this one, and says it.
    if (!angle_within(result, -360.0, 360.0)) {
        d.fault = angle_fault::degrees_range;
        d.value = result;
        return angle_error;
    }
    fraction_and_minutes = v.fraction_and_minutes;
    return result;
}

}  // namespace

angle_read dmctodeg(const char* inp)
{
    assert(inp != nullptr);
    angle_read read;
    read.degrees = to_degrees(inp, read.diagnostic, read.fraction_and_minutes);
    return read;
}

bool angle_within(double degrees, double low, double high)
{
    // Far beyond any bound: judged before the conversion, which could not
    // hold it.
    if (!(std::fabs(degrees) <= 1e9))
        return false;
    const double stored = static_cast<double>(static_cast<float>(degrees));
    return stored >= low && stored <= high;
}

namespace {

bool is_unit_letter(char c) { return std::strchr("DdMmCc", c) != nullptr && c != '\0'; }

bool is_direction_letter(char c) { return std::strchr("NnSsEeWw", c) != nullptr && c != '\0'; }

// The text with the marks of a pasted angle written as the DMC letters: the
// degree sign (and the ordinal sign often taken for it) as d, a prime or
// apostrophe as m, a double prime, a quote or two apostrophes as c.
std::string with_unit_letters(const std::string& written)
{
    static const struct {
        const char* mark;
        char letter;
    } marks[] = {
        {"\xC2\xB0", 'd'}, {"\xC2\xBA", 'd'}, {"\xE2\x80\xB3", 'c'}, {"\xE2\x80\xB2", 'm'},
        {"''", 'c'},       {"\"", 'c'},       {"'", 'm'},
    };
    std::string out;
    for (size_t i = 0; i < written.size();) {
        bool replaced = false;
        for (const auto& m : marks) {
            const size_t n = std::strlen(m.mark);
            if (written.compare(i, n, m.mark) == 0) {
                out += m.letter;
                i += n;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            out += written[i++];
    }
    return out;
}

// The text without the blanks that stand next to a letter ("N 47d 36.4m"
// is "N47d36.4m"); blanks between two numbers stay, so that "4 5d" does not
// become 45 degrees.
std::string without_blanks_at_letters(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (!is_blank(text[i])) {
            out += text[i];
            continue;
        }
        size_t next = i;
        while (next < text.size() && is_blank(text[next]))
            next++;
        const char before = out.empty() ? '\0' : out.back();
        const char after = next < text.size() ? text[next] : '\0';
        if (out.empty() || after == '\0' || is_letter(before) || is_letter(after)) {
            i = next - 1;
            continue;
        }
        out += text[i];
    }
    return out;
}

// The unit after the last one written, given to a number that follows the
// last identifier (at the end, or before a direction letter): "47d36.4" is
// "47d36.4m". Empty when there is none to give.
std::string with_missing_unit(const std::string& text)
{
    char last_unit = '\0';
    for (size_t i = 0; i < text.size(); i++) {
        if (is_unit_letter(text[i])) {
            last_unit = text[i];
            continue;
        }
        if (!is_digit(text[i]) && text[i] != '.')
            continue;
        size_t end = i;
        while (end < text.size() && (is_digit(text[end]) || text[end] == '.'))
            end++;
        const bool unnamed = end == text.size() || is_direction_letter(text[end]);
        if (unnamed && last_unit != '\0') {
            const char lower = static_cast<char>(last_unit | 0x20);
            if (lower == 'c')
                return "";
            return text.substr(0, end) + (lower == 'd' ? 'm' : 'c') + text.substr(end);
        }
        i = end - 1;
    }
    return "";
}

bool is_angle(const std::string& text) { return dmctodeg(text.c_str()).diagnostic.fault == angle_fault::none; }

}  // namespace

std::string angle_hint(const std::string& written, bool several_values)
{
    if (several_values && written.find(' ') != std::string::npos) {
        // Every word an angle by itself: values that want commas between.
        bool all_angles = true;
        size_t at = 0;
        while (at < written.size()) {
            const size_t end = std::min(written.find(' ', at), written.size());
            const std::string word = written.substr(at, end - at);
            if (!word.empty() && !is_angle(word))
                all_angles = false;
            at = end + 1;
        }
        if (all_angles)
            return "separate the values with commas";
    }
    if (written.empty())
        return "";
    const char* digits = written.c_str() + ((written[0] == '-' || written[0] == '+') ? 1 : 0);
    const bool bare_number = std::strspn(digits, "0123456789.") == std::strlen(digits) &&
                             std::strpbrk(digits, "0123456789") != nullptr &&
                             std::count(written.begin(), written.end(), '.') == 1;
    if (bare_number)
        return "write " + written + "d for degrees";
    std::string form = without_blanks_at_letters(with_unit_letters(written));
    if (!is_angle(form))
        form = with_missing_unit(form);
    if (form.empty() || form == written || !is_angle(form))
        return "";
    return "write " + form;
}

const char* const angles_help =
    "Colon, Dotted and DMC formats for Angles, Latitudes and Longitudes\n\n"
    "Colon format\n\n"
    "The Colon format is a fixed-position, colon-separated notation with an\n"
    "optional negative sign and optional fractional Seconds.  Two (2) colons are\n"
    "always required for this format!  No imbedded white space is allowed!\n\n"
    "\t [s]DD:MM:SS[.F*]\t\tfor Latitudes\n\t[s]DDD:MM:SS[.F*]\t\tfor Longitudes\n\n"
    "Where:\n\ts\t\tis an optional negative sign (-) representing South\n"
    "\t\t\tLatitudes or West Longitudes\n"
    "\tDD\t\tis 2 decimal digits representing Latitude in Degrees\n"
    "\tDDD\t\tis 3 decimal digits representing Longitude Degrees\n"
    "\tMM\t\tis 2 decimal digits representing Latitude or Longitude\n\t\t\tMinutes\n"
    "\tSS\t\tis 2 decimal digits representing Latitude or Longitude\n\t\t\twhole Seconds\n"
    "\t.F*\t\tis optional decimal point and 0 or more decimal digits\n"
    "\t\t\trepresenting Fractional seconds.\n\n"
    "Examples:\n\n\t45:22:33\t-103:00:00\t-38:33:29.222\t45:18:\n\n\n"
    "Dotted format\n\n"
    "The Dotted format is a fixed-position, period-separated notation with an\n"
    "optional negative sign and optional fractional Seconds.  Two (2) periods are\n"
    "always required for this format!  No imbedded white space is allowed!\n\n"
    "\t [s]DD.MM.[F*]\t\tfor Latitudes\n\t[s]DDD.MM.[F*]\t\tfor Longitudes\n\n"
    "Where:\n\ts\t\tis an optional negative sign (-) representing South\n"
    "\t\t\tLatitudes or West Longitudes\n"
    "\tDD\t\tis 2 decimal digits representing Latitude in Degrees\n"
    "\tDDD\t\tis 3 decimal digits representing Longitude Degrees\n"
    "\tMM\t\tis 2 decimal digits representing Latitude or Longitude\n\t\t\tMinutes\n"
    "\tF*\t\tis optional decimal point and 0 or more decimal digits\n"
    "\t\t\trepresenting Fractional Latitude or Longitude Minutes.\n\n"
    "Examples:\n\n\t45.22.64\t-103.00.\t-38.33.379\n\n\n"
    "DMC format\n\n"
    "The DMC format allows a wide range of means to specify any Latitude or\n"
    "Longitude.  Extensive error checks are made to ensure that the resulting\n"
    "specification does not exceed legal ranges nor conflicting directions are\n"
    "used.\n\n"
    "DMC stands for Degrees, Minutes and seConds.  S cannot be used for the seconds\n"
    "identifier because that is reserved for the S direction.\n\n"
    "Angle identifiers MUST follow the numeric real number (integer and decimal)\n"
    "but may be preceded with white space.  White space is any combination of\n"
    "spaces and tabs.  The angle identifiers are:\n"
    "\tD, d\tDegrees\n\tM, m\tMinutes\n\tC, c\tseConds\n\n"
    "The direction identifiers may be used before or after any one of the angle\n"
    "specifiers and are:\n"
    "\tN, n\tNorth\n\tS, s\tSouth\n\tE, e\tEast\n\tW, w\tWest\n\n"
    "Direction identifiers are optional.  Without them, or a negative angle\n"
    "specifier (see below), Latitudes are North and Longitudes are East.\n\n"
    "An alternative method for specifying direction identifiers is to use a\n"
    "negative sign (-) with ONE and only one of the degrees, minutes or seconds\n"
    "parts.  It is usually placed on the degree component but it could instead be\n"
    "on the minutes or seconds.  Negative sign can only be found ONCE and cannot be\n"
    "used in conjunction with the direction identifiers!\n\n"
    "Any legal combination of degrees, minutes and seconds can be used, including\n"
    "fractions for any or all parts.  They can be used in ANY order but usually are\n"
    "ordered degrees, minutes and seconds.\n\n"
    "Examples:\n\n"
    "\tN 39d 23.7m 33.9c\t# a North latitude\n"
    "\t39d23.7m33.9C\t\t# the same thing\n"
    "\t39.404415D\t\t# the same thing (approx.)\n"
    "\tn39.395d 33.9c\t\t# the same thing (approx.)\n"
    "\t-42.5d\t\t\t# South latitude or West longitude\n"
    "\tS 33d 51m 54.5c\t\t# a South latitude\n"
    "\tE 151d 12m 36c\t\t# its East longitude\n"
    "\t12m 36c 151d E\t\t# the same longitude, minutes first\n";
