// Writing an output file on POSIX systems: a temporary file beside the
// target, renamed over it.
#include "common/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/output_file_parts.h"

using namespace output_file_parts;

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
                                const std::function<bool(const std::string& head)>& may_replace,
                                size_t head_bytes)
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
            const std::string head =
                head_of([fd](char* to, size_t n) { return static_cast<long>(::read(fd, to, n)); }, head_bytes);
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
