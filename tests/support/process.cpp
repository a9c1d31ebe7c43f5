/*
 * Starts real programs with fork and execve and talks to them over pipes. run_process runs one
 * program to its end, feeding its standard input and collecting standard output and error
 * separately through a single poll loop with a deadline. child_process keeps a program running,
 * merges its output and error into one pipe that the caller reads while waiting for text, and
 * reaps it in finish or in its destructor. Both build the child's environment with
 * child_environment, and both ignore SIGPIPE in the test process while restoring the default in
 * the child.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

// The poll loop relies on this: reads and writes then return EAGAIN instead of blocking when a
// pipe is empty or full.
void set_nonblocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// The environment of a child: the caller's, with the entries given
// replacing inherited ones of the same name (a program may read the first of
// two, which would be the inherited one).
std::vector<std::string> child_environment(const std::vector<std::string>& entries)
{
    // The match includes the '=', so PATH=... replaces PATH but not a variable whose name only
    // starts with PATH. An entry without '=' overrides nothing, though it is still appended below.
    auto overridden = [&entries](const char* entry) {
        for (const std::string& e : entries) {
            size_t eq = e.find('=');
            if (eq != std::string::npos && std::strncmp(entry, e.c_str(), eq + 1) == 0)
                return true;
        }
        return false;
    };
    std::vector<std::string> env_strings;
    for (char** e = environ; *e != nullptr; e++)
        if (!overridden(*e))
            env_strings.emplace_back(*e);
    for (const std::string& e : entries)
        env_strings.push_back(e);
    return env_strings;
}

// The pointers point into `strings`, which must outlive them and must not be resized. The trailing
// null ends the array, as execve requires.
std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> p;
    for (std::string& s : strings)
        p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// A program under test may end before it has read all its input (an option
// that ends at once, a session cut short): the test's write then fails with
// a broken pipe instead of a signal ending the test. The programs started
// get the default back, as a shell would give them.
void ignore_broken_pipes()
{
    // The function-local static makes the signal call happen once per process, however many
    // children are started.
    static const bool ignored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)ignored;
}

// A child ended by a signal reports 128 + the signal, as a shell does. For example, SIGKILL (9)
// gives 137.
int exit_code(int wstatus)
{
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

}  // namespace

process_result run_process(const std::vector<std::string>& argv, const process_options& opt)
{
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0)
        throw std::runtime_error("pipe failed");

    // The environment and argument arrays are built before fork, so the child has nothing to
    // allocate.
    std::vector<std::string> env_strings = child_environment(opt.env);
    std::vector<char*> envp = pointers(env_strings);
    // execve takes non-const char*, so the arguments are copied into strings whose buffers can be
    // handed out.
    std::vector<std::string> argv_copy = argv;
    std::vector<char*> args = pointers(argv_copy);

    ignore_broken_pipes();
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        std::signal(SIGPIPE, SIG_DFL);
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            close(fd);
        // The program under test gets only its three standard streams, as
        // when an operator starts it: descriptors the test holds (emulator
        // pipes, logs) would otherwise show up as the program's own.
        closefrom(3);
        // The child leads its own process group, so the timeout's kill(-pid) also ends any
        // programs it started.
        setpgid(0, 0);
        // Exit status 126 marks a working directory that could not be entered; 127 marks an execve
        // that failed.
        if (!opt.cwd.empty() && chdir(opt.cwd.c_str()) != 0)
            _exit(126);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    set_nonblocking(in_pipe[1]);
    set_nonblocking(out_pipe[0]);
    set_nonblocking(err_pipe[0]);

    process_result result;
    size_t written = 0;
    int in_fd = in_pipe[1];
    // With no input to give, standard input is closed at once, so the program reads end of file
    // instead of waiting.
    if (opt.stdin_text.empty()) {
        close(in_fd);
        in_fd = -1;
    }
    int out_fd = out_pipe[0], err_fd = err_pipe[0];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(opt.timeout_seconds);
    // The loop runs until both output pipes reach end of file, that is, until every process
    // holding their write ends has closed them. The input pipe alone does not keep the loop going.
    while (out_fd >= 0 || err_fd >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        // At the deadline the whole process group is killed and the loop stops without reading
        // further output.
        if (left <= 0) {
            result.timed_out = true;
            kill(-pid, SIGKILL);
            break;
        }
        pollfd fds[3];
        int n = 0;
        if (in_fd >= 0)
            fds[n++] = {in_fd, POLLOUT, 0};
        if (out_fd >= 0)
            fds[n++] = {out_fd, POLLIN, 0};
        if (err_fd >= 0)
            fds[n++] = {err_fd, POLLIN, 0};
        // After EINTR the loop goes round again. Any other poll error ends it with what has been
        // read so far.
        if (poll(fds, n, static_cast<int>(left)) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < n; i++) {
            if (fds[i].revents == 0)
                continue;
            if (fds[i].fd == in_fd) {
                ssize_t w = write(in_fd, opt.stdin_text.data() + written, opt.stdin_text.size() - written);
                if (w > 0)
                    written += static_cast<size_t>(w);
                // A write error other than EAGAIN closes the input, for example EPIPE once the
                // program has stopped reading. So does having written every byte, which gives the
                // program end of file.
                if (w < 0 && errno != EAGAIN) {
                    close(in_fd);
                    in_fd = -1;
                } else if (written == opt.stdin_text.size()) {
                    close(in_fd);
                    in_fd = -1;
                }
                continue;
            }
            char buf[4096];
            ssize_t r = read(fds[i].fd, buf, sizeof buf);
            std::string& sink = fds[i].fd == out_fd ? result.out : result.err;
            if (r > 0) {
                sink.append(buf, static_cast<size_t>(r));
            } else if (r == 0 || errno != EAGAIN) {
                close(fds[i].fd);
                (fds[i].fd == out_fd ? out_fd : err_fd) = -1;
            }
        }
    }
    for (int fd : {in_fd, out_fd, err_fd})
        if (fd >= 0)
            close(fd);
    int wstatus = 0;
    // The child is reaped only after its pipes are closed, blocking until it ends. status stays -1
    // when a signal ended it, and signal stays 0 when it exited.
    waitpid(pid, &wstatus, 0);
    if (WIFEXITED(wstatus))
        result.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus))
        result.signal = WTERMSIG(wstatus);
    return result;
}

temp_dir::temp_dir()
{
    const char* base = std::getenv("TMPDIR");
    // mkdtemp fills in the trailing XXXXXX in place, so a writable copy of the pattern is passed
    // to it.
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/tw-test-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

temp_dir::~temp_dir()
{
    std::string cmd = "rm -rf '" + path_ + "'";
    if (std::system(cmd.c_str()) != 0) {
        // Nothing to do: a left-over temporary directory harms no test.
    }
}

std::string temp_dir::write(const std::string& name, const std::string& content) const
{
    std::string p = file(name);
    std::ofstream f(p, std::ios::binary);
    f << content;
    return p;
}

std::string read_file_bytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string programs_folder()
{
    const char* folder = std::getenv("TW_PROGRAMS");
    return folder != nullptr ? folder : "";
}

std::string tarnwicket_binary()
{
    const std::string folder = programs_folder();
    // An unset or empty TW_PROGRAMS selects the binary path fixed at build time.
    return folder.empty() ? TW_TARNWICKET_BINARY : folder + "/tarnwicket";
}
std::string source_dir() { return TW_SOURCE_DIR; }

// Unlike run_process, the child stays in the test's process group. Its output and error share one
// pipe, so they arrive in the order it wrote them.
child_process::child_process(const std::vector<std::string>& argv, const process_options& opt,
                             bool with_stdin)
{
    int in_pipe[2] = {-1, -1};
    int out_pipe[2];
    if ((with_stdin && pipe(in_pipe) != 0) || pipe(out_pipe) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<std::string> env_strings = child_environment(opt.env);
    std::vector<char*> envp = pointers(env_strings);
    std::vector<std::string> argv_copy = argv;
    std::vector<char*> args = pointers(argv_copy);
    ignore_broken_pipes();
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        std::signal(SIGPIPE, SIG_DFL);
        if (with_stdin) {
            dup2(in_pipe[0], 0);
        } else {
            // Without a stdin pipe the child reads /dev/null, so it sees end of file rather than
            // the test's own standard input.
            const int devnull = open("/dev/null", O_RDONLY);
            dup2(devnull, 0);
        }
        dup2(out_pipe[1], 1);
        dup2(out_pipe[1], 2);
        closefrom(3);
        if (!opt.cwd.empty() && chdir(opt.cwd.c_str()) != 0)
            _exit(126);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    if (with_stdin) {
        close(in_pipe[0]);
        in_ = in_pipe[1];
    }
    close(out_pipe[1]);
    out_ = out_pipe[0];
    // Text given up front is written before the constructor returns. A text larger than the pipe
    // holds blocks here until the child reads it.
    if (!opt.stdin_text.empty())
        send(opt.stdin_text);
}

child_process::~child_process()
{
    // status_ < 0 means finish has not reaped the child yet. A running child is then killed and
    // reaped here, so no zombie is left.
    if (pid_ > 0 && status_ < 0) {
        kill(pid_, SIGKILL);
        finish();
    }
    close_input();
    if (out_ >= 0)
        close(out_);
}

// Waits up to wait_ms for output and appends one read to seen_. It returns true while the pipe
// stays open, even when nothing came, and false after end of file or an error, when the pipe has
// been closed.
bool child_process::read_some(int wait_ms)
{
    if (out_ < 0)
        return false;
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0)
        return true;
    char buf[4096];
    const ssize_t n = read(out_, buf, sizeof buf);
    if (n > 0) {
        seen_.append(buf, static_cast<size_t>(n));
        return true;
    }
    if (n < 0 && errno == EINTR)
        return true;
    close(out_);
    out_ = -1;
    return false;
}

void child_process::drain_output()
{
    pollfd p{out_, POLLIN, 0};
    // poll runs first, so read_some(0) never waits. The loop stops when nothing is ready or the
    // pipe has ended.
    while (out_ >= 0 && poll(&p, 1, 0) > 0 && read_some(0)) {
    }
}

size_t child_process::wait_for(const std::string& text, size_t from, int timeout_ms, child_process* also)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const size_t at = seen_.find(text, from);
        if (at != std::string::npos)
            return at + text.size();
        // The deadline is checked only between reads, each of which waits at most 20 ms, so a wait
        // can overrun by about that much.
        if (std::chrono::steady_clock::now() > deadline)
            return std::string::npos;
        if (also != nullptr)
            also->drain_output();
        if (!read_some(20))
            return seen_.find(text, from) != std::string::npos ? seen_.find(text, from) + text.size()
                                                               : std::string::npos;
    }
}

bool child_process::send(const std::string& text)
{
    // Succeeds only when the whole text goes in one write. A closed input gives false.
    return in_ >= 0 && write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void child_process::close_input()
{
    if (in_ >= 0)
        close(in_);
    in_ = -1;
}

void child_process::signal(int sig)
{
    if (pid_ > 0 && status_ < 0)
        kill(pid_, sig);
}

int child_process::finish(int timeout_ms, rusage* usage)
{
    if (status_ >= 0)
        return status_;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int wstatus = 0;
    rusage use{};
    for (;;) {
        // Output is read while waiting, so a child blocked on a full pipe can go on and end. Once
        // the pipe is closed, a short sleep takes the place of the read's wait.
        if (!read_some(10))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const pid_t done = wait4(pid_, &wstatus, WNOHANG, &use);
        if (done == pid_)
            break;
        // After the deadline, SIGKILL is sent on each pass until wait4 reaps the child.
        if (std::chrono::steady_clock::now() > deadline)
            kill(pid_, SIGKILL);
    }
    drain_output();
    if (usage != nullptr)
        *usage = use;
    // The status is cached, so a later finish or the destructor returns it without waiting again.
    status_ = exit_code(wstatus);
    return status_;
}
