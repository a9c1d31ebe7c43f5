#include "common/text.h"

#include <cstring>

void set_command_line(command_line& cl, const char* line)
{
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
    if (pos < len) {
        cl.text[pos] = '\0';
        cl.next = pos + 1;
    } else {
        cl.next = len;
    }
    return cl.text + start;
}

int32_t leading_decimal(const char* text)
{
    if (text == nullptr)
        return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        p++;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        p++;
    }
    int64_t value = 0;
    const int64_t limit = negative ? -static_cast<int64_t>(INT32_MIN) : INT32_MAX;
    for (; *p >= '0' && *p <= '9'; p++) {
        value = value * 10 + (*p - '0');
        if (value > limit)
            value = limit;  // saturate; keep consuming digits
    }
    return static_cast<int32_t>(negative ? -value : value);
}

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
        if (a[i] == '\0')
            return true;
    }
    return true;
}

bool read_line(FILE* in, char* buf, size_t capacity)
{
    if (capacity < 2 || std::fgets(buf, static_cast<int>(capacity), in) == nullptr) {
        if (capacity > 0)
            buf[0] = '\0';
        return false;
    }
    return true;
}

void strip_line_end(char* line)
{
    size_t n = std::strlen(line);
    if (n > 0 && line[n - 1] == '\n')
        line[--n] = '\0';
    if (n > 0 && line[n - 1] == '\r')
        line[--n] = '\0';
}

file_read read_file_line(FILE* f, char* buf, size_t capacity, size_t& length)
{
    length = 0;
    while (length + 1 < capacity) {
        int ch = std::getc(f);
        if (ch == EOF)
            break;
        if (ch == '\r') {
            const int next = std::getc(f);
            if (next == '\n')
                ch = next;
            else if (next != EOF)
                std::ungetc(next, f);
        }
        buf[length++] = static_cast<char>(ch);
        if (ch == '\n')
            break;
    }
    buf[length] = '\0';
    if (std::ferror(f))
        return file_read::failed;
    return length == 0 ? file_read::end : file_read::piece;
}
