// The ledger file's system calls on POSIX systems: open without following
// a link or waiting on a FIFO, flock for the exclusive lock, pread for the
// last byte, ftruncate to take back half a line.
#include "ledger/ledger_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/shown_text.h"

namespace {

std::string os_reason(int error) { return std::strerror(error); }

}  // namespace

namespace ledger_file {

const char separator = '/';

std::string append_line(const std::string& path, const std::string& line)
{
    // O_NOFOLLOW: a link at the name is refused, not written through;
    // O_NONBLOCK: a FIFO put there cannot hold the program.
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                          0600);
    if (fd < 0) {
        if (errno == ELOOP)
            return shown_text(path.c_str()) + " is a symbolic link";
        return "cannot write " + shown_text(path.c_str()) + ": " + os_reason(errno);
    }
    struct stat st {};
    std::string fault;
    if (fstat(fd, &st) != 0)
        fault = "cannot write " + shown_text(path.c_str()) + ": " + os_reason(errno);
    else if (!S_ISREG(st.st_mode))
        fault = shown_text(path.c_str()) + " is not a regular file";
    else if (st.st_uid != geteuid())
        fault = shown_text(path.c_str()) + " belongs to another user";
    while (fault.empty() && flock(fd, LOCK_EX) != 0)
        if (errno != EINTR)
            fault = "cannot lock " + shown_text(path.c_str()) + ": " + os_reason(errno);
    // A line an earlier run left cut short (a crash, a full disk) ends
    // here, so that the new entry stays a line of its own.
    std::string bytes = line;
    char last = '\n';
    const bool sized = fault.empty() && fstat(fd, &st) == 0;
    if (sized && st.st_size > 0 && pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n')
        bytes.insert(bytes.begin(), '\n');
    size_t done = 0;
    while (fault.empty() && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fault = "cannot write " + shown_text(path.c_str()) + ": " + os_reason(n < 0 ? errno : EIO);
        else
            done += static_cast<size_t>(n);
    }
    // Part of the line went before the write failed (a full disk, a
    // file-size limit, which fails with EFBIG as SIGXFSZ is ignored): the
    // file goes back to where it was, still under the lock, so that no
    // reader meets half an entry. Shortening a file needs no room.
    if (!fault.empty() && done > 0 && sized)
        (void)!ftruncate(fd, st.st_size);
    if (fault.empty() && fsync(fd) != 0)
        fault = "cannot write " + shown_text(path.c_str()) + ": " + os_reason(errno);
    ::close(fd);  // ends the lock
    return fault;
}

// The whole file at `path`, never through a link; `exists` false when
// there is none.
std::string read_file(const std::string& path, const std::function<void(const char*, std::size_t)>& feed,
                      bool& exists)
{
    exists = true;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) {
            exists = false;
            return "";
        }
        if (errno == ELOOP)
            return shown_text(path.c_str()) + " is a symbolic link";
        return "cannot read " + shown_text(path.c_str()) + ": " + os_reason(errno);
    }
    struct stat st {};
    std::string fault;
    if (fstat(fd, &st) != 0)
        fault = "cannot read " + shown_text(path.c_str()) + ": " + os_reason(errno);
    else if (!S_ISREG(st.st_mode))
        fault = shown_text(path.c_str()) + " is not a regular file";
    char buf[8192];
    while (fault.empty()) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fault = "cannot read " + shown_text(path.c_str()) + ": " + os_reason(errno);
        if (n <= 0)
            break;
        feed(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return fault;
}

std::tm utc_time(std::time_t now)
{
    std::tm utc{};
    gmtime_r(&now, &utc);
    return utc;
}

}  // namespace ledger_file
