// The state folder on POSIX systems: XDG_STATE_HOME or ~/.local/state,
// folders made 0700, another user's file refused.
#include "common/state_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/shown_text.h"

// The path is built whether or not the folder exists; only when both variables are missing or
// unusable is a reason given instead.
state_folder_result find_state_folder()
{
    state_folder_result r;
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    // A relative XDG_STATE_HOME is to be ignored, as if it were unset.
    if (state != nullptr && state[0] == '/')
        r.path = std::string(state) + "/tarnwicket";
    else if (home != nullptr && home[0] != '\0')
        r.path = std::string(home) + "/.local/state/tarnwicket";
    else
        r.reason = "neither XDG_STATE_HOME nor HOME is set";
    return r;
}

std::string make_folders(const std::string& path)
{
    // Only '/' separates here. Starting at index 1 skips the root of an absolute path, and the
    // text after the last '/' is left as the file name.
    for (size_t cut = path.find('/', 1); cut != std::string::npos; cut = path.find('/', cut + 1)) {
        const std::string folder = path.substr(0, cut);
        // Mode 0700 keeps the folders to their owner. EEXIST from a folder that is already there
        // is not a failure.
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return "cannot create " + shown_text(folder.c_str()) + ": " + std::strerror(errno);
    }
    return "";
}

std::string refusal_of(const std::string& path, bool& exists)
{
    struct stat st {};
    // lstat reports a link as itself, so the S_ISLNK test below can refuse it.
    exists = lstat(path.c_str(), &st) == 0;
    if (!exists)
        return errno == ENOENT ? "" : "cannot read " + shown_text(path.c_str()) + ": " + std::strerror(errno);
    if (S_ISLNK(st.st_mode))
        return shown_text(path.c_str()) + " is a symbolic link";
    if (!S_ISREG(st.st_mode))
        return shown_text(path.c_str()) + " is not a regular file";
    // A file owned by another user is refused even where its permissions would allow the write.
    if (st.st_uid != geteuid())
        return shown_text(path.c_str()) + " belongs to another user";
    return "";
}
