// Writing an output file on Windows: a temporary file beside the target,
// moved over it.
#include "common/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "common/output_file_parts.h"
#include "common/win32_text.h"

using namespace output_file_parts;

namespace {

output_result win32_failure(DWORD code)
{
    output_result r;
    r.outcome = output_result::step::failed;
    r.reason = win32_error_text(code);
    return r;
}

// What stands at `path`, from a handle opened without any access (which
// opens folders and devices too, and never waits): a name such as NUL or
// COM1 is a device whatever folder or extension it is given.
bool examine(const std::string& path, output_kind& kind, DWORD& attributes, DWORD& error)
{
    const HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
            return false;
        kind = output_kind::absent;  // a missing folder shows when the temporary file is made
        return true;
    }
    const DWORD type = GetFileType(h);
    BY_HANDLE_FILE_INFORMATION info {};
    kind = output_kind::other;
    if (type == FILE_TYPE_CHAR)
        kind = output_kind::character_device;
    else if (type == FILE_TYPE_PIPE)
        kind = output_kind::fifo;
    else if (type == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info)) {
        attributes = info.dwFileAttributes;
        kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? output_kind::directory : output_kind::regular;
    }
    CloseHandle(h);
    return true;
}

bool write_all(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const size_t chunk = bytes.size() - done < 0x10000000u ? bytes.size() - done : 0x10000000u;
        const int n = _write(fd, bytes.data() + done, static_cast<unsigned>(chunk));
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

output_result write_output_file(const std::string& path, const std::string& bytes,
                                const std::function<bool(const std::string& head)>& may_replace,
                                size_t head_bytes)
{
    output_kind kind = output_kind::absent;
    DWORD attributes = 0;
    DWORD error = 0;
    if (!examine(path, kind, attributes, error))
        return win32_failure(error);
    if (kind != output_kind::absent && kind != output_kind::regular)
        return refusal(kind);
    if (kind == output_kind::regular) {
        // An open for writing refuses a read-only file; so does this.
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
            return failure(EACCES);
        if (may_replace) {
            FILE* f = std::fopen(path.c_str(), "rb");
            if (f == nullptr)
                return failure(errno);
            const std::string head =
                head_of([f](char* to, size_t n) { return static_cast<long>(std::fread(to, 1, n, f)); }, head_bytes);
            std::fclose(f);
            if (!may_replace(head)) {
                output_result r;
                r.outcome = output_result::step::not_replaced;
                r.kind = output_kind::regular;
                return r;
            }
        }
    }

    // The C runtime makes the temporary file, so that a missing folder or a
    // refused one reads as it did when the target was opened directly.
    const temporary_name t = temporary_for(path, "/\\:");
    std::string temporary;
    int fd = -1;
    const unsigned long seed = GetCurrentProcessId() * 7919ul + GetTickCount();
    for (unsigned attempt = 0; fd < 0 && attempt < 100; attempt++) {
        temporary = t.folder + t.stem + std::to_string((seed + attempt) % 1000000) + ".tmp";
        fd = _open(temporary.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY | _O_NOINHERIT,
                   _S_IREAD | _S_IWRITE);
        if (fd < 0 && errno != EEXIST)
            return failure(errno);
    }
    if (fd < 0)
        return failure(EEXIST);

    int c_error = 0;
    if (!write_all(fd, bytes) || _commit(fd) != 0)
        c_error = errno;
    if (_close(fd) != 0 && c_error == 0)
        c_error = errno;
    if (c_error != 0) {
        _unlink(temporary.c_str());
        return failure(c_error);
    }
    if (!MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD code = GetLastError();
        _unlink(temporary.c_str());
        return win32_failure(code);
    }
    return output_result {};
}
