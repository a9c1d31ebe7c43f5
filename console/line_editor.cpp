#include "console/line_editor.h"

#ifndef TW_HAVE_LIBEDIT

bool line_editing_built() { return false; }
bool start_line_editing(FILE*, FILE*, FILE*, const command_words&) { return false; }
bool edits_lines_of(FILE*) { return false; }
console_read edit_line(const char*, char* buf, size_t capacity, bool)
{
    copy_bounded(buf, capacity, "");
    return console_read::end;
}
void remember_line(const char*) {}

#else

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include <editline/readline.h>

#include "common/interrupt.h"
#include "common/prefix_match.h"
#include "common/shown_text.h"
#include "common/state_folder.h"

namespace {

FILE* edited = nullptr;      // the terminal whose lines are edited
int key_reader = -1;         // the same terminal, read without blocking (open_key_reader)
FILE* history_warnings = stderr;
std::string history_path;    // "" while no history is kept
std::string history_folder;  // the folder it is in, locked while it is saved
std::vector<std::string> unsaved;  // this session's lines not yet in the file
bool completing = false;     // Tab completes (the command prompt only)
command_words completed;     // what it completes
int keys_read = 0;           // by the read of the line in hand
bool bytes_escaped = false;  // in the line in hand (read_key)

// The editor works in characters, not bytes: it must know the operator's
// character set to decode keys, measure what it shows and hand back the
// line as typed. Only the editor gets it (uselocale, while it runs): the
// program itself stays in the C locale, so that what it prints and parses
// never depends on the environment.
//
// In the C locale no byte above 0x7F is a character, and the editor would
// drop it; it then works in UTF-8, what terminals send. A byte that is no
// part of a character of the set (Latin-1 typed at a C locale, say) still
// comes back as typed: it travels through the editor as one of
// escaped_bytes and is put back in edit_line.
locale_t editor_locale = nullptr;
constexpr wchar_t escaped_bytes = 0xF700;  // + the byte, a private-use character

void choose_editor_locale()
{
    if (editor_locale != nullptr)
        return;
    editor_locale = newlocale(LC_CTYPE_MASK, "", nullptr);
    const bool ascii_only = editor_locale == nullptr ||
                            std::strcmp(nl_langinfo_l(CODESET, editor_locale), "ANSI_X3.4-1968") == 0;
    if (ascii_only) {
        locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
        if (utf8 != nullptr) {
            if (editor_locale != nullptr)
                freelocale(editor_locale);
            editor_locale = utf8;
        }
    }
}

// The editor's locale for as long as the object lives.
class in_editor_locale {
public:
    in_editor_locale() : previous_(editor_locale != nullptr ? uselocale(editor_locale) : nullptr) {}
    ~in_editor_locale()
    {
        if (previous_ != nullptr)
            uselocale(previous_);
    }
    in_editor_locale(const in_editor_locale&) = delete;
    in_editor_locale& operator=(const in_editor_locale&) = delete;

private:
    locale_t previous_;
};

// Puts back the bytes read_key escaped: the editor returns each as the
// character's UTF-8 form, EF 9E 80 to EF 9F BF. (Only lines that had an
// escaped byte are looked at; a private-use character typed in the same
// line would become a byte too.)
void unescape_bytes(char* line)
{
    char* to = line;
    for (const char* from = line; *from != '\0';) {
        const auto* u = reinterpret_cast<const unsigned char*>(from);
        if (u[0] == 0xEF && (u[1] == 0x9E || u[1] == 0x9F) && (u[2] & 0xC0) == 0x80) {
            const unsigned code = ((u[1] & 0x3Fu) << 6) | (u[2] & 0x3Fu);  // the low 12 bits
            *to++ = static_cast<char>(code & 0xFFu);
            from += 3;
        } else {
            *to++ = *from++;
        }
    }
    *to = '\0';
}

// Bytes read but not yet taken: the rest of a sequence that turned out to
// be no character.
std::string unread;

// A Ctrl-C typed at the terminal empties its input as it raises the
// signal, so the keys poll saw may be gone by the read that follows. A read
// that blocked would then outlast the signal (reads resume after its
// handler), and the Ctrl-C would seem ignored until the next key, which it
// would then swallow. The keys are therefore read through a descriptor of
// the terminal's own that never blocks: the one the program was given is
// shared with the shell, whose flags must stay as they are. -1 when the
// terminal cannot be opened again; reads then block as before.
int open_key_reader(int fd)
{
    struct stat given {};
    if (fstat(fd, &given) != 0)
        return -1;
    const int reader = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(),
                              O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat opened {};
    if (reader >= 0 && (fstat(reader, &opened) != 0 || opened.st_rdev != given.st_rdev ||
                        !S_ISCHR(opened.st_mode))) {
        ::close(reader);
        return -1;
    }
    return reader;
}

int read_byte()
{
    if (!unread.empty()) {
        const unsigned char c = static_cast<unsigned char>(unread[0]);
        unread.erase(0, 1);
        return c;
    }
    const int fd = key_reader >= 0 ? key_reader : fileno(edited);
    for (;;) {
        if (!wait_for_input(edited))
            return EOF;
        unsigned char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n == 1)
            return c;
        if (n == 0 || (errno != EINTR && errno != EAGAIN))
            return EOF;
    }
}

