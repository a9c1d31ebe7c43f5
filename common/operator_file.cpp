#include "common/operator_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "common/interrupt.h"
#include "common/shown_text.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace {

#ifdef _WIN32
// Whether the open file is a file on disk. The handle tells what the name
// opened, whatever the system made of the name itself.
bool is_disk_file(FILE* f)
{
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
    return h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_DISK;
}

void unbuffer_unless_regular(FILE*) {}
#else
bool is_disk_file(FILE*) { return true; }

void unbuffer_unless_regular(FILE* f)
{
    struct stat st {};
    if (fstat(fileno(f), &st) == 0 && !S_ISREG(st.st_mode))
        std::setvbuf(f, nullptr, _IONBF, 0);
}
#endif

// One byte straight from the stream, waiting for it in poll where the
// stream is unbuffered (see wait_for_input).
int read_byte(FILE* f)
{
    for (;;) {
        if (!wait_for_input(f))
            return file_byte_interrupted;
        errno = 0;
        const int ch = std::getc(f);
        if (ch != EOF)
            return ch;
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
        const int ch = read_byte(file.f);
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

FILE* open_operator_file(FILE* out, const char* name)
{
    // Opening a FIFO waits for its writer; the operator may stop that wait.
    FILE* f = interrupt_requested() ? nullptr : std::fopen(name, "rb");
    int fault = f == nullptr ? errno : 0;
    if (f == nullptr && interrupt_requested()) {
        report_interrupt(out);
        return nullptr;
    }
    // A folder opens for reading on POSIX systems and then reads as an empty
    // file (or fails at the first read); Windows refuses it as access
    // denied. Either way the operator is told what the name is.
    struct stat info {};
    if (f != nullptr ? fstat(fileno(f), &info) == 0 : stat(name, &info) == 0)
        if (S_ISDIR(info.st_mode))
            fault = EISDIR;
    if (f != nullptr && fault != 0)
        std::fclose(f);
    if (fault != 0) {
        std::fprintf(out, "\a\aError: cannot open %s: %s\n", shown_text(name).c_str(), std::strerror(fault));
        return nullptr;
    }
    if (!is_disk_file(f)) {
        std::fclose(f);
        std::fprintf(out, "\a\aError: cannot open %s: not a disk file\n", shown_text(name).c_str());
        return nullptr;
    }
    unbuffer_unless_regular(f);
    return f;
}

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
    return read_byte(file.f);
}

const char* wide_encoding(file_bytes& file)
{
    if (!file.started)
        look_at_start(file);
    return file.encoding;
}
