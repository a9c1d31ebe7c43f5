#include "console/line_editor.h"

#ifndef TW_HAVE_LIBEDIT

bool line_editing_built() { return false; }
bool start_line_editing(FILE*, FILE*, FILE*) { return false; }
bool edits_lines_of(FILE*) { return false; }
console_read edit_line(const char*, char* buf, size_t capacity, bool)
{
    copy_bounded(buf, capacity, "");
    return console_read::end;
}
void remember_line(const char*) {}

#else

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <editline/readline.h>

#include "common/interrupt.h"
#include "common/prefix_match.h"
#include "common/shown_text.h"
#include "console/interpreter.h"

namespace {

FILE* edited = nullptr;      // the terminal whose lines are edited
FILE* warnings = stderr;
std::string history_path;    // "" while no history is kept
std::string history_folder;  // the folder it is in, locked while it is saved
std::vector<std::string> unsaved;  // this session's lines not yet in the file
bool completing = false;     // Tab completes (the command prompt only)
int keys_read = 0;           // by the read of the line in hand

// The only place the editor gets keys from. It waits the way the plain
// prompt waits, in poll on the terminal and the interruption's wake-up
// descriptor, so Ctrl-C (or SIGTERM, SIGHUP) ends the read at once; the
// editor then returns no line and the typed one is gone.
int read_key(FILE*)
{
    const int fd = fileno(edited);
    for (;;) {
        if (!wait_for_input(edited))
            return EOF;
        unsigned char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        // Ctrl-D typed before the editor took the terminal out of line mode
        // reaches it as a NUL byte once it has: as the first key of a
        // line, it still means the end of input.
        if (n == 1 && c == 0 && keys_read == 0)
            return EOF;
        if (n == 1) {
            keys_read++;
            return c;
        }
        if (n == 0 || (errno != EINTR && errno != EAGAIN))
            return EOF;
    }
}

void warn_history(const std::string& why)
{
    std::fprintf(warnings, "Warning: command history not kept: %s\n", why.c_str());
    history_path.clear();
    unsaved.clear();
}

// Makes every missing folder of `path` up to its last slash (mode 0700, as
// the state folder of one user wants); the reason it could not, or "".
std::string make_folders(const std::string& path)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return "cannot create " + shown_text(folder.c_str()) + ": " + std::strerror(errno);
    }
    return "";
}

// Why the history file at `path` is not to be written, or "" when it may
// be; `exists` tells whether there is one. A symbolic link is refused, not
// followed: a write through it, or a rename over it, would harm whatever
// the link leads to or the link itself. A file of another user is not ours
// to rewrite, even where root could.
std::string refusal_of(const std::string& path, bool& exists)
{
    struct stat st {};
    exists = lstat(path.c_str(), &st) == 0;
    if (!exists)
        return errno == ENOENT ? "" : "cannot read " + shown_text(path.c_str()) + ": " + std::strerror(errno);
    if (S_ISLNK(st.st_mode))
        return shown_text(path.c_str()) + " is a symbolic link";
    if (!S_ISREG(st.st_mode))
        return shown_text(path.c_str()) + " is not a regular file";
    if (st.st_uid != geteuid())
        return shown_text(path.c_str()) + " belongs to another user";
    return "";
}

// Finds the history file, creating it (mode 0600) and its folders when
// missing, and reads what earlier runs kept.
void open_history()
{
    std::string base;
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    // A relative XDG_STATE_HOME is to be ignored, as if it were unset.
    if (state != nullptr && state[0] == '/')
        base = state;
    else if (home != nullptr && home[0] != '\0')
        base = std::string(home) + "/.local/state";
    else
        return warn_history("neither XDG_STATE_HOME nor HOME is set");
    const std::string path = base + "/tarnwicket/history";
    std::string fault = make_folders(path);
    if (!fault.empty())
        return warn_history(fault);
    bool exists = false;
    fault = refusal_of(path, exists);
    if (!fault.empty())
        return warn_history(fault);
    if (!exists) {
        // O_EXCL | O_NOFOLLOW: a file or link that appeared meanwhile is
        // checked again rather than opened.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
        else if (errno != EEXIST)
            return warn_history("cannot write " + shown_text(path.c_str()) + ": " + std::strerror(errno));
        fault = refusal_of(path, exists);
        if (!fault.empty())
            return warn_history(fault);
    }
    // Saving replaces the file by a rename in its folder.
    const std::string folder = path.substr(0, path.rfind('/'));
    if (access(path.c_str(), R_OK | W_OK) != 0 || access(folder.c_str(), W_OK | X_OK) != 0)
        return warn_history("cannot write " + shown_text(path.c_str()) + ": " + std::strerror(errno));
    history_path = path;
    history_folder = folder;
    read_history(history_path.c_str());
}

