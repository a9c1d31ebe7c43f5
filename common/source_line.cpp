#include "common/source_line.h"

#include <cstring>

namespace {

enum class line_read { line, end, failed };

// Reads one line up to its line end (LF, CR LF or a lone CR, not stored),
// keeping at most capacity - 1 bytes of it; `length` counts every byte of
// the line, NUL bytes included, also those not kept.
line_read read_whole_line(FILE* f, char* buf, size_t capacity, size_t& length)
{
    length = 0;
    bool ended = false;
    for (;;) {
        const int ch = std::getc(f);
        if (ch == EOF)
            break;
        if (ch == '\n') {
            ended = true;
            break;
        }
        if (ch == '\r') {
            const int next = std::getc(f);
            if (next != '\n' && next != EOF)
                std::ungetc(next, f);
            ended = true;
            break;
        }
        if (length + 1 < capacity)
            buf[length] = static_cast<char>(ch);
        length++;
    }
    buf[length < capacity ? length : capacity - 1] = '\0';
    if (std::ferror(f))
        return line_read::failed;
    return length == 0 && !ended ? line_read::end : line_read::line;
}

// A line whose first word begins with a comment character, as both
// compilers skip it.
bool is_comment_line(const char* text)
{
    return is_comment_character(text[std::strspn(text, ", \t")]);
}

}  // namespace

source_read read_source_line(FILE* in, source_line& line)
{
    char buf[command_line::capacity];
    size_t length = 0;
    switch (read_whole_line(in, buf, sizeof buf, length)) {
    case line_read::end:
        return source_read::end;
    case line_read::failed:
        return source_read::failed;
    case line_read::line:
        break;
    }
    set_command_line(line.words, buf);
    copy_bounded(line.as_read, sizeof line.as_read, line.words.text);
    if (line.number < INT32_MAX)
        line.number++;
    line.too_long = length >= sizeof buf && !is_comment_line(buf);
    const size_t comment = std::strcspn(line.words.text, comment_characters);
    line.comment_start = comment < line.words.length ? comment : source_line::no_comment;
    return source_read::line;
}
