#include "common/source_line.h"

#include <cstring>

namespace {

enum class piece_read { piece, end, failed };

// Reads at most capacity - 1 characters, stopping after a newline.
// `length` counts the bytes stored, NUL bytes of the file included.
piece_read read_piece(FILE* f, char* buf, size_t capacity, size_t& length)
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
        return piece_read::failed;
    return length == 0 ? piece_read::end : piece_read::piece;
}

}  // namespace

source_read read_source_line(FILE* in, source_line& line)
{
    char buf[command_line::capacity];
    size_t length = 0;
    switch (read_piece(in, buf, sizeof buf, length)) {
    case piece_read::end:
        return source_read::end;
    case piece_read::failed:
        return source_read::failed;
    case piece_read::piece:
        break;
    }
    if (buf[length - 1] == '\n')
        buf[length - 1] = '\0';
    set_command_line(line.words, buf);
    copy_bounded(line.as_read, sizeof line.as_read, line.words.text);
    if (line.number < INT32_MAX)
        line.number++;
    const size_t comment = std::strcspn(line.words.text, comment_characters);
    line.comment_start = comment < line.words.length ? comment : source_line::no_comment;
    return source_read::line;
}
