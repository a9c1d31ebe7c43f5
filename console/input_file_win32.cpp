#include "console/input_file.h"

#include <io.h>
#include <sys/stat.h>

bool is_terminal(FILE* in)
{
    const int fd = _fileno(in);
    return fd >= 0 && _isatty(fd) != 0;
}

bool is_regular_file(FILE* in)
{
    struct _stat st;
    return _fstat(_fileno(in), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
}

bool rewind_input(FILE* in) { return _lseek(_fileno(in), 0, SEEK_SET) == 0; }

// The C runtime's read is not ended by the console's control handler,
// which runs on a thread of its own.
long read_input(FILE* in, char* buf, size_t size)
{
    return _read(_fileno(in), buf, static_cast<unsigned>(size));
}
