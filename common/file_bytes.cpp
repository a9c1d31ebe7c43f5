#include "common/file_bytes.h"

#include <cerrno>

#include "common/interrupt.h"
#include "common/sha256.h"

namespace {

// One byte straight from the stream, waiting for it in poll where the
// stream is unbuffered (see wait_for_input); the digest, when one is kept,
// takes it.
int read_byte(file_bytes& file)
{
    FILE* f = file.f;
    for (;;) {
        if (!wait_for_input(f))
            return file_byte_interrupted;
        errno = 0;
        const int ch = std::getc(f);
        if (ch != EOF) {
            if (file.digest != nullptr) {
                const unsigned char byte = static_cast<unsigned char>(ch);
                file.digest->update(&byte, 1);
            }
            return ch;
        }
        if (interrupt_requested())
            return file_byte_interrupted;
        if (!std::ferror(f))
            return file_byte_end;
        // A signal that is no interruption (none is, today) ends a blocked
        // read too; it is no reason to stop reading.
        if (errno != EINTR)
            return file_byte_failed;
        std::clearerr(f);
    }
}

// Whether at least `n` bytes of the start are held in `ahead`, reading as
// many as are missing.
bool have_ahead(file_bytes& file, int n)
{
    while (file.ahead_count < n) {
        if (file.ahead_stop != 0)
            return false;
        const int ch = read_byte(file);
        if (ch < 0) {
            // An interruption is no end: it is seen again at the next read.
            if (ch != file_byte_interrupted)
                file.ahead_stop = ch;
            return false;
        }
        file.ahead[file.ahead_count++] = static_cast<unsigned char>(ch);
    }
    return true;
}

bool ahead_is(const file_bytes& file, const unsigned char* mark, int n)
{
    for (int i = 0; i < n; i++)
        if (file.ahead[i] != mark[i])
            return false;
    return true;
}

// Reads as much of the start as a byte order mark could take (a FIFO must
// not be waited on for bytes that cannot change the answer): skips a UTF-8
// mark and names a UTF-16 or UTF-32 one.
void look_at_start(file_bytes& file)
{
    static const unsigned char utf8[] = {0xEF, 0xBB, 0xBF};
    static const unsigned char utf16_be[] = {0xFE, 0xFF};
    static const unsigned char utf16_le[] = {0xFF, 0xFE};
    static const unsigned char utf32_be[] = {0x00, 0x00, 0xFE, 0xFF};
    static const unsigned char utf32_le[] = {0xFF, 0xFE, 0x00, 0x00};
    file.started = true;
    if (!have_ahead(file, 1))
        return;
    switch (file.ahead[0]) {
    case 0xEF:
        if (have_ahead(file, 3) && ahead_is(file, utf8, 3))
            file.ahead_next = 3;
        break;
    case 0xFE:
        if (have_ahead(file, 2) && ahead_is(file, utf16_be, 2))
            file.encoding = "UTF-16";
        break;
    case 0xFF:
        // UTF-32 little-endian begins with the UTF-16 little-endian mark.
        if (have_ahead(file, 2) && ahead_is(file, utf16_le, 2))
            file.encoding = have_ahead(file, 4) && ahead_is(file, utf32_le, 4) ? "UTF-32" : "UTF-16";
        break;
    case 0x00:
        if (have_ahead(file, 4) && ahead_is(file, utf32_be, 4))
            file.encoding = "UTF-32";
        break;
    default:
        break;
    }
}

}  // namespace

int next_line_byte(file_bytes& file)
{
    for (;;) {
        const int c = next_file_byte(file);
        const bool after_cr = file.after_cr;
        file.after_cr = c == '\r';
        if (after_cr && c == '\n')
            continue;
        return c == '\r' ? '\n' : c;
    }
}

int next_file_byte(file_bytes& file)
{
    if (!file.started)
        look_at_start(file);
    if (file.ahead_next < file.ahead_count)
        return file.ahead[file.ahead_next++];
    if (file.ahead_stop != 0)
        return file.ahead_stop;
    return read_byte(file);
}

const char* wide_encoding(file_bytes& file)
{
    if (!file.started)
        look_at_start(file);
    return file.encoding;
}
