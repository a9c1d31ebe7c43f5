/*
 * Implements input_file.h on POSIX by working on the stream's file descriptor directly, so the
 * stdio buffer is bypassed.
 */
#include "console/input_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/interrupt.h"

bool is_terminal(FILE* in)
{
    const int fd = fileno(in);
    return fd >= 0 && isatty(fd) != 0;
}

bool is_regular_file(FILE* in)
{
    struct stat st;
    return fstat(fileno(in), &st) == 0 && S_ISREG(st.st_mode);
}

bool rewind_input(FILE* in) { return lseek(fileno(in), 0, SEEK_SET) == 0; }

long read_input(FILE* in, char* buf, size_t size)
{
    ssize_t got = 0;
    // A read that a signal cut short is tried again, unless the operator has asked to interrupt;
    // then it returns below 0.
    while ((got = read(fileno(in), buf, size)) < 0 && errno == EINTR && !interrupt_requested()) {
    }
    return static_cast<long>(got);
}
