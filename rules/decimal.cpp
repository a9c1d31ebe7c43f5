#include "rules/decimal.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_white(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

decimal_read read_decimal_token(const char* text)
{
    decimal_read r;
    if (text == nullptr)
        return r;
    const char* p = text;
    while (is_white(*p))
        p++;
    r.end = p;
    const char* start = p;
    if (*p == '+' || *p == '-')
        p++;
    int digits = 0;
    for (; is_digit(*p); p++)
        digits++;
    if (*p == '.')
        for (p++; is_digit(*p); p++)
            digits++;
    if (digits == 0)
        return r;
    // An exponent counts only when at least one digit follows "e" and its
    // sign; otherwise "10e" is 10 with the "e" left over.
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-')
            q++;
        if (is_digit(*q)) {
            while (is_digit(*q))
                q++;
            p = q;
        }
    }
    // The extent is checked above, so strtod (in the C locale the utility
    // never leaves) sees only this plain form and rounds it correctly.
    const std::string number(start, p);
    r.value = std::strtod(number.c_str(), nullptr);
    r.end = p;
    r.digits = true;
    return r;
}

double read_decimal(const char* text) { return read_decimal_token(text).value; }

bool whole_decimal(const char* text, double& value)
{
    const decimal_read r = read_decimal_token(text);
    if (!r.digits || *r.end != '\0')
        return false;
    value = r.value;
    return true;
}

float to_rule_float(double value)
{
    // Halfway between FLT_MAX and the next power of two: from here on,
    // round-to-nearest gives infinity.
    constexpr double overflow = 0x1.ffffffp+127;
    if (std::isnan(value))
        return NAN;
    if (std::fabs(value) >= overflow)
        return value < 0 ? -INFINITY : INFINITY;
    if (std::fabs(value) > static_cast<double>(FLT_MAX))
        return value < 0 ? -FLT_MAX : FLT_MAX;
    return static_cast<float>(value);
}
