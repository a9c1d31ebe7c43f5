/*
 * Implements the shared text helpers: the word splitter, the integer reader, the bounded copy, the
 * case-blind compare and the console line reader. A command_line is split in place. next_word and
 * next_quotable_word write a NUL over the separator that ends each word and move cl.next past it,
 * so every returned pointer points into cl.text until set_command_line loads the next line.
 */
#include "common/text.h"

#include <cstring>

#include "common/hex.h"

void set_command_line(command_line& cl, const char* line)
{
    // The loaded length is kept because the splitters later write NULs into text, so the end of
    // the line cannot be found by strlen afterwards.
    cl.length = copy_bounded(cl.text, sizeof cl.text, line);
    cl.next = 0;
}

const char* next_word(command_line& cl, const char* separators)
{
    size_t pos = cl.next;
    const size_t len = cl.length;
    if (pos >= len)
        return nullptr;
    while (pos < len && std::strchr(separators, cl.text[pos]) != nullptr)
        pos++;
    if (pos >= len) {
        cl.next = len;
        return nullptr;
    }
    size_t start = pos;
    while (pos < len && std::strchr(separators, cl.text[pos]) == nullptr)
        pos++;
    // Only a separator inside the line is overwritten; a word that ends the line already ends at
    // the terminator that copy_bounded wrote.
    if (pos < len) {
        cl.text[pos] = '\0';
        cl.next = pos + 1;
    } else {
        cl.next = len;
    }
    return cl.text + start;
}

const char* next_quotable_word(command_line& cl, const char* separators, bool& bad_quote)
{
    bad_quote = false;
    size_t pos = cl.next;
    while (pos < cl.length && std::strchr(separators, cl.text[pos]) != nullptr)
        pos++;
    // Without an opening quote, the word goes to next_word, which skips the same separators again.
    if (pos >= cl.length || cl.text[pos] != '"')
        return next_word(cl, separators);
    const size_t start = pos + 1;
    const char* close = static_cast<const char*>(std::memchr(cl.text + start, '"', cl.length - start));
    if (close == nullptr) {
        bad_quote = true;
        return nullptr;
    }
    const size_t end = static_cast<size_t>(close - cl.text);
    // A closing quote must be followed by a separator or end the line. For example, "a b"c is
    // refused because c follows the quote.
    if (end + 1 < cl.length && std::strchr(separators, cl.text[end + 1]) == nullptr) {
        bad_quote = true;
        return nullptr;
    }
    cl.text[end] = '\0';
    // The separator after the closing quote is consumed, as next_word's is.
    cl.next = end + 1 < cl.length ? end + 2 : cl.length;
    return cl.text + start;
}

namespace {

bool is_digit_of(char ch, int base)
{
    const int value = hex_digit_value(ch);
    return value >= 0 && value < base;
}

}  // namespace

integer_read read_integer(const char* text, number_form form)
{
    if (text == nullptr)
        return {0, nullptr};
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        p++;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        p++;
    }
    int base = 10;
    if (form == number_form::prefixed) {
        // "0x" counts as a prefix only when a hex digit follows it, so "0x" alone reads as octal 0
        // and stops at the x.
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && is_digit_of(p[2], 16)) {
            base = 16;
            p += 2;
        } else if (p[0] == '0') {
            base = 8;  // the 0 itself is read as an octal digit
        }
    }
    // The negative limit is 2147483648, one beyond INT32_MAX, so "-2147483648" is in range. value
    // never exceeds the limit before it is multiplied, so the int64 arithmetic cannot overflow.
    const int64_t limit = negative ? -static_cast<int64_t>(INT32_MIN) : INT32_MAX;
    int64_t value = 0;
    bool beyond = false;
    const char* const first_digit = p;
    for (; is_digit_of(*p, base); p++) {
        value = value * base + hex_digit_value(*p);
        if (value > limit) {
            value = limit;  // saturate; keep consuming digits
            beyond = true;
        }
    }
    // end points at the first character not taken, so whole_integer can check that nothing follows
    // the digits.
    return {static_cast<int32_t>(negative ? -value : value), p, p != first_digit, beyond};
}

bool whole_integer(const char* text, number_form form, int32_t& value)
{
    const integer_read r = read_integer(text, form);
    if (r.end == nullptr || !r.digits || *r.end != '\0')
        return false;
    value = r.value;
    return true;
}

int32_t leading_decimal(const char* text) { return read_integer(text, number_form::decimal).value; }

size_t copy_bounded(char* dst, size_t capacity, const char* src)
{
    if (capacity == 0)
        return 0;
    size_t n = 0;
    if (src != nullptr)
        while (n + 1 < capacity && src[n] != '\0') {
            dst[n] = src[n];
            n++;
        }
    dst[n] = '\0';
    return n;
}

static char lower_ascii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_ignore_case(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        if (lower_ascii(a[i]) != lower_ascii(b[i]))
            return false;
        // Both strings ended together within n characters, so they match even when n is larger
        // than either.
        if (a[i] == '\0')
            return true;
    }
    return true;
}

console_read read_line(FILE* in, char* buf, size_t capacity, bool (*wait)(FILE*))
{
    size_t kept = 0;    // characters in buf
    size_t length = 0;  // characters of the line, however many were kept
    bool any = false;
    bool carriage_return_last = false;
    int c = EOF;
    // wait runs before every getc, so an interruption stops the read between characters, not only
    // between lines.
    while ((wait == nullptr || wait(in)) && (c = std::getc(in)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        carriage_return_last = c == '\r';
        if (kept + 1 < capacity)
            buf[kept++] = static_cast<char>(c);
        length++;
    }
    // Only a CR that comes last, before the newline or at end of input, is dropped. When it was
    // stored (kept equals length), it is removed from the buffer too.
    if (carriage_return_last) {
        if (kept == length)
            kept--;
        length--;
    }
    if (capacity > 0)
        buf[kept] = '\0';
    if (!any)
        return console_read::end;
    // For example, capacity 256 allows 255 characters. A longer line has already been read to its
    // end above, and the buffer is emptied so that none of it is used.
    if (capacity == 0 || length > capacity - 1) {
        if (capacity > 0)
            buf[0] = '\0';
        return console_read::too_long;
    }
    return console_read::line;
}