// Adds this session's unsaved lines to the history file. Another console
// may have saved since this one read the file, so under a lock on the
// folder (held by every console that saves) the file is read again, the
// new lines appended, the whole trimmed to history_line_limit, written to a
// temporary file in the folder and renamed over the file: both sessions'
// lines stay, and a crash leaves the old file or the new one. The editor's
// own list (what the up arrow recalls) stays this session's. The reason of
// a failure, or "".
std::string save_history()
{
    const int folder = ::open(history_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return "cannot write " + shown_text(history_path.c_str()) + ": " + std::strerror(errno);
    while (flock(folder, LOCK_EX) != 0) {
        if (errno != EINTR) {
            const int error = errno;
            ::close(folder);
            return "cannot lock " + shown_text(history_folder.c_str()) + ": " + std::strerror(error);
        }
    }
    bool exists = false;
    std::string fault = refusal_of(history_path, exists);
    struct stat st {};
    if (fault.empty() && exists && stat(history_path.c_str(), &st) != 0)
        fault = "cannot read " + shown_text(history_path.c_str()) + ": " + std::strerror(errno);
    if (!fault.empty()) {
        ::close(folder);
        return fault;
    }

    std::vector<std::string> recalled;
    HIST_ENTRY** list = history_list();
    for (int i = 0; list != nullptr && list[i] != nullptr; i++)
        recalled.emplace_back(list[i]->line);
    clear_history();
    if (exists)
        read_history(history_path.c_str());
    for (const std::string& line : unsaved)
        add_history(line.c_str());

    std::string temporary = history_path + ".XXXXXX";
    int error = 0;
    const int fd = mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0) {
        error = errno;
    } else {
        ::close(fd);
        error = write_history(temporary.c_str());
        // The editor makes what it writes 0600; an existing history keeps
        // the mode its owner gave it.
        if (error == 0 && exists)
            (void)chmod(temporary.c_str(), st.st_mode & 07777);
        const int written = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
        if (error == 0 && (written < 0 || fsync(written) != 0))
            error = errno;
        if (written >= 0)
            ::close(written);
        if (error == 0 && std::rename(temporary.c_str(), history_path.c_str()) != 0)
            error = errno;
        if (error != 0)
            ::unlink(temporary.c_str());
    }
    if (error == 0)
        (void)fsync(folder);
    ::close(folder);  // ends the lock

    clear_history();
    for (const std::string& line : recalled)
        add_history(line.c_str());
    if (error != 0)
        return "cannot write " + shown_text(history_path.c_str()) + ": " + std::strerror(error);
    unsaved.clear();
    return "";
}

// Offers the command words the typed text begins, in table order, each
// once (the rows that are symbols are left out: typing them is shorter).
char* command_word(const char* text, int state)
{
    static int row = 0;
    if (state == 0)
        row = 0;
    const size_t length = std::strlen(text);
    while (row < command_count) {
        const char* name = command_table[row++].name;
        if ((name[0] >= 'a' && name[0] <= 'z') && begins_name(text, length, name))
            return strdup(name);
    }
    return nullptr;
}

// Which word of its command line is a file name, counted from 0 for the
// command word; 0 for a command that takes none.
int file_name_word(const command_entry& row)
{
    static const struct {
        const char* command;
        int word;
    } file_arguments[] = {{"configure", 1}, {"rules", 1}, {"map", 1}, {"firmware", 2}};
    for (const auto& f : file_arguments)
        if (std::strcmp(row.name, f.command) == 0)
            return f.word;
    return 0;
}

char** complete(const char* text, int start, int)
{
    rl_attempted_completion_over = 1;  // never the editor's own fallback
    if (!completing)
        return nullptr;
    // The words before the one being completed.
    command_line before;
    set_command_line(before, std::string(rl_line_buffer, static_cast<size_t>(start)).c_str());
    const char* command = next_word(before, word_separators);
    if (command == nullptr) {
        rl_completion_append_character = ' ';
        return rl_completion_matches(text, command_word);
    }
    int words = 1;
    while (next_word(before, word_separators) != nullptr)
        words++;
    const prefix_match<command_entry> match = match_prefix(command, command_table, &command_entry::name);
    if (match.outcome != match_outcome::unique || file_name_word(*match.row) != words)
        return nullptr;
    // A blank after a file name would become part of it.
    rl_completion_append_character = '\0';
    return rl_completion_matches(text, rl_filename_completion_function);
}

}  // namespace

bool line_editing_built() { return true; }

bool start_line_editing(FILE* in, FILE* out, FILE* err)
{
    edited = in;
    warnings = err;
    rl_readline_name = "tarnwicket";
    rl_instream = in;
    rl_outstream = out;
    // The program's own handlers deal with signals; the editor sees an
    // interruption as a read that ended (read_key).
    rl_catch_signals = 0;
    rl_getc_function = read_key;
    // Words end where the console's words end.
    static char word_breaks[] = " \t,";
    rl_basic_word_break_characters = word_breaks;
    rl_completer_word_break_characters = word_breaks;
    rl_attempted_completion_function = complete;
    if (rl_initialize() != 0) {
        edited = nullptr;
        return false;
    }
    stifle_history(history_line_limit);
    open_history();
    return true;
}

bool edits_lines_of(FILE* in) { return edited != nullptr && in == edited; }

console_read edit_line(const char* prompt, char* buf, size_t capacity, bool completion)
{
    completing = completion;
    keys_read = 0;
    // The editor shows the prompt before it takes the terminal out of line
    // mode; keys typed in between would be echoed by the terminal and then
    // again by the editor. Quiet until the editor echoes them itself.
    const int fd = fileno(edited);
    termios saved {};
    const bool have_modes = tcgetattr(fd, &saved) == 0;
    if (have_modes) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(fd, TCSANOW, &quiet);
    }
    char* line = readline(prompt);
    if (have_modes)
        tcsetattr(fd, TCSANOW, &saved);
    completing = false;
    if (line == nullptr) {
        copy_bounded(buf, capacity, "");
        return console_read::end;
    }
    const bool fits = std::strlen(line) < capacity;
    copy_bounded(buf, capacity, fits ? line : "");
    std::free(line);
    return fits ? console_read::line : console_read::too_long;
}

void remember_line(const char* line)
{
    add_history(line);
    if (history_path.empty())
        return;
    unsaved.emplace_back(line);
    const std::string fault = save_history();
    if (!fault.empty())
        warn_history(fault);
}

#endif
