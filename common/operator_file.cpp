#include "common/operator_file.h"

#include "common/shown_text.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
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
#else
bool is_disk_file(FILE*) { return true; }
#endif

}  // namespace

FILE* open_operator_file(FILE* out, const char* name)
{
    FILE* f = std::fopen(name, "rb");
    int fault = f == nullptr ? errno : 0;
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
    return f;
}
