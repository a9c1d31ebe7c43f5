#include "common/source_line.h"

#include <cstring>

namespace {

enum class line_read { line, end, failed };

// A line whose first word begins with a comment character, as both
// compilers skip it.
bool is_comment_line(const char* text)
{
    return is_comment_character(text[std::strspn(text, ", \t")]);
}

// Whether a line's first capacity - 1 bytes, held in `buf`, already tell it
// is refused (a NUL byte, or too long for anything but a comment), so that
// the rest of it need not be waited for.
bool refused_at_limit(char* buf, size_t capacity, bool has_nul)
{
    buf[capacity - 1] = '\0';
    return has_nul || !is_comment_line(buf);
}

// Reads one line up to its line end (LF, CR LF or a lone CR, not stored),
// keeping at most capacity - 1 bytes of it; `length` counts every byte of
// the line read, NUL bytes included, also those not kept. A line found
// refused at its capacity-th byte is left there (`cut`).
line_read read_whole_line(source_line& line, char* buf, size_t capacity, size_t& length, bool& cut)
{
    length = 0;
    cut = false;
    line.has_nul = false;
    bool ended = false;
    for (;;) {
        const int ch = next_line_byte(line.file);
        if (ch == file_byte_end)
            break;
        if (ch < 0)
            return line_read::failed;
        if (ch == '\n') {
            if (line.skip_rest) {
                line.skip_rest = false;
                continue;
            }
            ended = true;
            break;
        }
        if (line.skip_rest)
            continue;
        if (ch == '\0')
            line.has_nul = true;
        if (length + 1 < capacity)
            buf[length] = static_cast<char>(ch);
        length++;
        if (length == capacity && refused_at_limit(buf, capacity, line.has_nul)) {
            cut = true;
            break;
        }
        if (length > capacity && line.has_nul) {
            cut = true;
            break;
        }
    }
    buf[length < capacity ? length : capacity - 1] = '\0';
    return length == 0 && !ended && !cut ? line_read::end : line_read::line;
}

}  // namespace

source_read read_source_line(FILE* in, source_line& line)
{
    if (line.file.f != in) {
        line.file = file_bytes{};
        line.file.f = in;
        line.skip_rest = false;
    }
    if (line.number == 0 && wide_encoding(line.file) != nullptr)
        return source_read::wide;
    char buf[command_line::capacity];
    size_t length = 0;
    bool cut = false;
    switch (read_whole_line(line, buf, sizeof buf, length, cut)) {
    case line_read::end:
        return source_read::end;
    case line_read::failed:
        return source_read::failed;
    case line_read::line:
        break;
    }
    line.skip_rest = cut;
    set_command_line(line.words, buf);
    line.as_read_length = length < sizeof buf ? length : sizeof buf - 1;
    std::memcpy(line.as_read, buf, line.as_read_length + 1);
    if (line.number < INT32_MAX)
        line.number++;
    line.too_long = length >= sizeof buf && !is_comment_line(buf);
    const size_t comment = std::strcspn(line.words.text, comment_characters);
    line.comment_start = comment < line.words.length ? comment : source_line::no_comment;
    return source_read::line;
}
