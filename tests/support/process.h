// Runs a real program with a scripted standard input and captures what it
// writes, so tests exercise the binaries exactly as an operator would.
#pragma once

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

// Paths of the built programs and the source tree, set by CMake.
std::string tarnwicket_binary();
std::string source_dir();
