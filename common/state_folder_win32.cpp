// The state folder on Windows: %LOCALAPPDATA%\tarnwicket, either slash a
// separator, a link (reparse point) refused.
#include "common/state_folder.h"

#include <direct.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/shown_text.h"

// Appends the folder name with a backslash. An unset or empty LOCALAPPDATA leaves path empty and
// gives the reason.
state_folder_result find_state_folder()
{
    state_folder_result r;
    const char* local = std::getenv("LOCALAPPDATA");
    if (local == nullptr || local[0] == '\0') {
        r.reason = "LOCALAPPDATA is not set";
        return r;
    }
    r.path = std::string(local) + "\\tarnwicket";
    return r;
}

std::string make_folders(const std::string& path)
{
    const char* const separators = "\\/";
    // Either slash splits the path, so "C:\Users/x\f" is cut first at "C:", which is skipped below
    // as a drive, then at "C:\Users" and "C:\Users/x".
    for (size_t cut = path.find_first_of(separators, 1); cut != std::string::npos;
         cut = path.find_first_of(separators, cut + 1)) {
        const std::string folder = path.substr(0, cut);
        // "C:" is a drive, not a folder to make.
        if (folder.size() == 2 && folder[1] == ':')
            continue;
        // _mkdir takes no mode. A folder that already exists is accepted.
        if (_mkdir(folder.c_str()) != 0 && errno != EEXIST)
            return "cannot create " + shown_text(folder.c_str()) + ": " + std::strerror(errno);
    }
    return "";
}

std::string refusal_of(const std::string& path, bool& exists)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (!exists) {
        // Only file-not-found and path-not-found count as no file. Any other error, such as denied
        // access, is a refusal that names the numeric code.
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                   ? ""
                   : "cannot read " + shown_text(path.c_str()) + ": error " + std::to_string(error);
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return shown_text(path.c_str()) + " is a symbolic link";
    // No owner is compared on this side; anything that is not a folder or a link is taken as a
    // writable file.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return shown_text(path.c_str()) + " is not a regular file";
    return "";
}