// The only place the editor gets keys from. It waits the way the plain
// prompt waits, in poll on the terminal and the interruption's wake-up
// descriptor, so Ctrl-C (or SIGTERM, SIGHUP) ends the read at once; the
// editor then returns no line and the typed one is gone.
//
// What the editor takes from here is a character, not a byte: the bytes of
// one are gathered and decoded here, in the editor's locale.
int read_key(FILE*)
{
    int c = read_byte();
    // Ctrl-D typed before the editor took the terminal out of line mode
    // reaches it as a NUL byte once it has: as the first key of a line, it
    // still means the end of input.
    if (c == EOF || (c == 0 && keys_read == 0))
        return EOF;
    keys_read++;
    if (c < 0x80)
        return c;
    std::mbstate_t state{};
    char bytes[MB_LEN_MAX];
    size_t held = 0;
    for (;;) {
        bytes[held++] = static_cast<char>(c);
        wchar_t wide = 0;
        const size_t got = std::mbrtowc(&wide, bytes + held - 1, 1, &state);
        if (got != static_cast<size_t>(-2) && got != static_cast<size_t>(-1))
            return static_cast<int>(wide);
        if (got == static_cast<size_t>(-1) || held == sizeof bytes)
            break;
        c = read_byte();
        if (c == EOF)
            break;
    }
    // Not a character of the set: the first byte goes through escaped, the
    // ones after it are read again on their own.
    unread.insert(0, bytes + 1, held - 1);
    bytes_escaped = true;
    return static_cast<int>(escaped_bytes + static_cast<unsigned char>(bytes[0]));
}

void warn_history(const std::string& why)
{
    std::fprintf(history_warnings, "Warning: command history not kept: %s\n", why.c_str());
    history_path.clear();
    unsaved.clear();
}

// Finds the history file, creating it (mode 0600) and its folders when
// missing, and reads what earlier runs kept.
void open_history()
{
    const state_folder_result state = find_state_folder();
    if (state.path.empty())
        return warn_history(state.reason);
    const std::string path = state.path + "/history";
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

// Offers the command words the typed text begins, in the order handed
// over, each once (words that are symbols are left out: typing them is
// shorter).
char* command_word(const char* text, int state)
{
    static size_t next = 0;
    if (state == 0)
        next = 0;
    const size_t length = std::strlen(text);
    while (next < completed.words.size()) {
        const char* name = completed.words[next++];
        if ((name[0] >= 'a' && name[0] <= 'z') && begins_name(text, length, name))
            return strdup(name);
    }
    return nullptr;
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
    if (completed.file_word == nullptr || completed.file_word(command) != words)
        return nullptr;
    // A blank after a file name would become part of it.
    rl_completion_append_character = '\0';
    return rl_completion_matches(text, rl_filename_completion_function);
}

}  // namespace

bool line_editing_built() { return true; }

bool start_line_editing(FILE* in, FILE* out, FILE* err, const command_words& words)
{
    edited = in;
    completed = words;
    if (key_reader < 0)
        key_reader = open_key_reader(fileno(in));
    history_warnings = err;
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
    choose_editor_locale();
    in_editor_locale editor;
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
    bytes_escaped = false;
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
    char* line = nullptr;
    {
        in_editor_locale editor;
        line = readline(prompt);
    }
    if (have_modes)
        tcsetattr(fd, TCSANOW, &saved);
    completing = false;
    if (line == nullptr) {
        copy_bounded(buf, capacity, "");
        return console_read::end;
    }
    if (bytes_escaped)
        unescape_bytes(line);
    const bool fits = std::strlen(line) < capacity;
    copy_bounded(buf, capacity, fits ? line : "");
    std::free(line);
    return fits ? console_read::line : console_read::too_long;
}

void remember_line(const char* line)
{
    in_editor_locale editor;  // the history holds characters, as typed
    add_history(line);
    if (history_path.empty())
        return;
    unsaved.emplace_back(line);
    const std::string fault = save_history();
    if (!fault.empty())
        warn_history(fault);
}

#endif
