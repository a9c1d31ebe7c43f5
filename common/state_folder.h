// The user's state folder of the utility, where what it keeps between runs
// lives (the command history, the station ledgers):
// $XDG_STATE_HOME/tarnwicket, by default ~/.local/state/tarnwicket; on
// Windows %LOCALAPPDATA%\tarnwicket. Nothing prints here: each keeper words
// its own warning with the reason returned.
#pragma once

#include <string>

struct state_folder_result {
    std::string path;    // the folder, without a trailing separator; "" when none is known
    std::string reason;  // why there is none
};

// Where the state folder is; nothing is created.
state_folder_result find_state_folder();

// Makes every missing folder of `path` up to its last separator (mode 0700,
// as the state folder of one user wants); the reason it could not, or "".
std::string make_folders(const std::string& path);

// Why the file at `path` is not to be written, or "" when it may be;
// `exists` tells whether there is one. A symbolic link is refused, not
// followed: a write through it, or a rename over it, would harm whatever the
// link leads to or the link itself. A file of another user is not ours to
// rewrite, even where root could.
std::string refusal_of(const std::string& path, bool& exists);
