// Runs a real program with a scripted standard input and captures what it
// writes, so tests exercise the binaries exactly as an operator would.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

struct process_result {
    std::string out;      // everything written to standard output
    std::string err;      // everything written to standard error
    int status = -1;      // exit status when the program exited
    int signal = 0;       // the signal that ended it, or 0
    bool timed_out = false;
};

struct process_options {
    std::string stdin_text;
    std::vector<std::string> env;  // "NAME=value" entries added to the environment
    std::string cwd;               // working directory, or "" for the current one
    int timeout_seconds = 60;      // the program is killed after this long
};

process_result run_process(const std::vector<std::string>& argv, const process_options& opt);

// A program in a dialogue with its caller: the caller reads its output as it
// comes (standard output and error on one pipe), answers on its standard
// input, and may signal it. Used where a test or benchmark must react to
// what the program prints, or measure it while it runs. opt.stdin_text is
// sent at once; opt.timeout_seconds is not used.
class child_process {
public:
    child_process(const std::vector<std::string>& argv, const process_options& opt = {},
                  bool with_stdin = true);
    ~child_process();  // a child still running is killed and reaped
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;

    pid_t pid() const { return pid_; }
    const std::string& output() const { return seen_; }

    // Reads output until `text` appears at or after `from` and returns the
    // position after it; npos when `timeout_ms` passed or the output ended
    // first. `also` (another child) has its output drained meanwhile, so it
    // never blocks on a full pipe.
    size_t wait_for(const std::string& text, size_t from = 0, int timeout_ms = 30000,
                    child_process* also = nullptr);
    // Reads whatever output is waiting, without blocking.
    void drain_output();
    bool send(const std::string& text);
    void close_input();
    void signal(int sig);
    // Waits until the child ends (killed after `timeout_ms`), collecting the
    // rest of its output. The exit status, or 128 + the signal that ended it;
    // `usage` receives its resource use when given.
    int finish(int timeout_ms = 30000, rusage* usage = nullptr);

private:
    bool read_some(int wait_ms);

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int status_ = -1;
    std::string seen_;
};

// A fresh directory removed with everything in it when the object goes.
class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Writes `content` to the file `name` in the directory and returns its path.
    std::string write(const std::string& name, const std::string& content) const;

private:
    std::string path_;
};

std::string read_file_bytes(const std::string& path);

// Paths of the built programs and the source tree, set by CMake. With
// TW_PROGRAMS naming a folder, the programs under test are the ones in it
// (`tarnwicket`, `tarnwicket-emu`): the ARM lanes put there scripts that
// start the ARM programs under qemu-user.
std::string programs_folder();
std::string tarnwicket_binary();
std::string source_dir();
