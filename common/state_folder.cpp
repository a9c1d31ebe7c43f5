/*
 * Finds the per-user state folder from environment variables, creates the chain of folders up to a
 * path's last separator, and decides whether a file there may be written. The Windows or POSIX
 * branch of each function is chosen at compile time. None of them prints: each returns a path or a
 * reason as text, and an empty reason means there is nothing to report.
 */
#include "common/state_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <direct.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "common/shown_text.h"

namespace {

#ifdef _WIN32
// Windows accepts either slash as a separator, so make_folders splits at both.
const char* const separators = "\\/";
#else
const char* const separators = "/";
#endif

}  // namespace

state_folder_result find_state_folder()
{
    state_folder_result r;
#ifdef _WIN32
    const char* local = std::getenv("LOCALAPPDATA");
    if (local == nullptr || local[0] == '\0') {
        r.reason = "LOCALAPPDATA is not set";
        return r;
    }
    r.path = std::string(local) + "\\tarnwicket";
#else
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    // A relative XDG_STATE_HOME is to be ignored, as if it were unset.
    if (state != nullptr && state[0] == '/')
        r.path = std::string(state) + "/tarnwicket";
    else if (home != nullptr && home[0] != '\0')
        r.path = std::string(home) + "/.local/state/tarnwicket";
    else
        r.reason = "neither XDG_STATE_HOME nor HOME is set";
#endif
    return r;
}

std::string make_folders(const std::string& path)
{
    // The search starts at index 1 so that the leading separator of an absolute path never yields
    // an empty folder name. For "/a/b/f" it makes "/a" and then "/a/b"; the part after the last
    // separator is never made.
    for (size_t cut = path.find_first_of(separators, 1); cut != std::string::npos;
         cut = path.find_first_of(separators, cut + 1)) {
        const std::string folder = path.substr(0, cut);
#ifdef _WIN32
        // "C:" is a drive, not a folder to make.
        if (folder.size() == 2 && folder[1] == ':')
            continue;
        // A folder that already exists is passed over, so a second run succeeds. Any other failure
        // stops at the first folder that could not be made.
        if (_mkdir(folder.c_str()) != 0 && errno != EEXIST)
#else
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
#endif
            return "cannot create " + shown_text(folder.c_str()) + ": " + std::strerror(errno);
    }
    return "";
}

std::string refusal_of(const std::string& path, bool& exists)
{
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesA(path.c_str());
    exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (!exists) {
        const DWORD error = GetLastError();
        // A missing file, or a missing folder on the way to it, is no refusal: exists is false and
        // the file may be created.
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                   ? ""
                   : "cannot read " + shown_text(path.c_str()) + ": error " + std::to_string(error);
    }
    // The reparse-point bit is tested before the directory bit, so a link to a folder is reported
    // as a link.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return shown_text(path.c_str()) + " is a symbolic link";
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return shown_text(path.c_str()) + " is not a regular file";
    return "";
#else
    struct stat st {};
    // lstat describes a symbolic link itself rather than its target, which is what lets the
    // S_ISLNK test below see it.
    exists = lstat(path.c_str(), &st) == 0;
    if (!exists)
        return errno == ENOENT ? "" : "cannot read " + shown_text(path.c_str()) + ": " + std::strerror(errno);
    if (S_ISLNK(st.st_mode))
        return shown_text(path.c_str()) + " is a symbolic link";
    if (!S_ISREG(st.st_mode))
        return shown_text(path.c_str()) + " is not a regular file";
    // The owner is compared with the effective user id, so a file is refused even when its
    // permissions would let it be written.
    if (st.st_uid != geteuid())
        return shown_text(path.c_str()) + " belongs to another user";
    return "";
#endif
}
