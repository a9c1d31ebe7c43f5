#include "common/operator_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "common/interrupt.h"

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

}  // namespace

opened_file open_operator_file(const char* name)
{
    opened_file opened;
    // Opening a FIFO waits for its writer; the operator may stop that wait.
    FILE* f = interrupt_requested() ? nullptr : std::fopen(name, "rb");
    int fault = f == nullptr ? errno : 0;
    if (f == nullptr && interrupt_requested()) {
        opened.failure.fault = open_fault::interrupted;
        return opened;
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
        opened.failure = open_failure{open_fault::system, fault};
        return opened;
    }
    if (!is_disk_file(f)) {
        std::fclose(f);
        opened.failure.fault = open_fault::not_disk_file;
        return opened;
    }
    unbuffer_unless_regular(f);
    opened.file.reset(f);
    return opened;
}
