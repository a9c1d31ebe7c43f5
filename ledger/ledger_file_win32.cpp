// The ledger file's system calls on Windows: CreateFile that opens a link
// as itself (and refuses it), LockFileEx for the exclusive lock,
// SetEndOfFile to take back half a line.
#include "ledger/ledger_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <windows.h>

#include "common/shown_text.h"
#include "common/state_folder.h"
#include "common/win32_text.h"

namespace {

std::string os_reason(int error) { return std::strerror(error); }

// The system's reason for the call that just failed, read before anything
// else can reset it.
std::string failed(const char* what, const std::string& path)
{
    const DWORD code = GetLastError();
    return std::string(what) + " " + shown_text(path.c_str()) + ": " + win32_error_text(code);
}

}  // namespace

namespace ledger_file {

const char separator = '\\';

std::string append_line(const std::string& path, const std::string& line)
{
    // FILE_FLAG_OPEN_REPARSE_POINT: a link is opened as itself, and refused.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return failed("cannot write", path);
    std::string fault;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info))
        fault = failed("cannot write", path);
    else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        fault = shown_text(path.c_str()) + " is a symbolic link";
    else if (GetFileType(h) != FILE_TYPE_DISK || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        fault = shown_text(path.c_str()) + " is not a regular file";
    OVERLAPPED whole{};
    const bool locked = fault.empty() && LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole);
    if (fault.empty() && !locked)
        fault = failed("cannot lock", path);
    LARGE_INTEGER zero{};
    if (fault.empty() && !SetFilePointerEx(h, zero, nullptr, FILE_END))
        fault = failed("cannot write", path);
    // A line an earlier run left cut short ends here (see the POSIX side).
    std::string bytes = line;
    LARGE_INTEGER size{};
    const bool sized = fault.empty() && GetFileSizeEx(h, &size);
    if (sized && size.QuadPart > 0) {
        OVERLAPPED at_last{};
        at_last.Offset = static_cast<DWORD>(size.QuadPart - 1);
        at_last.OffsetHigh = static_cast<DWORD>((size.QuadPart - 1) >> 32);
        char last = '\n';
        DWORD got = 0;
        if (ReadFile(h, &last, 1, &got, &at_last) && got == 1 && last != '\n')
            bytes.insert(bytes.begin(), '\n');
    }
    DWORD written = 0;
    if (fault.empty() && SetFilePointerEx(h, zero, nullptr, FILE_END) &&
        (!WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
         written != bytes.size())) {
        fault = failed("cannot write", path);
        // Half a line taken back, as on the POSIX side.
        if (written > 0 && sized && SetFilePointerEx(h, size, nullptr, FILE_BEGIN))
            SetEndOfFile(h);
    }
    if (fault.empty() && !FlushFileBuffers(h))
        fault = failed("cannot write", path);
    if (locked)
        UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(h);
    return fault;
}

std::string read_file(const std::string& path, const std::function<void(const char*, std::size_t)>& feed,
                      bool& exists)
{
    std::string fault = refusal_of(path, exists);
    if (!fault.empty() || !exists)
        return fault;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return "cannot read " + shown_text(path.c_str()) + ": " + os_reason(errno);
    char buf[8192];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        feed(buf, n);
    if (std::ferror(f))
        fault = "cannot read " + shown_text(path.c_str()) + ": " + os_reason(errno);
    std::fclose(f);
    return fault;
}

std::tm utc_time(std::time_t now)
{
    std::tm utc{};
    gmtime_s(&utc, &now);
    return utc;
}

}  // namespace ledger_file
