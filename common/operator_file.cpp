#include "common/operator_file.h"

#include "common/shown_text.h"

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
    if (f == nullptr) {
        std::fprintf(out, "\a\aError: cannot open %s\n", shown_text(name).c_str());
        return nullptr;
    }
    if (!is_disk_file(f)) {
        std::fclose(f);
        std::fprintf(out, "\a\aError: cannot open %s: not a disk file\n", shown_text(name).c_str());
        return nullptr;
    }
    return f;
}
