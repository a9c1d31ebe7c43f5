#include "common/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

output_result failure(int error)
{
    output_result r;
    r.outcome = output_result::step::failed;
    r.reason = std::strerror(error);
    return r;
}

output_result refusal(output_kind kind)
{
    output_result r;
    r.outcome = output_result::step::not_a_file;
    r.kind = kind;
    return r;
}

// Where the temporary file goes: the target's folder as the target names it
// ("" for the current one), and the name it is made from. A long name is
// cut, so that the temporary name stays within the system's limit wherever
// the target's name does.
struct temporary_name {
    std::string folder;  // with its trailing separator, or ""
    std::string stem;    // "." + (part of) the target's name + "."
};

temporary_name temporary_for(const std::string& target, const char* separators)
{
    const size_t cut = target.find_last_of(separators);
    temporary_name t;
    t.folder = cut == std::string::npos ? "" : target.substr(0, cut + 1);
    const std::string name = cut == std::string::npos ? target : target.substr(cut + 1);
    t.stem = "." + name.substr(0, 64) + ".";
    return t;
}

// The first bytes of the file at `path`, read by `read_some`.
template <typename Read>
std::string head_of(Read read_some)
{
    std::string head(output_head_bytes, '\0');
    size_t have = 0;
    while (have < head.size()) {
        const long n = read_some(&head[have], head.size() - have);
        if (n <= 0)
            break;
        have += static_cast<size_t>(n);
    }
    head.resize(have);
    return head;
}

}  // namespace

const char* output_kind_text(output_kind kind)
{
    switch (kind) {
    case output_kind::directory: return "a directory";
    case output_kind::fifo: return "a named pipe (FIFO)";
    case output_kind::socket: return "a socket";
    case output_kind::character_device: return "a character device";
    case output_kind::block_device: return "a block device";
    case output_kind::other: return "a special file";
    case output_kind::absent:
    case output_kind::regular: break;
    }
    return "";
}

#ifndef _WIN32

namespace {

output_kind kind_of(mode_t mode)
{
    if (S_ISREG(mode))
        return output_kind::regular;
    if (S_ISDIR(mode))
        return output_kind::directory;
    if (S_ISFIFO(mode))
        return output_kind::fifo;
    if (S_ISSOCK(mode))
        return output_kind::socket;
    if (S_ISCHR(mode))
        return output_kind::character_device;
    if (S_ISBLK(mode))
        return output_kind::block_device;
    return output_kind::other;
}

bool write_all(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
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
                                const std::function<bool(const std::string& head)>& may_replace)
{
    // The file a symbolic link names is the one replaced; renaming over the
    // link itself would turn the operator's link into a file.
    std::string target = path;
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char* real = realpath(path.c_str(), nullptr);
        if (real == nullptr)
            return failure(errno);
        target = real;
        std::free(real);
    }
    bool exists = true;
    if (stat(target.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return failure(errno);
        exists = false;  // a missing folder shows when the temporary file is made
    }
    if (exists) {
        const output_kind kind = kind_of(st.st_mode);
        if (kind != output_kind::regular)
            return refusal(kind);
        // A file its owner made read-only is not one to replace.
        if (access(target.c_str(), W_OK) != 0)
            return failure(errno);
        if (may_replace) {
            // O_NONBLOCK: should the name have become a pipe meanwhile, the
            // open must not wait for a writer.
            const int fd = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                return failure(errno);
            const std::string head = head_of([fd](char* to, size_t n) { return static_cast<long>(::read(fd, to, n)); });
            ::close(fd);
            if (!may_replace(head)) {
                output_result r;
                r.outcome = output_result::step::not_replaced;
                r.kind = output_kind::regular;
                return r;
            }
        }
    }

    const temporary_name t = temporary_for(target, "/");
    std::string temporary = t.folder + t.stem + "XXXXXX";
    const int fd = mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0)
        return failure(errno);
    // The new file gets what the old one had: its owner and group where the
    // program may give them (before the mode: a change of owner clears the
    // set-id bits), and its permission bits. A new file gets what an open
    // for writing would have given it, not mkstemp's 0600.
    mode_t mode = 0;
    if (exists) {
        if (st.st_uid != geteuid() || st.st_gid != getegid())
            (void)!fchown(fd, st.st_uid, st.st_gid);
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    (void)fchmod(fd, mode);

    int error = 0;
    if (!write_all(fd, bytes) || fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && std::rename(temporary.c_str(), target.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return failure(error);
    }
    // The rename itself reaches the disk with the folder.
    const int folder = ::open(t.folder.empty() ? "." : t.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        (void)fsync(folder);
        ::close(folder);
    }
    return output_result {};
}

#else

namespace {

// The system's text for a Win32 error code, without its line end.
std::string win32_text(DWORD code)
{
    char text[512] = {};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                             sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' '))
        n--;
    if (n == 0)
        return "error " + std::to_string(code);
    return std::string(text, n);
}

output_result win32_failure(DWORD code)
{
    output_result r;
    r.outcome = output_result::step::failed;
    r.reason = win32_text(code);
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
                                const std::function<bool(const std::string& head)>& may_replace)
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
                head_of([f](char* to, size_t n) { return static_cast<long>(std::fread(to, 1, n, f)); });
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

#endif
